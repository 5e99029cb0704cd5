/*
 * Masks, weights and lists the two-row derivative blocks of one observation. Lock bits pick the
 * columns to zero, ListPose records each pose block with its column, and AccumulateRows hands the
 * finished lists to JtJAccum.
 */
#include "Mave/Main/jacobians/RowParts.h"

int PoseLocks(const ObjTrace& o, int frame, int wantConstraints) {
    int bits = 0;
    // Hard bits count only for the kind of lock, position or angle, whose values the trace
    // carries.
    if (wantConstraints && !o.hardLockBits.empty()) {
        if (!o.lockPos.empty()) bits |= o.hardLockBits[frame] & kPositionBits;
        if (!o.lockAng.empty()) bits |= o.hardLockBits[frame] & kRotationBits;
    }
    if (o.rollLocked) bits |= kRollBit;
    return bits;
}

int PointLocks(const ObjTrace& o, const PtTrace& pt, int frame) {
    return !o.holdFrame.empty() && o.holdFrame[frame] ? 7 : pt.pegLock;
}

void ZeroColumns(double* row0, double* row1, int bits) {
    for (int k = 0; k < 3; ++k)
        if (bits & (1 << k)) row0[k] = row1[k] = 0;
}

void WeightRows(double w0, double w1, double* row0, double* row1, int columns) {
    for (int c = 0; c < columns; ++c) {
        row0[c] *= w0;
        row1[c] *= w1;
    }
}

void ListPose(const ObjTrace& o, int frame, double (*block)[6], MeasurementRows& rows) {
    const int column = o.frameBlockCol[frame];
    // A frame without its own column lists nothing, not even a shared position.
    if (column < 0) return;
    const int shared = o.holdBlock.empty() || o.isTripod ? -1 : o.holdBlock[frame];
    // A held frame splits the block: rotation stays on the frame side, while columns 3 to 5 go to
    // the shared column. Both views keep a row stride of 6.
    const int frameColumns = o.isTripod || shared >= 0 ? 3 : 6;
    rows.frameBlocks[rows.frameCount] = {&block[0][0], 2, frameColumns, 6};
    rows.frameColumns[rows.frameCount++] = column;
    if (shared < 0) return;
    rows.globalBlocks[rows.globalCount] = {&block[0][3], 2, 3, 6};
    rows.globalColumns[rows.globalCount++] = shared;
}

void AccumulateRows(Crank& run, MeasurementRows& rows, PartialCache* cache) {
    run.JtJAccum(rows.block, rows.frameBlocks, rows.frameColumns, rows.frameCount, rows.pointBlock, rows.pointColumn,
                 rows.globalBlocks, rows.globalColumns, rows.globalCount, rows.residualView, cache);
}
