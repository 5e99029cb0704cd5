/*
 * Builds the solver's copy of a tracker from the scene in stages: point and locks, then the link,
 * then the observations, which are afterwards faded and corrected in place. The owner's frame
 * list, weight, world size and lens must be set before a trace is constructed, since the stages
 * read them. A weight of 0 is the one mark of a missing observation, and the later stages find
 * gaps by it. Filler traces bypass the scene and copy a span of an existing trace, and the
 * comparison function orders traces by their spans.
 */
#include "Mave/Main/solver/PtTrace.h"

#include <algorithm>
#include <cmath>

#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/solver/LensTrace.h"
#include "Mave/Main/solver/ObjTrace.h"
#include "Mave/Main/solver/Phase.h"

namespace {

constexpr int kTrackerObjectField = 13;
constexpr int kUsablePosition = 4;  // history status bit of a usable position
constexpr uint8_t kLockAllAxes = 7;
constexpr uint8_t kLockAtOrigin = 8;

// p at the owner's world size when the tracker is far; a zero vector stays zero.
Vector FarScaled(const Vector& p, bool far, double worldSize) {
    const double r = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    if (!far || r == 0) return p;
    return {worldSize * p.x / r, worldSize * p.y / r, worldSize * p.z / r};
}

}  // namespace

PtTrace::PtTrace(Phase* ph, ObjTrace* o, int t, int constraintsOn)
    : phase(ph), owner(o), objIndex(o->objIndex), tracker(t), nFrames(o->nFrames) {
    ph->owner->GetRS(name, 2, t, 0);
    isGolden = ph->TrackerIsGolden(t);
    obs.assign(3 * static_cast<size_t>(nFrames), 0.0f);
    wantFar = ph->GetTrackerWantFar(t) != 0;
    isSeed = ph->GetTrackerIsSeed(t) != 0;
    polarity = ph->GetTrackerAxisPolarity(t);
    cur = lockPos = FarScaled(ph->GetTrackerSeedPos(t), wantFar, o->worldSize);
    axisLock = static_cast<uint8_t>(ph->GetTrackerAxisLock(t));
    // Only the lock point moves to the origin; cur stays at the seed as the starting value.
    if (axisLock & kLockAtOrigin) lockPos = {0, 0, 0};
    // This must follow the seed and lock setup, because a link can replace cur, lockPos and
    // axisLock.
    ReadLink(ph, constraintsOn);
    std::vector<double> trackerWeight;
    ReadObservations(ph, trackerWeight);
    if (o->transition != 0) FadeByTransition(trackerWeight);
    // When the shutter is itself being solved, the observations stay raw and the correction is
    // made while the error is measured; doing both would apply it twice.
    if (o->lens && o->lens->rollingShutter != 0 && o->lens->solveRolling == 0)
        CorrectRollingShutter(o->lens->rollingShutter);
}

void PtTrace::ReadLink(Phase* ph, int constraintsOn) {
    const Scene& scene = *ph->owner;
    int link = ph->GetTrackerLink(tracker);
    // A link the scene cannot hold counts as none.
    if (link >= scene.GetCount(2)) link = -1;
    int linkedObject = -1;
    if (link >= 0) {
        linkedObject = scene.GetI(2, link, kTrackerObjectField);
        // A link to another object's tracker locks X, Y and Z; a link within the same object
        // leaves the locks alone.
        if (linkedObject != objIndex) axisLock = kLockAllAxes;
        if (linkedObject >= 0 && linkedObject < scene.GetCount(3) &&
            ph->GetSolverMode(linkedObject) == kSolveDisabled) {
            // A Disabled object does not move in this solve, so its tracker serves as a fixed
            // point: the solved position if there is one, else the seed.
            bool taken = true;
            Vector q{0, 0, 0};
            if (ph->GetTrackerIsSolved(link) == 1)
                q = ph->GetTrackerSolvePos(link);
            else if (ph->GetTrackerIsSeed(link))
                q = ph->GetTrackerSeedPos(link);
            else
                taken = false;
            if (taken) {
                lockPos = cur = FarScaled(q, wantFar, owner->worldSize);
                axisLock = kLockAllAxes;
                if (constraintsOn || owner->solveMode == kSolveIndirectly) active = 1;
            } else {
                // With neither position available there is nothing to lock to, so the tracker's
                // own locks are dropped as well.
                axisLock = 0;
            }
        }
    }
    // The pegs copy axisLock, so this has to come after the link has settled it.
    if (constraintsOn && ph->GetTrackerIsPegged(tracker) &&
        (link < 0 || (linkedObject != objIndex && owner->solveMode == kSolveIndirectly)))
        pegLock = axisLock;
}

void PtTrace::ReadObservations(Phase* ph, std::vector<double>& trackerWeight) {
    trackerWeight.assign(nFrames, 0.0);
    const bool animated = ph->IsTrackerWeightAnimated(tracker) != 0;
    // A constant weight is read once, at the first frame. The nFrames test protects frames[0] when
    // the owner has no frames.
    const double w0 = nFrames > 0 && !animated ? ph->GetTrackerWeight(tracker, owner->frames[0]) : 0;
    for (int k = 0; k < nFrames; ++k) {
        const int f = owner->frames[k];
        // Stored before the history test, so that it is filled for frames without a position too.
        // Negative weights count as 0.
        trackerWeight[k] = std::max(0.0, animated ? ph->GetTrackerWeight(tracker, f) : w0);
        QvPoint uv{0, 0};
        double fom = 0;
        if ((ph->GetTrackerHistory(tracker, f, uv, fom) & kUsablePosition) == 0) continue;
        // The owner's weight goes into obs but not into trackerWeight, because FadeByTransition
        // multiplies it in itself.
        const float w = static_cast<float>(trackerWeight[k] * owner->objWeight);
        obs[3 * k] = static_cast<float>(uv.x);
        obs[3 * k + 1] = static_cast<float>(uv.y);
        obs[3 * k + 2] = w;
        // A position or weight that is not finite counts as no observation.
        if (!Observed(k)) {
            obs[3 * k + 2] = 0;
            continue;
        }
        ++nActive;
        if (firstActive < 0) firstActive = k;
        lastActive = k;
    }
}

// Ramps the weight up after a gap and down before one. With transition 3 and unit weights, the
// frames after a gap get 0.25, 0.5, 0.75 and then the full 1.
void PtTrace::FadeByTransition(const std::vector<double>& trackerWeight) {
    const int T = owner->transition;
    const double s = owner->objWeight / (T + 1);
    // Starting at T means that a track present on the first frame is not faded there; the backward
    // pass does the same for the last frame.
    int c = T;
    for (int k = 0; k < nFrames; ++k) {
        float& w = obs[3 * k + 2];
        if (w == 0) {
            c = 0;
        } else if (c < T) {
            ++c;
            w = static_cast<float>(c * s * trackerWeight[k]);
        }
    }
    c = T;
    for (int k = nFrames - 1; k >= 0; --k) {
        float& w = obs[3 * k + 2];
        if (w == 0) {
            c = 0;
        } else if (c < T) {
            ++c;
            // The smaller ramp wins, so a run of three frames between gaps with transition 3 ends
            // as 0.25, 0.5, 0.25.
            w = std::min(w, static_cast<float>(c * s * trackerWeight[k]));
        }
    }
}

void PtTrace::CorrectRollingShutter(double shutter) {
    const double h = shutter / 2;
    // Neighbours are read from this copy, since obs is overwritten as the loop advances.
    const std::vector<float> raw = obs;
    auto counts = [&](int k) { return k >= 0 && k < nFrames && raw[3 * k + 2] != 0; };
    for (int k = 0; k < nFrames; ++k) {
        if (raw[3 * k + 2] == 0) continue;
        const double u = raw[3 * k], v = raw[3 * k + 1];
        // The lower or upper half of the image decides which neighbour is tried first; the other
        // is the fallback, and with neither the position stays unchanged.
        const int first = v >= 0 ? k + 1 : k - 1, second = v >= 0 ? k - 1 : k + 1;
        const int n = counts(first) ? first : counts(second) ? second : -1;
        double du = 0, dv = 0;
        if (n >= 0) {
            // The difference runs forward in frame order whichever neighbour gives it.
            const int a = std::min(n, k), b = std::max(n, k);
            du = raw[3 * b] - raw[3 * a];
            dv = raw[3 * b + 1] - raw[3 * a + 1];
        }
        // With h 0.25, v 0.51, du 0.4 and dv 0.08 the divisor is 1.02 and the time offset 0.125,
        // so u drops by 0.05 and v becomes 0.5.
        obs[3 * k] = static_cast<float>(u - h * v * du / (1 + h * dv));
        obs[3 * k + 1] = static_cast<float>(v - h * v * dv / (1 + h * dv));
    }
}

PtTrace::PtTrace(const PtTrace* src, int first, int last)
    : phase(src->phase),
      owner(src->owner),
      objIndex(src->objIndex),
      tracker(src->tracker),
      name(src->name),
      isDisabled(src->isDisabled),
      isGolden(src->isGolden),
      isFiller(1),
      cur(src->cur),
      saved(src->saved),
      lockPos(src->lockPos),
      nFrames(src->nFrames),
      segStart(first),
      firstActive(first),
      lastActive(last),
      active(src->active),
      wantFar(src->wantFar) {
    // Axis locks, pegs and link keep their defaults, so a filler carries the point but none of its
    // constraints.
    name += "Filler";
    obs.assign(3 * static_cast<size_t>(nFrames), 0.0f);
    // The copied range is clamped to the existing frames, while segStart, firstActive and
    // lastActive keep the bounds as given.
    for (int k = std::max(first, 0); k <= last && k < nFrames; ++k) {
        std::copy(src->obs.begin() + 3 * k, src->obs.begin() + 3 * k + 3, obs.begin() + 3 * k);
        if (obs[3 * k + 2] > 0) ++nActive;
    }
}

int PtTraceCompare(const void* a, const void* b) {
    const PtTrace* p = *static_cast<const PtTrace* const*>(a);
    const PtTrace* q = *static_cast<const PtTrace* const*>(b);
    // The sum is twice the middle of the span, which avoids a fraction. Spans 0..10 and 2..8 tie
    // at 10, and the earlier start then comes first.
    const int keyP = p->firstActive + p->lastActive, keyQ = q->firstActive + q->lastActive;
    if (keyP != keyQ) return keyP < keyQ ? -1 : 1;
    if (p->firstActive != q->firstActive) return p->firstActive < q->firstActive ? -1 : 1;
    return 0;
}
