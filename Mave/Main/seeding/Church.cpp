/*
 * Finds the camera pose of a single frame by solving from many start centres and refining what
 * comes out. The constructor gathers the observations, Prepare must then succeed before Search
 * fills solutions, and Select reads them last. EvalSanctuaryTask carries each start through the
 * focal list with Chart, and PolishSacredTask improves the merged results with Polish. Entries of
 * imagePoints, worldPoints and weights at one index belong together, so every reordering moves all
 * three. Poses stay in the normalised world frame, with worldCentroid and radius holding its shift
 * and scale.
 */
#include "Mave/Main/seeding/Church.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/seeding/BuildFrameLens.h"
#include "Mave/Main/seeding/IncrementalTurn.h"
#include "Mave/Main/seeding/Inverse3.h"
#include "Mave/Main/seeding/PointSpan.h"
#include "Mave/Main/seeding/PolishCache.h"
#include "Mave/Main/seeding/TrackerWeight.h"
#include "Mave/Main/solver/Crank.h"

namespace {

constexpr double kDegree = M_PI / 180;
constexpr int kFocalCandidates = 32;
constexpr double kHalfAngleStep = 40.0 / 31;  // degrees between focal candidates, from 5 degrees up

// Half the view angle runs from 5 degrees at k = 0 (focal length 11.43) to 45 degrees at k = 31
// (focal length 1).
double CandidateFocal(int k) { return 1 / std::tan((5 + k * kHalfAngleStep) * kDegree); }

Vector RayOf(const QvPoint& p, double f) { return vecops::Normalized({p.x / f, -p.y / f, -1}); }

Vector Rotate(const double* r, const Vector& v) {
    return {r[0] * v.x + r[1] * v.y + r[2] * v.z, r[3] * v.x + r[4] * v.y + r[5] * v.z,
            r[6] * v.x + r[7] * v.y + r[8] * v.z};
}

// R ← Rx(a)·Ry(b)·Rz(c)·R on a row-major array.
void TurnLeft(double* r, double a, double b, double c) {
    Rot3 R;
    std::memcpy(R.m, r, sizeof R.m);
    R = IncrementalTurn(a, b, c) * R;
    std::memcpy(r, R.m, sizeof R.m);
}

double Cross2(const QvPoint& a, const QvPoint& b) { return a.x * b.y - a.y * b.x; }
QvPoint Minus(const QvPoint& a, const QvPoint& b) { return {a.x - b.x, a.y - b.y}; }

}  // namespace

Church::Church(Crank* run, int obj, int frame, int focalUnknown) : crank(run), solveFocal(focalUnknown) {
    const ObjTrace& o = *run->objects[obj];
    const LensTrace& lens = *o.lens;
    aspect = lens.aspect;
    inverseAspect = 1 / aspect;
    const double known = lens.focalScale * lens.focal[frame];
    if (!solveFocal) {
        // A start far out reaches the three-point solutions of a wide view only when it is carried in from
        // a long focal length, as in the search: the candidates longer than the known focal length lead up
        // to it, in the searched range's steps.
        const double knownHalfAngle = std::atan(1 / known) / kDegree;
        // Candidates stop at least half a step short of the known angle. A focal length of 2 has a
        // half angle of 26.57 degrees, so k runs from 0 to 16, ending at 25.65 degrees, and the
        // known value follows.
        for (int k = 0; 5 + (k + 0.5) * kHalfAngleStep <= knownHalfAngle; ++k) {
            focals.push_back(CandidateFocal(k));
            focalEnds.push_back(0);
        }
        focals.push_back(known);
        focalEnds.push_back(0);
    } else {
        for (int k = 0; k < kFocalCandidates; ++k) {
            focals.push_back(CandidateFocal(k));
            // Marks both ends of the searched range, so that Select can refuse a solution that may
            // belong to a focal length beyond it.
            focalEnds.push_back(k == 0 || k == kFocalCandidates - 1);
        }
    }
    const SolverLensEngine engine = BuildFrameLens(lens, frame);
    const double removeFocal = solveFocal ? 1 : known;
    for (const auto& p : o.points) {
        const PtTrace& t = *p;
        // The frame test stands before the weight test, so a tracker is not asked for a frame past
        // its length.
        if (!t.active || t.wantFar || frame >= t.nFrames || !UsableWeight(t.Weight(frame))) continue;
        const QvPoint q = Undistort(engine, {t.U(frame), t.V(frame)}, removeFocal);
        imagePoints.push_back({q.x, q.y * inverseAspect});
        worldPoints.push_back(t.cur);
        weights.push_back(t.Weight(frame));
    }
}

// Rotating instead of swapping keeps the other entries in order: moving entry 4 to 1 gives 0, 4,
// 1, 2, 3. Entries before to are untouched, so Prepare can fill slots 0, 1 and 2 in turn without
// losing an earlier choice.
void Church::BringTo(int from, int to) {
    if (to >= from) return;
    std::rotate(imagePoints.begin() + to, imagePoints.begin() + from, imagePoints.begin() + from + 1);
    std::rotate(worldPoints.begin() + to, worldPoints.begin() + from, worldPoints.begin() + from + 1);
    std::rotate(weights.begin() + to, weights.begin() + from, weights.begin() + from + 1);
}

bool Church::Prepare() {
    const int n = static_cast<int>(imagePoints.size());
    if (n < 3 || !SpansAPlane(worldPoints)) return false;
    imageCentroid = {0, 0};
    worldCentroid = {0, 0, 0};
    for (int i = 0; i < n; ++i) {
        imageCentroid = {imageCentroid.x + imagePoints[i].x / n, imageCentroid.y + imagePoints[i].y / n};
        worldCentroid = worldCentroid + (1.0 / n) * worldPoints[i];
    }
    radius = 0;
    for (auto& w : worldPoints) {
        w = w - worldCentroid;
        radius = std::max(radius, vecops::Length(w));
    }
    // Points all at one place have no scale (and no pose).
    if (radius == 0 || !std::isfinite(radius)) return false;
    // The farthest world point now lies at distance 1, which gives the start radius and the step
    // and distance tolerances a common scale.
    for (auto& w : worldPoints) w = (1 / radius) * w;

    // The first base point is the image point farthest from the centroid, the earliest one on
    // ties.
    const QvPoint g = imageCentroid;
    int best = 0;
    double bestValue = 0;
    for (int i = 0; i < n; ++i) {
        const double d = std::hypot(imagePoints[i].x - g.x, imagePoints[i].y - g.y);
        if (d > bestValue) bestValue = d, best = i;
    }
    if (bestValue == 0) return false;
    BringTo(best, 0);
    const QvPoint p0 = imagePoints[0];
    // The second base point reaches farthest from the centroid in a direction 60 degrees off the
    // line from the first point to it, as a corner of an equilateral triangle would. With p0 at
    // (−1, 0) and the centroid at the origin, that direction is (0.5, 0.866).
    const double theta = std::atan2(g.y - p0.y, g.x - p0.x) + 60 * kDegree;
    best = 1;
    bestValue = -HUGE_VAL;
    for (int i = 1; i < n; ++i) {
        const QvPoint d = Minus(imagePoints[i], g);
        const double v = d.x * std::cos(theta) + d.y * std::sin(theta);
        if (v > bestValue) bestValue = v, best = i;
    }
    BringTo(best, 1);
    best = 2;
    bestValue = 0;
    for (int i = 2; i < n; ++i) {
        // This cross product grows with the distance from the line through p0 and the centroid, so
        // the third base point is the one farthest from that line.
        const double v = std::fabs(Cross2(Minus(imagePoints[i], p0), Minus(g, p0)));
        if (v > bestValue) bestValue = v, best = i;
    }
    BringTo(best, 2);
    // Twice the signed area of the base triangle. Swapping points 1 and 2 flips its sign, so later
    // steps see a positive turn.
    const double turn = Cross2(Minus(imagePoints[1], p0), Minus(imagePoints[2], p0));
    if (turn == 0) return false;
    if (turn < 0) {
        std::swap(imagePoints[1], imagePoints[2]);
        std::swap(worldPoints[1], worldPoints[2]);
        std::swap(weights[1], weights[2]);
    }

    // The spiral covers a hemisphere and its mirror: a camera may look at a flat set from either side.
    starts.clear();
    for (double e = 0, a = 0; e < M_PI / 2;) {
        Pew start;
        const Vector c = 6 * Vector{std::cos(e) * std::cos(a), std::cos(e) * std::sin(a), std::sin(e)};
        start.centre[0] = c.x, start.centre[1] = c.y, start.centre[2] = c.z;
        starts.push_back(start);
        for (double& x : start.centre) x = -x;
        starts.push_back(start);
        const double ce = std::cos(e);
        // Dividing by cos e shortens the circle's angular steps near the equator and lengthens
        // them towards the pole, so neighbours stay about 15 degrees of arc apart. Each full turn
        // climbs 15 degrees. The loop condition keeps e below 90 degrees, hence the divisor above
        // zero.
        e += (M_PI / 12) / (24 * ce);
        a += 2 * M_PI / (24 * ce);
    }
    return true;
}

// Newton's method looks for the centre from which the three base points are seen under the same
// mutual angles as their image rays; the rotation then follows from matching directions to rays.
// The caller's centre is the starting guess, so the solution reached depends on it.
int Church::Chart(Pew& pew) const {
    const Vector r[3] = {RayOf(imagePoints[0], pew.focal), RayOf(imagePoints[1], pew.focal),
                         RayOf(imagePoints[2], pew.focal)};
    const double target[3] = {vecops::Dot(r[1], r[2]), vecops::Dot(r[0], r[1]), vecops::Dot(r[0], r[2])};
    // The pairs must keep the order of target, since f[k] compares entry k of both.
    static constexpr int kPairs[3][2] = {{1, 2}, {0, 1}, {0, 2}};
    Vector C{pew.centre[0], pew.centre[1], pew.centre[2]};
    Vector u[3];
    int converged = -1;
    for (int it = 0; it < 16 && converged < 0; ++it) {
        double length[3];
        for (int i = 0; i < 3; ++i) {
            const Vector d = worldPoints[i] - C;
            length[i] = vecops::Length(d);
            u[i] = length[i] != 0 ? (1 / length[i]) * d : d;
        }
        // d(ui·uj)/dC = −(I − ui uiᵀ)·uj/Li − (I − uj ujᵀ)·ui/Lj.
        double J[9], f[3];
        for (int k = 0; k < 3; ++k) {
            const int i = kPairs[k][0], j = kPairs[k][1];
            const double c = vecops::Dot(u[i], u[j]);
            const Vector g = -((1 / length[i]) * (u[j] - c * u[i]) + (1 / length[j]) * (u[i] - c * u[j]));
            J[3 * k] = g.x, J[3 * k + 1] = g.y, J[3 * k + 2] = g.z;
            f[k] = target[k] - c;
        }
        const double det = Det3(J);
        // A centre that lands on a base point has length 0, which makes the Jacobian non-finite;
        // this test then ends the solve as failed.
        if (det == 0 || !std::isfinite(det)) break;
        // Cramer's rule.
        double step[3];
        for (int col = 0; col < 3; ++col) {
            double m[9];
            std::copy(J, J + 9, m);
            for (int k = 0; k < 3; ++k) m[3 * k + col] = f[k];
            step[col] = Det3(m) / det;
        }
        C = C + Vector{step[0], step[1], step[2]};
        if (std::sqrt(step[0] * step[0] + step[1] * step[1] + step[2] * step[2]) < 1e-9) converged = it;
    }
    // The centre is written back even after failure, so the next focal candidate continues from
    // where this one stopped.
    pew.centre[0] = C.x, pew.centre[1] = C.y, pew.centre[2] = C.z;
    if (converged < 0) {
        pew.convergedAt = -1;
        return 0;
    }
    // The directions are taken again because those in u date from before the last step.
    for (int i = 0; i < 3; ++i) u[i] = vecops::Normalized(worldPoints[i] - C);
    // R = (U·V⁻¹)ᵀ with the rays and unit directions as columns.
    const double V[9] = {r[0].x, r[1].x, r[2].x, r[0].y, r[1].y, r[2].y, r[0].z, r[1].z, r[2].z};
    const double U[9] = {u[0].x, u[1].x, u[2].x, u[0].y, u[1].y, u[2].y, u[0].z, u[1].z, u[2].z};
    double Vi[9];
    if (!Invert3(V, Vi)) {
        pew.convergedAt = -1;
        return 0;
    }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            pew.rotation[3 * j + i] = U[3 * i] * Vi[j] + U[3 * i + 1] * Vi[3 + j] + U[3 * i + 2] * Vi[6 + j];
    // Equal angles also admit a mirror image, whose determinant is negative. The return value
    // reports that rejection; convergedAt keeps its earlier value.
    if (Det3(pew.rotation) <= 0) return 0;
    pew.convergedAt = converged;
    return 1;
}

// Weights enter squared, matching the rows that Polish multiplies by w. Errors 0.1 and 0.2 with
// weights 1 and 2 give sqrt((0.01 + 0.16) / 5) = 0.184. A zero weight total yields 0.
double Church::RMSErr(const Pew& pew) const {
    const Vector C{pew.centre[0], pew.centre[1], pew.centre[2]};
    double sum = 0, total = 0;
    for (size_t i = 0; i < imagePoints.size(); ++i) {
        const Vector c = Rotate(pew.rotation, worldPoints[i] - C);
        const double x = pew.focal * c.x / -c.z, y = -pew.focal * c.y / -c.z, w2 = weights[i] * weights[i];
        sum += w2 * ((imagePoints[i].x - x) * (imagePoints[i].x - x) +
                     (imagePoints[i].y - y) * (imagePoints[i].y - y));
        total += w2;
    }
    return total > 0 ? std::sqrt(sum / total) : 0;
}

// Each round linearises the projection around the current pose, solves for a correction and
// applies it multiplied by scale. A round that raises the error is undone and retried with a
// smaller scale; a good one doubles the scale up to 1. After two rejections 1 has become 0.09, and
// later successes bring 0.18, 0.36, 0.72 and 1.
void Church::Polish(Pew& pew, int withFocal) const {
    const int n = static_cast<int>(imagePoints.size()), unknowns = withFocal ? 7 : 6, rows = 2 * n;
    PolishCache cache;
    cache.system.Resize(rows, unknowns);
    cache.rhs.Resize(rows, 1);
    cache.solution.Resize(unknowns, 1);
    Pew best = pew;
    double previous = RMSErr(pew), scale = 1;
    for (int iteration = 0; iteration < 1000; ++iteration) {
        double* J = cache.system.data;
        double* r = cache.rhs.data;
        const Vector C{pew.centre[0], pew.centre[1], pew.centre[2]};
        const double f = pew.focal;
        for (int i = 0; i < n; ++i) {
            const Vector c = Rotate(pew.rotation, worldPoints[i] - C);
            const double x = f * c.x / -c.z, y = f * c.y / c.z, w = weights[i];
            // d(x, y)/dc, then dc/dθ = −[c]× and dc/dC = −R.
            const Vector dx{-f / c.z, 0, f * c.x / (c.z * c.z)}, dy{0, f / c.z, -f * c.y / (c.z * c.z)};
            double* rowX = J + 2 * i * unknowns;
            double* rowY = rowX + unknowns;
            const Vector axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
            // Columns 0 to 2 hold the rotation, 3 to 5 the centre and 6 the focal length; the
            // update below reads the solution in that order.
            for (int k = 0; k < 3; ++k) {
                const Vector dc = vecops::Cross(axes[k], c);
                rowX[k] = w * vecops::Dot(dx, dc);
                rowY[k] = w * vecops::Dot(dy, dc);
                const Vector column{-pew.rotation[k], -pew.rotation[3 + k], -pew.rotation[6 + k]};
                rowX[3 + k] = w * vecops::Dot(dx, column);
                rowY[3 + k] = w * vecops::Dot(dy, column);
            }
            if (withFocal) {
                rowX[6] = w * x / f;
                rowY[6] = w * y / f;
            }
            r[2 * i] = w * (imagePoints[i].x - x);
            r[2 * i + 1] = w * (imagePoints[i].y - y);
        }
        // Three points give 6 rows, enough for the pose but not for a focal length as well.
        // Without a step the error stays equal, and the test for lack of progress ends the loop at
        // iteration 20.
        if (rows >= unknowns && cache.system.Axb(cache.solution, cache.rhs, -1e-6, nullptr) >= 0) {
            double* d = cache.solution.data;
            double largest = 0;
            for (int k = 0; k < unknowns; ++k) {
                d[k] *= scale;
                largest = std::max(largest, std::fabs(d[k]));
            }
            for (int k = 0; k < 3; ++k) pew.centre[k] += d[3 + k];
            TurnLeft(pew.rotation, d[0], d[1], d[2]);
            if (withFocal) pew.focal += d[6];
            if (largest < 1e-6) break;
        }
        const double error = RMSErr(pew);
        if (error > previous) {
            scale *= 0.3;
            if (scale < 1e-5) break;
            pew = best;
            continue;
        }
        scale = std::min(1.0, 2 * scale);
        best = pew;
        if (iteration >= 20 && previous - error <= 1e-8 * previous) break;
        previous = error;
    }
    // Measured again because the exit on a tiny step leaves before the error of the moved pose is
    // known.
    pew.error = RMSErr(pew);
}

// Rotations need no comparison, as Chart derives them from the centre and focal length. The
// squared limit means a distance of 1e-7, and the record already in the list wins.
void Church::AddDistinct(std::vector<Pew>& list, const Pew& pew) {
    for (const Pew& held : list) {
        double d2 = 0;
        for (int k = 0; k < 3; ++k) d2 += (held.centre[k] - pew.centre[k]) * (held.centre[k] - pew.centre[k]);
        if (std::fabs(held.focal - pew.focal) < 0.001 && d2 <= 1e-14) return;
    }
    list.push_back(pew);
}

void Church::Search() {
    const int threads = std::max(ParallelServer::numThreads(), 1);
    // Rounds up to about four chunks per thread, never below one item: 180 starts on 8 threads
    // give chunks of 6.
    auto chunk = [&](int count) { return std::max(1, (count + 4 * threads - 1) / (4 * threads)); };
    EvalSanctuaryTask evaluate(*this, threads);
    RunParallelTask(&evaluate, 0, static_cast<int>(starts.size()), chunk(static_cast<int>(starts.size())));
    // Merged in the order of their starts and candidates, so that which of two duplicates stays does not
    // depend on which thread found it.
    std::vector<Pew> found;
    for (const auto& list : evaluate.lists) found.insert(found.end(), list.begin(), list.end());
    std::sort(found.begin(), found.end(), [](const Pew& a, const Pew& b) {
        return a.startIndex != b.startIndex ? a.startIndex < b.startIndex : a.candidate < b.candidate;
    });
    solutions.clear();
    // Each thread removed duplicates only within its own list, so those found by different threads
    // are dropped here.
    for (const Pew& pew : found) AddDistinct(solutions, pew);
    PolishSacredTask refine(*this);
    RunParallelTask(&refine, 0, static_cast<int>(solutions.size()),
                    chunk(static_cast<int>(solutions.size())));
}

// Keeps the best solution of each start, then the best among starts. A start whose best lies at an
// end of the focal range drops out entirely: error 0.010 at the end and 0.012 inside contributes
// nothing. The errors must already come from Polish.
bool Church::Select(Pew& chosen) {
    if (solutions.empty()) return false;
    // Brings solutions of one start next to each other, which the grouping below relies on. Pew
    // holds only plain values, so qsort may move it as bytes.
    std::qsort(solutions.data(), solutions.size(), sizeof(Pew), SortByDirIDScl);
    bool found = false;
    for (size_t g = 0; g < solutions.size();) {
        size_t end = g, best = g;
        for (; end < solutions.size() && solutions[end].startIndex == solutions[g].startIndex; ++end)
            if (solutions[end].error < solutions[best].error) best = end;
        if (!solutions[best].focalEnd && (!found || solutions[best].error < chosen.error)) {
            chosen = solutions[best];
            found = true;
        }
        g = end;
    }
    return found;
}

int SortByDirIDScl(const void* a, const void* b) {
    const Pew& p = *static_cast<const Pew*>(a);
    const Pew& q = *static_cast<const Pew*>(b);
    if (p.startIndex != q.startIndex) return p.startIndex < q.startIndex ? -1 : 1;
    if (p.focal != q.focal) return p.focal > q.focal ? -1 : 1;
    // With a known focal length all solutions share it, and the candidate index alone settles the
    // order within a start.
    if (p.candidate != q.candidate) return p.candidate < q.candidate ? -1 : 1;
    return 0;
}

void EvalSanctuaryTask::Run(int first, int count, int thread) {
    std::vector<Pew>& list = lists[thread];
    for (int s = first; s < first + count; ++s) {
        // A copy, since the starts are shared by all threads. It lives across the whole focal
        // loop, so each solve begins at the centre the previous one left.
        Pew pew = church_.starts[s];
        pew.startIndex = s;
        for (size_t k = 0; k < church_.focals.size(); ++k) {
            pew.focal = church_.focals[k];
            pew.focalEnd = church_.focalEnds[k];
            // Only a solve that converged here with a proper rotation is a solution: a mirrored pose can
            // fit planar points exactly.
            if (!church_.Chart(pew) || pew.convergedAt <= 0) continue;
            // With the focal length known, every solve on the way to it starts a refinement at it.
            Pew solution = pew;
            solution.candidate = static_cast<int>(k);
            // The centre and rotation still belong to the candidate's focal length here; Polish
            // later fits them to the known one.
            if (!church_.solveFocal) solution.focal = church_.focals.back();
            Church::AddDistinct(list, solution);
        }
    }
}

void PolishSacredTask::Run(int first, int count, int /*thread*/) {
    // The focal length stays fixed even when it is being searched, so a result always carries a
    // value from the focal list.
    for (int i = first; i < first + count; ++i) church_.Polish(church_.solutions[i], 0);
}
