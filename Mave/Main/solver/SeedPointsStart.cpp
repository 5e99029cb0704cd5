// Seed Points: the single frame that sees the most seed trackers, estimated from their seed
// positions.

#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/solver/Crank.h"
#include "Mave/Main/solver/Phase.h"

namespace {

bool IsFrozen(const ObjTrace& o, int k) { return !o.frozenFrame.empty() && o.frozenFrame[k]; }

int SeedTrackersAt(const ObjTrace& o, int k) {
    int n = 0;
    for (const auto& p : o.points) n += p->isSeed && p->Weight(k) != 0;
    return n;
}

// The first frame that is not a hold frame with the most seed trackers; -1 when none sees any.
int SeedFrame(const ObjTrace& o) {
    int best = -1;
    int bestCount = 0;
    for (int k = 0; k < o.nFrames; ++k) {
        if (IsFrozen(o, k) || (!o.holdFrame.empty() && o.holdFrame[k])) continue;
        const int count = SeedTrackersAt(o, k);
        if (count > bestCount) {
            best = k;
            bestCount = count;
        }
    }
    return best;
}

}  // namespace

int Crank::SeedPointsStart(int obj) {
    ObjTrace& o = *objects[obj];
    const char* name = o.name.Text();
    const int b = SeedFrame(o);
    int n = 0;
    if (b < 0) {
        CrankMessage("%s: No seed trackers? Can't seed.", name);
    } else {
        const int bias = o.lens ? phase->owner->GetShotEffBiasFrame(o.lens->shot) : 0;
        CrankMessage("%s: Using frame %d for seeding", name, o.frames[b] + bias);
        phase->SetSolverStartFrame(obj, o.frames[b]);
        // A single-frame object ends where it starts.
        const int end = o.nFrames == 1 ? b : (b + 1 < o.nFrames ? b + 1 : b - 1);
        phase->SetSolverEndFrame(obj, o.frames[end]);
        for (auto& p : o.points) {
            if (!p->isSeed || p->Weight(b) == 0) continue;
            p->cur = phase->GetTrackerSeedPos(p->tracker);
            p->active = 1;
            ++n;
        }
        if (n >= 4 && EstimObj(obj, b, -1, 0)) return wantConstraints ? PreAlignSeed(obj, 2) : 1;
    }
    CrankMessage("%s: *** too few points(%d) for seed points mode, need 4+ very consistent or 6+ OK seed points.",
                 name, n);
    return StopSeed();
}
