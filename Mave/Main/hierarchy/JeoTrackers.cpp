// The hybrid trackers of an element: their targets at a frame (tracking the 2-D ones that have no
// position yet), keying them where the solved hierarchy puts them, and marking them solved.

#include <cstddef>
#include <cstring>

#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/hierarchy/JeoElement.h"
#include "Mave/Main/tracker/TrackerRecord.h"

namespace {

constexpr int kLiveSolve = 272;
// Samples up to a multiple of this count are mapped by the block routine, the rest singly.
constexpr int kMappedBlock = 64;

// Whether the object or one of its hierarchy ancestors is solved live (the walk is bounded against
// parent cycles).
bool LiveSolvedFromAbove(const QvoI& app, Pint object) {
    const Scene* scene = app.GetScene();
    const int objects = scene->GetCount(3);
    // The object itself is tested first, then its ancestors. A chain without a cycle cannot be
    // longer than the number of objects, so the step limit cuts no valid walk short.
    for (int steps = 0; object >= 0 && steps <= objects; ++steps, object = app.GetObjJeoParent(object))
        if (scene->GetI(3, object, kLiveSolve) != 0) return true;
    return false;
}

Vector SeedOf(const Scene* scene, int t) {
    Vector seed = {0, 0, 0};
    ReadDatum(scene, kTrkTrackerRoot, t, kTrkSeedPosition, &seed, sizeof seed);
    return seed;
}

}  // namespace

// Rebuilds the evidence for one frame: sample i is the seed of tracker i, and trackers without a
// usable target are removed from the list for good. KeyHybridTrackers relies on the states and on
// trackersTrackedNow left here.
void JeoElement::FetchTrackerData(int frame) {
    const Scene* scene = context->GetScene();
    samples.SetCount(static_cast<int>(trackers.size()));
    trackersTrackedNow = 0;
    const bool live = LiveSolvedFromAbove(*context, object);
    std::size_t i = 0;
    // The index moves on only when a tracker is kept. If B of A, B, C is dropped, C moves to slot
    // 1 and its seed overwrites B's, so samples and trackers stay aligned until the final SetCount
    // trims the tail.
    while (i < trackers.size()) {
        HybridTracker& h = trackers[i];
        const Vector seed = SeedOf(scene, h.tracker);
        samples.x[i] = seed.x;
        samples.y[i] = seed.y;
        samples.z[i] = seed.z;
        h.weight = context->GetTrackerWeight(h.tracker, frame);
        bool keep;
        if (h.solved3D) {
            TrackerPathPoint at = {
                frame >= 0 ? scene->GetI(kTrkTrackerRoot, h.tracker, kTrkIndividualPath, frame) : 0, 0, 0, 0};
            const void* stored =
                scene->GetQuickListPtr(0, sizeof at, kTrkTrackerRoot, h.tracker, kTrkIndividualPath, frame);
            if (stored) std::memcpy(&at, stored, sizeof at);
            keep = at.state != 0;
            h.target3D[0] = at.x;
            h.target3D[1] = at.y;
            h.target3D[2] = at.z;
            h.state = 2;
        } else {
            QvPoint uv = {0, 0};
            double fom = 0;
            int status = context->GetTrackerHistory(h.tracker, frame, uv, fom, 0);
            h.state = 0;
            // The tracker is run only if it has no position at the frame, is unlocked and enabled,
            // and no object from here up is solved live. The history is then read again, because
            // the run may still have found nothing.
            if (!(status & 4) && scene->GetI(kTrkTrackerRoot, h.tracker, kTrkLocked) == 0 &&
                context->GetTrackerEnable(h.tracker, frame) && !live) {
                context->RunTracker(h.tracker, frame, nullptr, nullptr, 0);
                status = context->GetTrackerHistory(h.tracker, frame, uv, fom, 0);
                h.state = 1;
            }
            keep = (status & 4) != 0;
            h.target2D[0] = uv.x * halfSize[0] + halfSizeLess[0];
            h.target2D[1] = uv.y * halfSize[1] + halfSizeLess[1];
            // Adds 1 only for a tracker that was run just now and succeeded, as the state is 0 for
            // one that already had its position.
            if (keep) trackersTrackedNow += h.state;
        }
        if (keep)
            ++i;
        else
            trackers.erase(trackers.begin() + static_cast<std::ptrdiff_t>(i));
    }
    sampleCount = static_cast<int>(trackers.size());
    samples.SetCount(sampleCount);
}

// Expects FetchTrackerData to have run for the same frame and the element to stand at its solved
// pose, since the keys are placed where the samples map now.
void JeoElement::KeyHybridTrackers(int frame) {
    if (trackersTrackedNow == 0 || sampleCount == 0 || !mapped.SetCount(sampleCount)) return;
    // The box starts inside out, so that the first sample mapped into it can set all four sides.
    mappedBox[0] = mappedBox[1] = 1e30;
    mappedBox[2] = mappedBox[3] = -1e30;
    // With 150 samples the first 128 go through the block routine and the other 22 through the
    // single one.
    const int blocks = sampleCount / kMappedBlock * kMappedBlock;
    if (blocks > 0) MapAVXSamples(0, blocks);
    if (blocks < sampleCount) MapSingleSamples(blocks, sampleCount);
    for (int i = 0; i < sampleCount; ++i) {
        const HybridTracker& h = trackers[static_cast<std::size_t>(i)];
        if (h.state != 1) continue;
        // Converts pixel centres to the range -1 to 1: at a width of 100, x = -0.5 gives -1, 49.5
        // gives 0 and 99.5 gives 1.
        const QvPoint uv = {(mapped.x[i] + 0.5) * 2 / width - 1, (mapped.y[i] + 0.5) * 2 / height - 1};
        context->SetTrackerKey(h.tracker, frame, uv, 0);
        // Runs the tracker again after its key has moved, so that it tracks from the new position.
        context->RunTracker(h.tracker, frame, nullptr, nullptr, 0);
    }
}

void JeoElement::MarkTrackersSolved() {
    Scene* scene = context->GetScene();
    for (const HybridTracker& h : trackers) {
        // A tracker with a non-zero solved state keeps its position, so calling this again does
        // not overwrite it. The others take their seed as the solved position.
        if (scene->GetI(kTrkTrackerRoot, h.tracker, kTrkSolvedState) != 0) continue;
        const Vector seed = SeedOf(scene, h.tracker);
        scene->Set(DT_VEC, &seed, sizeof seed, kTrkTrackerRoot, h.tracker, kTrkSolvedPosition);
        SetInt(scene, 1, kTrkTrackerRoot, h.tracker, kTrkSolvedState);
    }
}
