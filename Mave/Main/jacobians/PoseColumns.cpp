/*
 * Turns the layout's per-frame indices into a slot that names a matrix, a right-hand side, a first
 * column and the current value. Rotation and free positions resolve to the frame's own block, held
 * positions to the reduced matrix. An index that fails a range check gives an empty slot, so
 * callers test Exists() before reading the current value.
 */
#include "Mave/Main/jacobians/PoseColumns.h"

#include "Mave/Main/solver/Crank.h"

namespace {

// Columns offset .. offset+2 of frame k's block, when the layout gives the frame a block that holds them.
PoseColumns BlockColumns(Crank& crank, const ObjTrace& obj, int k, int offset) {
    PoseColumns at;
    if (k < 0 || k >= static_cast<int>(obj.frameBlock.size()) ||
        k >= static_cast<int>(obj.frameBlockCol.size()))
        return at;
    const int b = obj.frameBlock[k];
    const int c = obj.frameBlockCol[k];
    // The block must hold all three columns: with c = 0 and a block of size 3, rotation fits (0 +
    // 0 + 3), but position does not (0 + 3 + 3 = 6).
    if (b < 0 || b >= crank.blockCount || b >= static_cast<int>(crank.blockSizes.size()) || c < 0 ||
        c + offset + 3 > crank.blockSizes[b])
        return at;
    at.first = c + offset;
    // The column is already set, so without matrices the slot still exists and only the Add calls
    // do nothing.
    if (crank.blockDiag && crank.blockRhs) {
        at.matrix = &crank.blockDiag[b];
        at.rhs = &crank.blockRhs[b];
    }
    if (k < static_cast<int>(obj.pos.size())) at.current = &obj.pos[k];
    return at;
}

}  // namespace

void PoseColumns::AddMatrix(int i, int j, double value) const {
    if (!matrix || first + i >= matrix->rows || first + j >= matrix->cols) return;
    matrix->data[(first + i) * matrix->cols + first + j] += value;
}

void PoseColumns::AddRhs(int i, double value) const {
    if (!rhs || first + i >= rhs->rows) return;
    rhs->data[(first + i) * rhs->cols] += value;
}

PoseColumns RotationColumns(Crank& crank, const ObjTrace& obj, int k) {
    return BlockColumns(crank, obj, k, 0);
}

PoseColumns PositionColumns(Crank& crank, const ObjTrace& obj, int k) {
    if (obj.isTripod) return {};
    const int shared = k >= 0 && k < static_cast<int>(obj.holdBlock.size()) ? obj.holdBlock[k] : -1;
    if (shared < 0) {
        const PoseColumns at = BlockColumns(crank, obj, k, 3);
        // Callers dereference the current position, so a slot without one counts as none.
        return at.current ? at : PoseColumns{};
    }
    PoseColumns at;
    const int hold = k < static_cast<int>(obj.holdIndex.size()) ? obj.holdIndex[k] : -1;
    if (shared + 3 > crank.reducedUnknowns || hold < 0 || hold >= static_cast<int>(obj.holds.size()) ||
        !obj.holds[hold])
        return at;
    at.first = shared;
    at.matrix = &crank.reducedMatrix;
    at.rhs = &crank.reducedRhs;
    at.current = &obj.holds[hold]->cur;
    return at;
}
