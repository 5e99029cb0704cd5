#pragma once
// What the compound constraint traces share: the direction a child constraint offers, its scale in
// the Parallel and Perpendicular rows, the one row between two children, and root-mean-square texts.

#include <cstddef>
#include <vector>

#include "Mave/Base/RString.h"
#include "Mave/Main/AdvConstraints/CnsNormal.h"
#include "Mave/Main/AdvConstraints/CnsTrace.h"
#include "Mave/Main/numerics/Vector.h"

class Crank;
class QvoI;

// A compound kind without unknowns of its own (Parallel, Perpendicular, SameSpacing): no members, two
// or more active children, solved with no geometry and no estimate.
struct ChildOnlyTrace : CnsTrace {
    using CnsTrace::CnsTrace;
    int MinActiveTrackers() const override { return 0; }
    int MinActiveConstraints() const override { return 2; }
    int NColumns() const override { return 0; }
    int SolveCode() const override { return kAdvResultSolved; }
    int Activate() override { return 1; }
};

// The index of the first active child, or the count when none is.
size_t FirstActiveChild(const std::vector<CnsTrace*>& children);

// The child's direction (axis 2 of CustomNormal) with its columns. A spacing's columns move its
// spacing vector by the world size times their values, which its derivative carries.
void ChildDirection(CnsTrace& child, CnsNormal& out);
// Its direction alone.
Vector ChildVector(CnsTrace& child);
// 1 / |results[0]| for a spacing, so that it enters as a unit direction; 1 for every other child.
double ChildScale(const CnsTrace& child);
bool IsPlaneChild(const CnsTrace& child);

// One row between the reference R and the child C: their scaled directions made equal up to sign
// (keepEqual) or perpendicular, with weight w; err null adds it to the step, else to the sums.
void AddDirectionRow(Crank* crank, double w, double* err, double* wt, CnsTrace& R, CnsTrace& C, bool keepEqual);

// The angle between two directions, of any length, minus a right angle when offByRight.
double DirectionAngle(const Vector& a, const Vector& b, bool offByRight);

// Squares summed and counted.
struct SquareSum {
    double squares = 0;
    int count = 0;
    void Add(double squared) {
        squares += squared;
        ++count;
    }
    void AddValue(double v) { Add(v * v); }
    // The root-mean-square; NaN when nothing was added.
    double RootMean() const;
    // The root-mean-square of angles in radians, in degrees.
    double Degrees() const;
};

// The scene's side for the per-child texts: the stored direction (axis of GetAdvCnsNormal), made unit,
// and whether the solve code offers one (2, 3, 6).
bool StoredDirection(QvoI* app, int row, int axis, Vector& unit, bool& plane);
// Appends "%.3lf degrees" of the sum when it counted anything.
void AppendAngleText(const SquareSum& sum, RString& text);
