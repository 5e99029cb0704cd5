#pragma once
// A lens read at many frames in one pass, as the effect keys a shot's lens frame by frame. Each keyed
// channel of the lens is bound once and builds its spline at its first read between keys; later frames
// are answered from it, so a pass over every frame of a shot costs one build per channel, not one per
// frame. A pass reads the scene as it was when the pass was made: no edit may be made while it lives.
// One thread at a time.

#include <deque>

#include "Mave/Main/facets/KeyAccessor.h"
#include "Mave/Main/facets/SceneIndex.h"
#include "Mave/Main/lens/SolverLensModel.h"

class Scene;

// A camera's or moving object's lens.
class ObjectLensPass {
  public:
    ObjectLensPass(Scene* scene, Pint object);
    // The lens at the frame, as ObjectAccess::GetObjLensModel describes it.
    void LensAt(int frame, SolverLensModel& out);

  private:
    SolverLensModel fixed;                 // the record but for its keyed coefficients
    std::deque<KeyAccessor> coefficients;  // advanced coefficient n at n
};

// The lens of a shot's preprocessor.
class ShotPreLensPass {
  public:
    ShotPreLensPass(Scene* scene, ShInt shot);
    // The lens at the frame: its type from shot field 120; for the classic model the distortion, cubic,
    // quartic, vertical scale (as squeeze) and eccentricity (as stored) channels, for the others the
    // model's advanced coefficients; every other member at its initial value.
    void LensAt(int frame, SolverLensModel& out);

  private:
    bool isClassic;
    SolverLensModel fixed;
    std::deque<KeyAccessor> channels;  // classic: the five channels in the order above; else coefficient n
};
