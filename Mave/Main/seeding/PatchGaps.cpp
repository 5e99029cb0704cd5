// Crank::PatchGaps: filler trackers over the frame pairs of a tripod camera that one tracker alone bridges.

#include <algorithm>
#include <vector>

#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/seeding/EstimIndex.h"
#include "Mave/Main/solver/Phase.h"

namespace {

constexpr int kTripodFuzz = 136;

// A pair g counts as bridged when the tracker has positive weight on both frames g and g + 1, so g
// must stay below the last frame.
bool Bridges(const PtTrace& t, int g) { return t.Weight(g) > 0 && t.Weight(g + 1) > 0; }

// The sort is stable, so trackers that compare equal keep their relative order.
void SortTrackers(ObjTrace& o) {
    std::stable_sort(o.points.begin(), o.points.end(),
                     [](const std::unique_ptr<PtTrace>& a, const std::unique_ptr<PtTrace>& b) {
                         // PtTraceCompare takes pointers to pointers, so the raw pointers need
                         // local variables whose addresses can be passed.
                         const PtTrace* pa = a.get();
                         const PtTrace* pb = b.get();
                         return PtTraceCompare(&pa, &pb) < 0;
                     });
}

}  // namespace

int Crank::PatchGaps(int obj) {
    ObjTrace* found = ObjectAt(*this, obj);
    if (!found || !found->lens) return 0;
    ObjTrace& o = *found;
    if ((o.solveMode != kSolveTripod && o.solveMode != kSolveRefTripod) || o.kind != kKindCamera ||
        o.nFrames < 2)
        return 0;
    const int pairs = o.nFrames - 1;
    const int listed = static_cast<int>(o.points.size());
    std::vector<int> bridges(pairs, 0);
    // The counts cover the trackers listed on entry. Fillers appended below therefore never count
    // as a second bridge.
    for (int g = 0; g < pairs; ++g)
        for (int i = 0; i < listed; ++i) bridges[g] += Bridges(*o.points[i], g) ? 1 : 0;

    int added = 0;
    // A run of neighbouring pairs with one bridge each gets a single filler, built from the
    // tracker that bridges the run's first pair. Counts of 2, 1, 1, 1, 3 add one tracker, and the
    // closing while loop moves g to the end of the run.
    for (int g = 0; g < pairs; ++g) {
        if (bridges[g] != 1) continue;
        for (int i = 0; i < listed; ++i)
            if (Bridges(*o.points[i], g)) {
                o.points.push_back(std::make_unique<PtTrace>(o.points[i].get(), 0, o.nFrames - 1));
                break;
            }
        ++added;
        while (g + 1 < pairs && bridges[g + 1] == 1) ++g;
    }
    if (added == 0) return 0;
    o.nPoints = static_cast<int>(o.points.size());
    // Sorting moves trackers to other indices, so tracker indices taken before a nonzero return no
    // longer hold.
    SortTrackers(o);
    const char* name = o.name.Text();
    CrankMessage("%s: Adding %d temporary gap-filling trackers", name, added);

    auto adviseConstraints = [&] {
        CrankMessage(
            "*** %s: Recommend you enable constraints (with a valid roll constraint), due to insufficient "
            "trackers.",
            name);
    };
    if (o.lockBits.empty()) {
        // Roll is locked here when the object has neither position nor angle lock values. If it
        // has some, its locks are left alone and a message goes out instead.
        if (o.lockPos.empty() && o.lockAng.empty()) {
            o.LockRoll();
            CrankMessage(
                "*** %s: Roll angle now locked to zero to prevent roll glitches, due to insufficient "
                "trackers.",
                name);
            CrankMessage("    To eliminate the need for this, add additional trackers.");
        } else {
            adviseConstraints();
        }
    } else if (!wantConstraints) {
        adviseConstraints();
    } else if (std::none_of(o.lockBits.begin(), o.lockBits.end(),
                            [](uint8_t b) { return (b & kLockRoll) != 0; })) {
        CrankMessage("*** %s: Recommend you lock the roll angle, due to insufficient trackers.", name);
    }
    if (o.lens->lensMode != kLensKnown)
        CrankMessage("*** %s: Strongly recommend you use Known lens mode!!!", name);
    if (phase->owner->GetD(3, o.objIndex, kTripodFuzz) != 0)
        CrankMessage("*** %s: Recommend you set Tripod Fuzz to zero.", name);
    return added;
}
