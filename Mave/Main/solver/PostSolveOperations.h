#pragma once
// Operations of the seeding subsystem that the steps after a solve call, in the form those steps use.
// Until their own subsystems provide them, each does nothing and answers its do-nothing value.

#include "Mave/Main/facets/SceneIndex.h"
#include "Rin/Message.h"

class Phase;

// Automatic coordinate system.
// Assigns a coordinate system to a solved camera. Returns 0: nothing was placed.
class Autoplace {
  public:
    explicit Autoplace(Phase*) {}
    int Place(Pint camera, HWND window, int mode);
};

// Objects with individual trackers.
// Solves the objects in individual-tracker mode. Run returns the RMS error in hpix: 0, nothing solved.
class Individualize {
  public:
    explicit Individualize(Phase*) {}
    double Run(int volatile* cancel);
};

// Flexes.
// Solves flex flex (-1 every flex) and stores each one's RMS error in flex field 13: nothing here.
class FlexAccess {
  public:
    void SolveFlex(int flex);
};
