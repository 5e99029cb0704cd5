// Gathering a light's constraints at one frame, pair by pair.

#include <cstddef>

#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/scene/Scene.h"
#include "Mave/Main/seeding/LightAccess.h"
#include "Mave/Main/seeding/LightConstraint.h"
#include "Mave/Main/tracker/TrackerAccess.h"
#include "Mave/Main/tracker/TrackerRecord.h"

namespace {

// Exact equality: only coinciding points leave a pair without a direction.
bool Same(const Vector& p, const Vector& q) { return p.x == q.x && p.y == q.y && p.z == q.z; }

// The copy leaves its tracker indices at -1, so MergeIntoPlane cannot match it. Beside a line's 2
// equations it supplies the third, enough in number for one pair to place a point light.
void AppendDistance(const LightConstraint& line, double d, std::vector<LightConstraint>& out) {
    LightConstraint r;
    r.a = line.a;
    r.c = line.c;
    r.distance = d;
    r.kind = kLightDistance;
    out.push_back(r);
}

// Turns the first record of the frame that shares t1 or t2 and is not yet a plane into the plane
// through the two trackers' points and its own; false when there is none.
bool MergeIntoPlane(int t1, const Vector& q1, int t2, const Vector& q2, std::vector<LightConstraint>& out,
                    size_t frameStart) {
    for (size_t i = frameStart; i < out.size(); ++i) {
        LightConstraint& r = out[i];
        // A record takes part in one merge only; a later pair sharing its trackers must find
        // another record or become a line itself.
        if (r.sharedTracker != -1) continue;
        // The shared tracker moves to B and the pair's other tracker takes the end it left. A
        // record with A = 5 and C = 7 meeting the pair (7, 9) becomes A = 5, B = 7, C = 9. The
        // record then counts for 1 equation instead of 2.
        if (r.trackerA == t1) {
            r.sharedTracker = t1, r.b = q1, r.trackerA = t2, r.a = q2;
        } else if (r.trackerC == t1) {
            r.sharedTracker = t1, r.b = q1, r.trackerC = t2, r.c = q2;
        } else if (r.trackerA == t2) {
            r.sharedTracker = t2, r.b = q2, r.trackerA = t1, r.a = q1;
        } else if (r.trackerC == t2) {
            r.sharedTracker = t2, r.b = q2, r.trackerC = t1, r.c = q1;
        } else {
            continue;
        }
        r.kind = kLightPlane;
        return true;
    }
    return false;
}

void GatherRay(const Scene& scene, TrackerAccess& trackers, const LightPair& p, int f,
               std::vector<LightConstraint>& out, size_t frameStart) {
    if (scene.GetI(kTrkTrackerRoot, p.first, kTrkSolvedState) == 0 ||
        scene.GetI(kTrkTrackerRoot, p.second, kTrkSolvedState) == 0)
        return;
    Vector q1{0, 0, 0}, q2{0, 0, 0};
    if (!trackers.GetPointWorldPos(p.first, f, q1) || !trackers.GetPointWorldPos(p.second, f, q2) ||
        Same(q1, q2))
        return;
    // Merging is tried first, so a pair adds its own line only when no record of the frame can
    // absorb it.
    if (!MergeIntoPlane(p.first, q1, p.second, q2, out, frameStart)) {
        LightConstraint line;
        line.a = q1;
        line.c = q2;
        line.trackerA = p.first;
        line.trackerC = p.second;
        out.push_back(line);
    }
    // Built from the pair itself, since after a merge there is no line record to copy. The
    // distance runs from the second point towards the first.
    LightConstraint points;
    points.a = q1;
    points.c = q2;
    if (p.distance != 0) AppendDistance(points, p.distance, out);
}

void GatherFar(const Scene& scene, int t, std::vector<LightConstraint>& out) {
    // Both flags are needed: the solved position of a far tracker is used here as a direction, not
    // as a place.
    if (scene.GetI(kTrkTrackerRoot, t, kTrkSolvedState) == 0 || scene.GetI(kTrkTrackerRoot, t, kTrkFar) == 0)
        return;
    LightConstraint r;
    if (!ReadDatum(&scene, kTrkTrackerRoot, t, kTrkSolvedPosition, &r.a, sizeof r.a)) return;
    r.trackerA = t;
    r.kind = kLightDirection;
    out.push_back(r);
}

}  // namespace

void GatherLightFrame(LightAccess& lights, bool distant, const std::vector<LightPair>& pairs, int f,
                      std::vector<LightConstraint>& out) {
    TrackerAccess& trackers = lights.LightTrackers();
    const Scene& scene = *lights.GetScene();
    const int count = scene.GetCount(kTrkTrackerRoot);
    // Taken before any pair is gathered, so it marks where this frame's records begin and bounds
    // the merge.
    const size_t frameStart = out.size();
    for (const LightPair& p : pairs) {
        // A negative second index passes, because it marks a pair with a single tracker.
        if (p.first < 0 || p.first >= count || p.second >= count) continue;
        const double d = distant ? 0 : p.distance;
        if (p.second < 0) {
            // One tracker alone says something only about a distant light; for a point light the
            // pair is skipped.
            if (distant) GatherFar(scene, p.first, out);
        } else if (p.second == p.first) {
            // A tracker paired with itself stands for a reflection. Its line carries no tracker
            // indices, so it is never merged into a plane.
            LightConstraint line;
            if (!ReflectedLine(lights, p.first, f, line)) continue;
            out.push_back(line);
            if (d != 0) AppendDistance(line, d, out);
        } else {
            GatherRay(scene, trackers, {p.first, p.second, d}, f, out, frameStart);
        }
    }
}

// Must agree with the rows FillRows writes for each kind.
int CountLightEquations(const std::vector<LightConstraint>& records) {
    int n = 0;
    for (const LightConstraint& r : records) n += r.kind == kLightLine || r.kind == kLightDirection ? 2 : 1;
    return n;
}
