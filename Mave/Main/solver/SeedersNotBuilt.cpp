// Starts whose seeders are not part of this build: each says so and fails, which ends the stage.

#include "Mave/Main/solver/Crank.h"

int Crank::AutoStart(int obj) {
    CrankMessage("%s: *** Automatic seeding is not built yet; use Refine, Seed Path or Seed Points.",
                 objects[obj]->name.Text());
    return 0;
}

int Crank::TripodStart(int obj) {
    CrankMessage("%s: *** Tripod seeding is not built yet; use Ref.Tripod or Seed Path.", objects[obj]->name.Text());
    return 0;
}

int Crank::DualStart(int obj) {
    CrankMessage("%s: *** Stereo seeding is not built yet; the pair is not solved.", objects[obj]->name.Text());
    return 0;
}
