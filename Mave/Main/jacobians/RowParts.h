#pragma once
// Pieces shared by the perspective and the 360-degree measurement rows.

#include <cmath>

#include "Mave/Main/jacobians/MeasurementRows.h"

constexpr int kPositionBits = 0x7;
constexpr int kRotationBits = 0x38;
constexpr int kRollBit = 0x20;

// An observation counts when its weight is finite and not zero.
inline bool UsableWeight(float w) { return w != 0 && std::isfinite(w); }

// Position bits 0-2 and rotation bits 3-5 that hold the trace's pose at the frame: its hard locks while
// constraints are on, and the roll whenever it is locked.
int PoseLocks(const ObjTrace& o, int frame, int wantConstraints);

// The point's held axes at the frame (x 1, y 2, z 4): all of them at the object's held frames.
int PointLocks(const ObjTrace& o, const PtTrace& pt, int frame);

// Zeroes column k of the three of both rows when bit k (1, 2, 4) of bits is set.
void ZeroColumns(double* row0, double* row1, int bits);

// Row 0 times w0 and row 1 times w1 over the columns.
void WeightRows(double w0, double w1, double* row0, double* row1, int columns);

// Finishes the object block once its rotation columns are in: the position columns (a camera's are
// the point block before its locks, negated, zero for a far tracker; a moving object's come from
// movingPosition(row0, row1)), then the pose's and the point's locks. Returns the block's columns.
template <class MovingPosition>
int FinishPoseAndPoint(MeasurementRows& rows, const ObjTrace& o, const PtTrace& pt, int frame, int objectLocks,
                       MovingPosition movingPosition) {
    ZeroColumns(rows.object[0], rows.object[1], objectLocks >> 3);
    if (!o.isTripod) {
        double* pos0 = rows.object[0] + 3;
        double* pos1 = rows.object[1] + 3;
        if (o.kind != kKindCamera) {
            movingPosition(pos0, pos1);
        } else {
            for (int k = 0; k < 3; ++k) {
                pos0[k] = pt.wantFar ? 0 : -rows.point[0][k];
                pos1[k] = pt.wantFar ? 0 : -rows.point[1][k];
            }
        }
        ZeroColumns(pos0, pos1, objectLocks & kPositionBits);
    }
    ZeroColumns(rows.point[0], rows.point[1], PointLocks(o, pt, frame));
    return o.isTripod ? 3 : 6;
}

// Appends the 2×6 pose block of trace o at the frame to the lists: its rotation columns, and its
// position columns when the position is a per-frame unknown, on the frame side; the position at its
// global column when the frame's position is shared. Nothing when the trace has no column there.
void ListPose(const ObjTrace& o, int frame, double (*block)[6], MeasurementRows& rows);
