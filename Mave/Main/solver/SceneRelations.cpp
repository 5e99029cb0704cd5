/*
 * Turns relation fields of the scene into indices that callers can use without a range test of
 * their own. The lookups check the index they are given and then pass the field they read through
 * Named, so a bad input and a bad field both come out as -1, or as no trackers. That lets lookups
 * be chained, as RootCameraOf does with CameraOf.
 */
#include "Mave/Main/solver/SceneRelations.h"

#include "Mave/Main/scene/Scene.h"

namespace {

constexpr int kShotRoot = 1;
constexpr int kTrackerRoot = 2;
constexpr int kObjectRoot = 3;

// The index the field holds when it names an entity of root, else -1.
int Named(const Scene* scene, int root, int index) { return IsEntity(scene, root, index) ? index : -1; }

}  // namespace

bool IsEntity(const Scene* scene, int root, int index) { return index >= 0 && index < scene->GetCount(root); }

Pint CameraOf(const Scene* scene, Pint object) {
    if (!IsEntity(scene, kObjectRoot, object)) return -1;
    return Named(scene, kObjectRoot, scene->GetI(kObjectRoot, object, 1));
}

Pint RootCameraOf(const Scene* scene, Pint object) {
    const int count = scene->GetCount(kObjectRoot);
    // A chain without a loop meets at most count objects, so a loop such as 3, 5, 3 runs out of
    // steps and gives -1.
    for (int steps = 0; steps <= count && object >= 0; ++steps) {
        const Pint camera = CameraOf(scene, object);
        if (camera == object) return camera;
        object = camera;
    }
    return -1;
}

ShInt ShotOf(const Scene* scene, Pint object) {
    if (!IsEntity(scene, kObjectRoot, object)) return -1;
    return Named(scene, kShotRoot, scene->GetI(kObjectRoot, object, 2));
}

std::vector<TkInt> TrackersOf(const Scene* scene, Pint object) {
    std::vector<TkInt> out;
    if (!IsEntity(scene, kObjectRoot, object)) return out;
    const int count = scene->GetCount(kObjectRoot, object, kObjectTrackerList);
    for (int i = 0; i < count; ++i) {
        const TkInt t = scene->GetI(kObjectRoot, object, kObjectTrackerList, i);
        // Skipped entries close up, so positions in the result need not match positions in the
        // scene's list.
        if (IsEntity(scene, kTrackerRoot, t)) out.push_back(t);
    }
    return out;
}

Pint ObjectOfTracker(const Scene* scene, TkInt t) {
    if (!IsEntity(scene, kTrackerRoot, t)) return -1;
    return Named(scene, kObjectRoot, scene->GetI(kTrackerRoot, t, kTrkObject));
}
