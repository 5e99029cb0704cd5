#pragma once
// The solver trace of a Box constraint: eight trackers, bottom layer then top layer, each listed round
// its perimeter in the same direction, at the corners of a box whose position, orientation and sizes
// are solved along with them. At least four corners must be solved; the rest may be placeholders,
// which receive their corner's position at back-load. Layers listed clockwise seen from the top take
// the corners in mirror order, so the box comes out right side up either way.

#include "Mave/Main/AdvConstraints/CnsTrace.h"

class QvoI;

class BoxCnsTrace : public CnsTrace {
  public:
    BoxCnsTrace(Phase* phase, ObjTrace* owner, int row) : CnsTrace(phase, owner, row) {}

    int MinActiveTrackers() const override { return 4; }
    int MinActiveConstraints() const override { return 0; }
    int NColumns() const override { return 9; }
    int SolveCode() const override { return 7; }
    // Stored results reused: the winding that fits the active members better.
    int MaybeActivate(int reuse) override;
    // The box from the mean direction, length and midpoint of the complete edges of each direction.
    int Activate() override;
    void ApplyAdvConstraints(Crank* crank, double* err, double* wt) override;
    // The RMS distance of the active members from their corners, "%.4lg wcu".
    void HumanError(RString& text) override;
    // Results, the placeholders' positions (when the box is solved) and the box mesh.
    void BackLoad(Phase* phase, const Transform& xf) override;

    // The box corner of member j.
    int CornerOf(int j) const;

    int mirrored = 0;  // the layers run clockwise seen from the top
};

// The box corner that member j stands for, in the given winding.
int BoxCorner(int j, int mirrored);
// 1 when the mirrored winding puts the given points (null: none) nearer the box's corners.
int BoxFitsMirrored(const Vector* const points[8], const Vector results[3]);
