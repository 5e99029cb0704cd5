#pragma once
// What the point triangulations share: one eye's view of a tracker (its object, tracker and lens), the
// 3x3 normal system that the eyes' rows fill, the box of the camera positions that saw the point, and
// the three passes of linear triangulation over the rows of one or two eyes.

#include <cfloat>
#include <optional>
#include <vector>

#include "Mave/Main/lens/SolverLensEngine.h"
#include "Mave/Main/numerics/Vector.h"
#include "Mave/Main/solver/ObjTrace.h"
#include "Mave/Main/solver/PtTrace.h"

// One eye: a tracker of an object, seen through the object's lens.
class TriangulationEye {
  public:
    // The object must have a lens.
    TriangulationEye(const ObjTrace& o, const PtTrace& t);

    // Frames this eye can read: bounded by the object's, the tracker's and the lens's tables.
    int FrameCount() const { return nFrames_; }
    // Whether the eye observes the tracker at f: a solved frame with a weight that counts.
    bool Used(int f) const;
    // The world (object) direction of the observation at f, weighted by its weight.
    Vector WeightedRay(int f);

    const ObjTrace& object;
    const PtTrace& tracker;

  private:
    friend struct TriangulationPasses;
    const SolverLensEngine& EngineAt(int f);
    QvPoint Undistorted(int f, double focal);

    std::optional<SolverLensEngine> engine_;
    bool rebuild_ = false;
    int nFrames_ = 0;
};

// The three passes of linear triangulation over the eyes' used frames f < frames; at each frame the eyes
// are taken in order. Passes 2 and 3 weigh each row by the depth of the previous pass's solution.
struct TriangulationPasses {
    Vector X{0, 0, 0};
    int behind = 0;                        // negative depths of the last pass
    int firstRow = -1;                     // the first frame that gave rows in the last pass
    int observations = 0;                  // eye frames of the last pass
    Vector lo{DBL_MAX, DBL_MAX, DBL_MAX};  // box of the seeing cameras' positions
    Vector hi{-DBL_MAX, -DBL_MAX, -DBL_MAX};

    // False when a pass has fewer than 4 rows or its solve fails.
    bool Run(std::vector<TriangulationEye*> eyes, int frames);
    // Whether X lies within ten world sizes of the box's centre (always, for an empty or flat box).
    bool InRange(double worldSize) const;
};

// Copies the lock point's component into every pegged axis of p.
void PegAxes(Vector& p, const PtTrace& t);
