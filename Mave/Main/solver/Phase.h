#pragma once
// The solver's interface to the scene: the solver reads and writes shots, objects and trackers only
// through a phase. Only the operations the tracker code uses are here so far.

#include "Mave/Main/numerics/Vector.h"
#include "Mave/Main/tracker/TrackerRecord.h"

class Phase {
  public:
    virtual ~Phase() = default;

    // First and last frame of the shot.
    virtual int GetShotStart(ShInt shot) = 0;
    virtual int GetShotEnd(ShInt shot) = 0;
    // The shot of the tracker's object.
    virtual ShInt GetTrackerShot(TkInt t) = 0;
    // The element count of the tracker's per-frame solved path; the state of its element at the frame
    // (2 solved, 1 filled in, 0 none) with its point; writing an element.
    virtual int GetTrackerIndividualPathLength(TkInt t) = 0;
    virtual int GetTrackerIndividualPath(TkInt t, int frame, Vector* p) = 0;
    virtual void SetTrackerIndividualPath(TkInt t, int frame, const Vector& p, int state) = 0;

    // Fills the frames of t's per-frame path that are not solved, within its shot and path, with
    // state 1: natural cubic splines through the solved frames, held at the first and last solved
    // points outside them. Nothing without a solved frame.
    void CalcTrackerIndividualPath(TkInt t);
};
