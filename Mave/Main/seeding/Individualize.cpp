/*
 * Turns linked trackers of several cameras into one moving 3-D point per group and writes the
 * result to the phase. The constructor loads cameras and trackers; Run then puts the reference
 * camera at entry 0, groups the trackers, and either fits the timing or makes a single Eval pass.
 * Eval leaves its paths and error sums in the trackers, and WriteResults reads them from there.
 * The reference must be settled before the timing solve, because its mode decides which unknowns
 * exist and Eval steps through its frames.
 */
#include "Mave/Main/seeding/Individualize.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/seeding/IndyVarMet.h"
#include "Mave/Main/solver/SceneRelations.h"

namespace {

constexpr int kObjectRoot = 3;
constexpr int kMocap = 9;
constexpr int kUsablePosition = 4;
constexpr int kPathSolved = 2;
constexpr int kPerFrame = 2;

// The tracker's link when it names a tracker of another Mocap object, else -1.
TkInt MocapLink(Phase& phase, TkInt t, Pint object) {
    const TkInt link = phase.GetTrackerLink(t);
    if (link < 0) return -1;
    const Pint linkObject = ObjectOfTracker(phase.owner->GetScene(), link);
    return linkObject >= 0 && linkObject != object && phase.GetSolverMode(linkObject) == kMocap ? link : -1;
}

std::unique_ptr<IndyTracker> MakeTracker(Phase& phase, IndyCam& cam, TkInt t, Pint object) {
    auto tracker = std::make_unique<IndyTracker>();
    tracker->tracker = t;
    // The address stays good while cameras are swapped or moved in the vector, since only the
    // owning unique_ptr changes place.
    tracker->camera = &cam;
    tracker->link = MocapLink(phase, t, object);
    tracker->observations.resize(cam.frameCount);
    tracker->observed.resize(cam.frameCount);
    tracker->path.assign(cam.frameCount, Vector{0, 0, 0});
    tracker->pathSolved.assign(cam.frameCount, 0);
    for (int i = 0; i < cam.frameCount; ++i) {
        double fom;
        const int status = phase.GetTrackerHistory(t, cam.firstFrame + i, tracker->observations[i], fom);
        tracker->observed[i] = (status & kUsablePosition) != 0;
    }
    return tracker;
}

double Rms(double errors, double weights) { return weights != 0 ? std::sqrt(errors / weights) : 0; }

}  // namespace

Individualize::Individualize(Phase* phase) : phase(phase) {
    const Scene* scene = phase->owner->GetScene();
    const int objects = scene->GetCount(kObjectRoot);
    for (Pint c = 0; c < objects; ++c) {
        if (CameraOf(scene, c) != c) continue;
        auto cam = std::make_unique<IndyCam>(*phase, c);
        for (Pint o = 0; o < objects; ++o) {
            if (RootCameraOf(scene, o) != c || phase->GetSolverMode(o) != kMocap) continue;
            for (TkInt t : TrackersOf(scene, o)) cam->trackers.push_back(MakeTracker(*phase, *cam, t, o));
        }
        if (!cam->trackers.empty()) cameras.push_back(std::move(cam));
    }
}

void Individualize::FormGroups() {
    for (auto& cam : cameras)
        for (auto& t : cam->trackers) {
            // Links are followed one step: tracker 12 linked to 7 gets key 7, and so does tracker
            // 7 if it has no link of its own.
            const TkInt key = t->link >= 0 ? t->link : t->tracker;
            auto group =
                std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g->key == key; });
            if (group == groups.end()) {
                groups.push_back(std::make_unique<IndyGroup>(IndyGroup{key, {}}));
                group = groups.end() - 1;
            }
            (*group)->members.push_back(t.get());
        }
    // One ray cannot fix a depth, so lone trackers leave the groups; WriteResults, which walks the
    // groups, then leaves their paths alone.
    groups.erase(
        std::remove_if(groups.begin(), groups.end(), [](const auto& g) { return g->members.size() < 2; }),
        groups.end());
}

bool Individualize::SolveTiming() {
    // Timing modes other than 1 and 2 (a damaged shot) give no unknowns.
    IndyVarMet minimiser(*this);
    if (minimiser.start.empty()) return false;
    minimiser.Solve();
    // The final pass alone speaks for the fitted timing: paths of earlier trial timings are dropped too.
    for (auto& cam : cameras)
        for (auto& t : cam->trackers) {
            // Eval adds to these sums, so without the reset the final figures would include the
            // trial passes of the search.
            t->errorSum = t->weightSum = 0;
            std::fill(t->path.begin(), t->path.end(), Vector{0, 0, 0});
            std::fill(t->pathSolved.begin(), t->pathSolved.end(), 0);
        }
    minimiser.FOM();
    return true;
}

double Individualize::Run(int volatile*) {
    if (cameras.empty()) return -1;
    const auto fixed =
        std::find_if(cameras.begin(), cameras.end(), [](const auto& c) { return c->timingMode == 0; });
    if (fixed != cameras.end()) {
        std::swap(cameras[0], *fixed);
    } else {
        // With no fixed camera the first one becomes the time origin and keeps its rate; mode 0
        // here keeps it out of the unknowns.
        cameras[0]->timingMode = 0;
        cameras[0]->offset = 0;
    }
    FormGroups();
    if (groups.empty()) return -1;

    double totalWeight = 0;
    double totalError = 0;
    if (SolveTiming()) {
        totalWeight = 0;
        for (auto& cam : cameras)
            for (auto& t : cam->trackers) {
                totalError += t->errorSum;
                totalWeight += t->weightSum;
            }
    } else {
        totalError = Eval(&totalWeight);
    }
    // No ray pair was ever triangulated: nothing to report as a fit.
    if (totalWeight == 0) return -1;
    WriteResults();
    const uint32_t width = static_cast<uint32_t>(phase->owner->GetShotDim(cameras[0]->shot));
    // Errors are in half widths: an RMS of 0.002 at width 1920 gives 1.92.
    return Rms(totalError, totalWeight) * 0.5 * width;
}

void Individualize::WriteResults() {
    for (auto& cam : cameras) {
        if (cam->timingMode == 2) phase->SetShotRate(cam->shot, cam->rate);
        if (cam->timingMode == 1 || cam->timingMode == 2) phase->SetShotBiasTime(cam->shot, cam->offset);
    }
    // The reference now has mode 0, which the loop above passes over, yet Run may have just set
    // its offset to 0.
    phase->SetShotBiasTime(cameras[0]->shot, cameras[0]->offset);
    for (auto& group : groups)
        for (IndyTracker* t : group->members) {
            // Eval stores paths only for cameras timed as the reference; other trackers send zero
            // positions with status 0 here.
            for (int i = 0; i < t->camera->frameCount; ++i)
                phase->SetTrackerIndividualPath(t->tracker, t->camera->firstFrame + i, t->path[i],
                                                t->pathSolved[i] ? kPathSolved : 0);
            phase->SetTrackerSolvePos(t->tracker, {0, 0, 0}, kPerFrame);
            phase->SetTrackerError(t->tracker, Rms(t->errorSum, t->weightSum));
            phase->CalcTrackerIndividualPath(t->tracker);
        }
    for (auto& cam : cameras) {
        double errors = 0, weights = 0;
        for (auto& t : cam->trackers) {
            // Pooling the sums lets a tracker with more solved frames count for more than it would
            // in a mean of tracker RMS values.
            errors += t->errorSum;
            weights += t->weightSum;
        }
        const uint32_t width = static_cast<uint32_t>(phase->owner->GetShotDim(cam->shot));
        phase->SetSolverSceneError(cam->camera, Rms(errors, weights) * 0.5 * width);
    }
}
