/*
 * Finds the plane that random triples of solved trackers support best and re-poses the scene so
 * that this plane lies on a coordinate plane. Place runs the steps in a fixed order, each leaving
 * its result in members that the next ones read: usable trackers and threshold, then trials, then
 * normal, inliers and origin, then axis. The scene is first written by ReplaceConstraints, after
 * the last step that can fail. The lists and sums only grow and are not reset between calls.
 */
#include "Mave/Main/seeding/Autoplace.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Mave/Base/RRand48.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/prefs/AnaLytics.h"
#include "Mave/Main/solver/ObjTrace.h"
#include "Mave/Main/solver/Phase.h"
#include "Mave/Main/solver/SceneRelations.h"

namespace {

constexpr int kFewestUsable = 6;
constexpr int kMostSmallTrials = 60;
constexpr int kAxisBits = kLockX | kLockY | kLockZ;
constexpr unsigned kSetText = 12;
constexpr double kPlaneRadius = 40;
constexpr double kCoincident = 1e-9;  // relative to the plane's largest radius

Vector Negated(const Vector& v) { return vecops::Scale(-1, v); }

}  // namespace

Autoplace::Autoplace(Phase* ph) : phase(ph) {}

bool Autoplace::IsPlaceable(Pint camera) const {
    const Scene* scene = phase->owner->GetScene();
    if (!IsEntity(scene, 3, camera) || CameraOf(scene, camera) != camera) return false;
    const int mode = phase->GetSolverMode(camera);
    return mode != kSolveTripod && mode != kSolveRefTripod && mode != kSolveDisabled;
}

// Usability is judged as after the constraints are replaced: a tracker that keeps its link is one
// without lock bits linked at a nonzero distance, and it gives a size ratio instead.
void Autoplace::CollectUsable() {
    std::vector<AutoplaceUsable> selected, others;
    for (const TkInt t : TrackersOf(phase->owner->GetScene(), placed)) {
        const TkInt link = phase->GetTrackerLink(t);
        const bool solved = phase->GetTrackerIsSolved(t) == 1 && !phase->GetTrackerGotFar(t);
        const Vector pos = phase->GetTrackerSolvePos(t);
        if ((phase->GetTrackerAxisLock(t) & kAxisBits) == 0 && link >= 0 && phase->GetTrackerDist(t) != 0) {
            if (solved && phase->GetTrackerIsSolved(link) == 1 && !phase->GetTrackerGotFar(link)) {
                // The wanted distance over the solved one, as a logarithm: 10 wanted and 2 solved
                // add ln 5. Size takes the geometric mean, so ratios 2 and 8 give 4.
                const double term =
                    std::log(phase->GetTrackerDist(t) /
                             vecops::Length(vecops::Sub(pos, phase->GetTrackerSolvePos(link))));
                // Trackers at one place give no ratio.
                if (std::isfinite(term)) {
                    distanceLogSum += term;
                    ++distanceCount;
                }
            }
            continue;
        }
        if (!solved) continue;
        const TkInt other = phase->owner->OppiTracker(t);
        const bool isSelected = phase->IsSelected(t) || (other >= 0 && phase->IsSelected(other));
        (isSelected ? selected : others).push_back({pos, t});
    }
    // Selected trackers go first so that the trial set is a prefix: with 4 selected among 10 and
    // selectedOnly set, nTrial is 4, while SetThreshold still measures all 10.
    for (const auto& u : selected) usable.Append(u);
    for (const auto& u : others) usable.Append(u);
    nUsable = usable.count;
    nSelected = static_cast<int>(selected.size());
    nTrial = selectedOnly ? nSelected : nUsable;
}

// The threshold is 1% of the widest spread of the trackers as seen from the camera. Each is moved
// along its ray to the median distance, so a far outlier in depth does not inflate it: at median
// 100, a tracker 30° off the mean direction lies about 51.8 away, giving 0.518.
void Autoplace::SetThreshold() {
    const int n = usable.count;
    std::vector<double> r(n);
    Vector direction{0, 0, 0};
    for (int i = 0; i < n; ++i) {
        r[i] = vecops::Length(vecops::Sub(usable[i].pos, cameraPos));
        if (r[i] > 0)
            direction =
                vecops::Add(direction, vecops::Scale(1 / r[i], vecops::Sub(usable[i].pos, cameraPos)));
    }
    direction = vecops::Normalized(direction);
    std::vector<double> sorted = r;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[n / 2];
    double spread = 0;
    for (int i = 0; i < n; ++i)
        if (r[i] > 0) {
            const Vector atMedian = vecops::Scale(median / r[i], vecops::Sub(usable[i].pos, cameraPos));
            spread =
                std::max(spread, vecops::Length(vecops::Sub(atMedian, vecops::Scale(median, direction))));
        }
    threshold = 0.01 * spread;
}

void Autoplace::MakeTrials() {
    const long n = nTrial;
    // With fewer than three trackers no i < j < k exists and the draw below would never end.
    if (n < 3) return;
    const long all = n * (n - 1) * (n - 2);
    // 5 trackers give 60 trials, 6 still 60, and 10 give max(60, 80) = 80. Draws are independent,
    // so triples can repeat.
    const long count = all <= kMostSmallTrials ? all : std::max<long>(kMostSmallTrials, n * (n - 2));
    for (long t = 0; t < count; ++t) {
        int i, j, k;
        do {
            i = static_cast<int>(ransed.Uniform() * n);
            j = static_cast<int>(ransed.Uniform() * n);
            k = static_cast<int>(ransed.Uniform() * n);
        } while (!(i < j && j < k));
        trials.Append({i, j, k, 0, {0, 0, 0}, 0, 0, 0});
    }
}

// The triples are drawn before this, so the thread count does not affect them. With no worker
// threads the range runs right here. 80 trials on 4 threads go in chunks of (80 + 15) / 16 = 5.
void Autoplace::RunTrials() {
    const int threads = ParallelServer::numThreads();
    PlaneTrialTask task(*this, std::max(1, threads));
    const int g = trials.count;
    if (threads == 0)
        task.Run(0, g, 0);
    else
        RunParallelTask(&task, 0, g, std::max(1, (g + 4 * threads - 1) / (4 * threads)));
}

bool Autoplace::ChoosePlane() {
    // Stable, so trials that compare equal keep the order they were drawn in.
    std::stable_sort(trials.data, trials.data + trials.count, APlaceTrialCmp);
    const APlaceTrial& best = trials[0];
    normal = {best.normal[0], best.normal[1], best.normal[2]};
    offset = best.offset;
    // Collinear trackers give no plane.
    if (vecops::Length(normal) == 0) return false;
    Vector sum{0, 0, 0};
    for (int t = 0; t < nTrial; ++t)
        if (std::fabs(vecops::Dot(normal, usable[t].pos) - offset) <= threshold) {
            inliers.Append(t);
            sum = vecops::Add(sum, usable[t].pos);
        }
    nInliers = inliers.count;
    if (nInliers == 0) return false;
    origin = vecops::Scale(1.0 / nInliers, sum);
    // Negating normal and offset together describes the same plane, now facing the camera.
    if (vecops::Dot(vecops::Sub(cameraPos, origin), normal) < 0) {
        normal = Negated(normal);
        offset = -offset;
    }
    return true;
}

// Distance links on trackers without lock bits are kept, the same ones CollectUsable uses for size
// ratios; a tracker with lock bits loses its link whatever its distance.
void Autoplace::ReplaceConstraints() {
    const std::vector<TkInt> trackers = TrackersOf(phase->owner->GetScene(), placed);
    bool any = false;
    for (const TkInt t : trackers)
        any = any || (phase->GetTrackerAxisLock(t) & kAxisBits) ||
              (phase->GetTrackerLink(t) >= 0 && phase->GetTrackerDist(t) == 0);
    if (!any) return;
    if (phase->owner->mainWindow)
        SendMessage(phase->owner->mainWindow, kSetText, 0,
                    reinterpret_cast<LPARAM>("Existing constraints replaced by automatic ones"));
    for (const TkInt t : trackers) {
        if (phase->GetTrackerAxisLock(t) & kAxisBits) {
            phase->SetTrackerAxisLock(t, 0);
            if (phase->GetTrackerLink(t) >= 0) phase->SetTrackerLink(t, -1);
        } else if (phase->GetTrackerLink(t) >= 0 && phase->GetTrackerDist(t) == 0) {
            phase->SetTrackerLink(t, -1);
        }
    }
}

double Autoplace::Size() const {
    double size = 0;
    if (distanceCount) {
        size = std::exp(distanceLogSum / distanceCount);
    } else {
        std::vector<double> radii;
        for (int i = 0; i < nInliers; ++i) {
            const Vector d = vecops::Sub(usable[inliers[i]].pos, origin);
            radii.push_back(vecops::Length(vecops::Sub(d, vecops::Scale(vecops::Dot(d, normal), normal))));
        }
        std::sort(radii.begin(), radii.end());
        // nInliers is at least 1 after ChoosePlane, so the index stays in range: 20 inliers read
        // radius 17, and a radius of 5 there gives size 8.
        const double r85 = radii[static_cast<int>(0.85 * nInliers)];
        // Inliers at one place (up to rounding) give no size.
        if (r85 <= kCoincident * radii.back()) return 1;
        size = kPlaneRadius / r85;
    }
    return std::isfinite(size) && size > 0 ? size : 1;
}

// u, v and w become the columns of the rotation. The normal takes the slot of its largest
// component and axis one of the others; each choice is right-handed as long as axis is a unit
// vector perpendicular to the normal.
void Autoplace::ApplyFrame(double size) {
    const Vector& n = normal;
    const Vector c = vecops::Cross(n, axis);
    const double nx = std::fabs(n.x), ny = std::fabs(n.y), nz = std::fabs(n.z);
    Vector u, v, w;
    if (nz >= nx && nz >= ny) {
        u = axis, v = c, w = n;
    } else if (ny >= nx) {
        // axis goes to whichever of x and z it already leans to more.
        if (std::fabs(axis.z) <= std::fabs(axis.x))
            u = axis, v = n, w = vecops::Cross(axis, n);
        else
            u = vecops::Cross(n, axis), v = n, w = axis;
    } else {
        u = n, v = axis, w = c;
    }
    // Vectors are flipped in pairs, since turning just one would mirror the scene. The second flip
    // leaves v alone, so v.y and w.z both end up nonnegative.
    if (v.y < 0) u = Negated(u), v = Negated(v);
    if (w.z < 0) u = Negated(u), w = Negated(w);
    Transform xf{};
    for (int i = 0; i < 3; ++i) {
        xf.r[i][0] = vecops::At(u, i);
        xf.r[i][1] = vecops::At(v, i);
        xf.r[i][2] = vecops::At(w, i);
    }
    const Vector t = Negated(MapNoTrans(vecops::Scale(size, origin), xf));
    xf.t[0] = t.x;
    xf.t[1] = t.y;
    xf.t[2] = t.z;
    phase->ApplyTransform(placed, -1, size, xf, 0);
}

// Must follow ApplyFrame, since the seed positions are copied from the solved positions in the new
// frame. The selection can be cleared here because CollectUsable has already read it.
void Autoplace::LockInliers() {
    phase->ClearSelection();
    for (int i = 0; i < nInliers; ++i) {
        const TkInt t = usable[inliers[i]].tracker;
        phase->SetTrackerSeedPos(t, phase->GetTrackerSolvePos(t));
        phase->SetTrackerAxisLock(t, kAxisBits);
        if (placed == requested) phase->SetSelected(t, 1);
    }
    if (placed == requested) return;
    const Scene* scene = phase->owner->GetScene();
    // When the other camera of a stereo pair was asked for, its own trackers linked to locked ones
    // are selected instead.
    for (const TkInt t : TrackersOf(scene, requested)) {
        const TkInt link = phase->GetTrackerLink(t);
        if (link >= 0 && ObjectOfTracker(scene, link) == placed &&
            (phase->GetTrackerAxisLock(link) & kAxisBits) == kAxisBits)
            phase->SetSelected(t, 1);
    }
}

int Autoplace::Place(Pint camera, HWND window, int selected) {
    (void)window;  // the message box of a failed placement shows nothing in this system
    requested = camera;
    placed = phase->InStereoPair(camera) ? phase->DominantStereo(camera) : camera;
    selectedOnly = selected;
    if (!IsPlaceable(placed)) return 0;
    CollectUsable();
    if (nUsable < kFewestUsable) return 0;
    Transform start;
    phase->GetObjTrans(placed, phase->GetShotStart(ShotOf(phase->owner->GetScene(), placed)), start, nullptr);
    cameraPos = {start.t[0], start.t[1], start.t[2]};
    SetThreshold();
    penalty = ransed.Uniform();
    MakeTrials();
    if (trials.count == 0) return 0;
    RunTrials();
    if (!ChoosePlane()) return 0;

    ReplaceConstraints();
    // Starts from x, or from y when the normal points mostly along x, so that the part left in the
    // plane cannot vanish.
    axis = std::fabs(normal.x) > std::fabs(normal.y) && std::fabs(normal.x) > std::fabs(normal.z)
               ? Vector{0, 1, 0}
               : Vector{1, 0, 0};
    // Removes the part along the normal: normal (0.6, 0, 0.8) turns (1, 0, 0) into (0.64, 0,
    // -0.48), which normalizes to (0.8, 0, -0.6).
    axis = vecops::Normalized(vecops::Sub(axis, vecops::Scale(vecops::Dot(axis, normal), normal)));
    FindRows(vecops::Normalized(vecops::Cross(normal, axis)));
    FindOneOrigin(axis, originWidth);
    // The cross product is taken anew because FindRows settles axis in between.
    FindOneOrigin(vecops::Normalized(vecops::Cross(normal, axis)), originWidth);
    ApplyFrame(Size());
    LockInliers();

    Lytic record;
    record.Add("NTracker", static_cast<int>(TrackersOf(phase->owner->GetScene(), placed).size()));
    record.Add("NUsable", nUsable);
    record.Add("NLocks", nInliers);
    analytics.AddRecord("AutoPlace", record, nullptr);
    return 1;
}
