// Crank::ClearLockedColumns: the stereo rows never move a hard-locked pose unknown or a locked roll.

#include "Mave/Main/jacobians/RowParts.h"
#include "Mave/Main/solver/Crank.h"

void Crank::ClearLockedColumns(const ObjTrace& trace, int frame, double (*D)[6], int rows) const {
    int bits = PoseLocks(trace, frame, wantConstraints);
    // A held frame's position is the hold's shared unknown, which the rig rows leave alone.
    if (frame < static_cast<int>(trace.holdBlock.size()) && trace.holdBlock[frame] >= 0) bits |= kPositionBits;
    if (bits == 0) return;
    static constexpr int kColumnOfBit[6] = {3, 4, 5, 0, 1, 2};
    for (int bit = 0; bit < 6; ++bit) {
        if (!(bits & (1 << bit))) continue;
        for (int r = 0; r < rows; ++r) D[r][kColumnOfBit[bit]] = 0;
    }
}
