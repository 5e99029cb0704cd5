// The plane trials of the automatic coordinate system.
#include <cmath>

#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/seeding/Autoplace.h"

namespace {

constexpr double kRelativeTolerance = -1e-6;
// The residual of a plane with too few points to refine; its size makes APlaceTrialCmp put it last
// among trials of equal score.
constexpr double kNoResidual = 1e10;

// The column of the largest component: x on ties with either, then z over y only when larger.
int LargestAxis(const Vector& n) {
    const double ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    if (ax >= ay && ax >= az) return 0;
    return az > ay ? 2 : 1;
}

}  // namespace

bool APlaceTrialCmp(const APlaceTrial& a, const APlaceTrial& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.residual < b.residual;
}

// Takes the plane through the trial's three points, refits it to the points near it, then scores
// the refitted plane on the first nTrial points. Fewer than three points, a zero normal, a failed
// solve or a zero solution leave the trial as it came in.
void Autoplace::PlaneTrial(APlaceTrial& trial, PlaneScratch& scratch) const {
    if (nTrial < 3) return;
    const Vector& pi = usable[trial.i].pos;
    const Vector n3 = vecops::Normalized(
        vecops::Cross(vecops::Sub(usable[trial.j].pos, pi), vecops::Sub(usable[trial.k].pos, pi)));
    if (vecops::Length(n3) == 0) return;
    const double d3 = vecops::Dot(n3, pi);

    int m = 0;
    for (int t = 0; t < nTrial; ++t)
        if (std::fabs(vecops::Dot(n3, usable[t].pos) - d3) <= threshold) ++m;
    if (m <= 2) {
        trial.inliers = m;
        trial.normal[0] = n3.x;
        trial.normal[1] = n3.y;
        trial.normal[2] = n3.z;
        trial.offset = d3;
        trial.residual = kNoResidual;
        trial.score = 0;
        return;
    }
    scratch.rows.Resize(m + 1, 4);
    scratch.rhs.Resize(m + 1, 1);
    scratch.solution.Resize(4, 1);
    int row = 0;
    for (int t = 0; t < nTrial; ++t) {
        const Vector& p = usable[t].pos;
        // This must stay the same test that counted m: the matrix has room for exactly m point
        // rows before the pinning row.
        if (std::fabs(vecops::Dot(n3, p) - d3) > threshold) continue;
        double* r = scratch.rows.data + 4 * row;
        r[0] = p.x;
        r[1] = p.y;
        r[2] = p.z;
        r[3] = -1;
        scratch.rhs.data[row++] = 0;
    }
    // The zero vector satisfies each point row n·p − d = 0. This row rules it out by asking for 1
    // in the largest component of n3: (0.1, 0.2, 0.97) gives (0, 0, 1, 0) = 1. The resulting scale
    // is divided out below.
    double* last = scratch.rows.data + 4 * m;
    for (int c = 0; c < 4; ++c) last[c] = c == LargestAxis(n3) ? 1 : 0;
    scratch.rhs.data[m] = 1;
    if (scratch.rows.Axb(scratch.solution, scratch.rhs, kRelativeTolerance, nullptr) < 0) return;
    const double* x = scratch.solution.data;
    const double len = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
    if (len == 0) return;
    const Vector n = {x[0] / len, x[1] / len, x[2] / len};
    const double d = x[3] / len;

    int count = 0, below = 0;
    double sum = 0;
    for (int t = 0; t < nTrial; ++t) {
        const double r = vecops::Dot(n, usable[t].pos) - d;
        if (std::fabs(r) <= threshold) {
            ++count;
            sum += r * r;
        } else if (r < 0) {
            ++below;
        }
    }
    trial.inliers = count;
    trial.normal[0] = n.x;
    trial.normal[1] = n.y;
    trial.normal[2] = n.z;
    trial.offset = d;
    // Three points fix a plane, so 7 inliers with sum 0.04 give sqrt(0.04 / 4) = 0.1.
    trial.residual = count > 3 ? std::sqrt(sum / (count - 3)) : 0;
    // With nTrial 20, below 3, count 12 and penalty 0.5, the score is 12 − min(6, 3) = 9.
    const int minority = below <= nTrial / 2 ? below : nTrial - below;
    trial.score = count - std::fmin(count * penalty, minority);
}

// The scratch is sized here, on the calling thread, for the most rows a trial can have, so that the
// workers never allocate.
PlaneTrialTask::PlaneTrialTask(Autoplace& place, int threads)
    : place_(place), scratch_(std::make_unique<PlaneScratch[]>(threads)) {
    for (int t = 0; t < threads; ++t) {
        scratch_[t].rows.Resize(place.nTrial + 1, 4);
        scratch_[t].rhs.Resize(place.nTrial + 1, 1);
        scratch_[t].solution.Resize(4, 1);
    }
}

// Each trial is written by the one call that covers its index, and thread selects a scratch no
// other worker uses.
void PlaneTrialTask::Run(int first, int count, int thread) {
    for (int i = first; i < first + count; ++i) place_.PlaneTrial(place_.trials[i], scratch_[thread]);
}
