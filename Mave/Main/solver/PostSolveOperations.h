#pragma once
// The automatic coordinate system, in the form the steps after a solve call it. Until the seeding
// subsystem provides it, it does nothing and answers its do-nothing value.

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
