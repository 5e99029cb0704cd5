// The two-eye start of stereo pairs is not part of this build: it says so and fails, which ends the
// stage.

#include "Mave/Main/solver/Crank.h"

int Crank::DualStart(int obj) {
    CrankMessage("%s: *** Stereo seeding is not built yet; the pair is not solved.", objects[obj]->name.Text());
    return 0;
}
