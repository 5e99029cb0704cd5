// The flex fit: a damped Gauss-Newton iteration whose evaluations build, point by point, image
// observation, anchor, stiffness and bending terms into the block-banded normal equations.

#include <algorithm>
#include <cmath>

#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/scene/Scene.h"
#include "Mave/Main/seeding/FlexAccess.h"
#include "Mave/Main/seeding/FlexSolver.h"

using namespace vecops;

namespace {

constexpr int kFlexRoot = 11;
constexpr int kFlexError = 13;
// The first evaluation is accepted only if its error is no larger than this; otherwise Run returns
// false. NearestSample also starts its search from this value.
constexpr double kStartError = 1e10;
constexpr double kFirstStepSize = 0.1;
// Starting from 0.1, the 17th rejection in a row passes this limit, since 0.1 / 2^17 is about
// 7.6e-7.
constexpr double kSmallestStep = 1e-6;
constexpr double kGrowth = 1.4;
// Five accepted steps are counted and the sixth enlarges the step, so climbing from 0.1 to the cap
// of 1 takes seven enlargements by 1.4.
constexpr int kGrowAfter = 5;
constexpr int kMaxIterations = 100;
constexpr double kWindowMargin = 0.005;
// A squared distance: 0.015 squared.
constexpr double kMatchDistance2 = 0.000225;
// The distance given to a segment without a foot. Two such segments tie, and CurveFoot resolves a
// tie to the sample itself.
constexpr double kNoFoot = 100;
constexpr double kFarFoot = 10;

// block += c·a·bᵀ.
void AddOuter(Matrix3x3& block, const Vector& a, const Vector& b, double c) {
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) block.store[3 * r + k] += c * At(a, r) * At(b, k);
}

void AddTo(Matrix3x1& v, const Vector& a, double c) {
    for (int r = 0; r < 3; ++r) v.store[r] += c * At(a, r);
}

double Distance2(const QvPoint& a, const QvPoint& b) {
    return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y);
}

// The foot of p on segment ab with its distance; false for a segment of no length or a foot outside it.
bool Foot(const QvPoint& p, const QvPoint& a, const QvPoint& b, QvPoint& foot, double& distance) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double length2 = dx * dx + dy * dy;
    if (length2 == 0) return false;
    // The fraction of the way from a to b. For a = (0,0), b = (2,0), p = (0.5,1) it is 1/4, which
    // puts the foot at (0.5,0) and the distance at 1.
    const double s = ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2;
    if (s < 0 || s > 1) return false;
    foot = {a.x + s * dx, a.y + s * dy};
    distance = std::sqrt(Distance2(p, foot));
    return true;
}

// The nearest sample to p, searched around the last match (or everywhere without one); updates the
// match.
int NearestSample(const FlexSamples& samples, const QvPoint& p, FlexMatch& match) {
    const int m = static_cast<int>(samples.points.size());
    int lo = 0, hi = m - 1;
    if (match.sample >= 0) {
        // The window spans, along the curve on each side, the distance p has moved since the match
        // plus a margin. A move of 0.01 gives a reach of 0.015; with segments 0.004 long that
        // takes in four samples each way.
        const double reach = std::sqrt(Distance2(p, match.at)) + kWindowMargin;
        lo = hi = match.sample;
        for (double sum = 0; sum < reach && lo > 0;) sum += samples.segmentLengths[--lo];
        for (double sum = 0; sum < reach && hi < m - 1;) sum += samples.segmentLengths[hi++];
    }
    int k = lo;
    double best = kStartError;
    for (int i = lo; i <= hi; ++i) {
        const double d = Distance2(p, samples.points[i]);
        if (d < best) {
            best = d;
            k = i;
        }
    }
    auto nearer = [&](int a, int b) {
        return Distance2(p, samples.points[a]) < Distance2(p, samples.points[b]);
    };
    // A minimum on the window's edge may continue outside it, so the search walks on for as long
    // as the next sample is nearer.
    if (k == lo)
        while (k > 0 && nearer(k - 1, k)) --k;
    if (k == hi)
        while (k < m - 1 && nearer(k + 1, k)) ++k;
    // The match records p itself, not the sample, because the next reach is measured from there. A
    // point 0.015 or more from the curve drops its match, so its next search covers the whole
    // curve.
    if (Distance2(p, samples.points[k]) < kMatchDistance2)
        match = {k, p};
    else
        match.sample = -1;
    return k;
}

// The foot point of p on the sampled curve next to sample k; false when the curve gives none.
bool CurveFoot(const FlexSamples& samples, int k, const QvPoint& p, QvPoint& foot) {
    const int m = static_cast<int>(samples.points.size());
    const std::vector<QvPoint>& S = samples.points;
    double distance;
    // An end sample has one segment only. A point beyond the curve's end has no foot on it, and
    // the observation is dropped.
    if (k == 0 || k == m - 1) {
        const int a = k == 0 ? 0 : m - 2;
        return Foot(p, S[a], S[a + 1], foot, distance) && distance < kFarFoot;
    }
    QvPoint q1, q2;
    double d1 = kNoFoot, d2 = kNoFoot;
    if (!Foot(p, S[k - 1], S[k], q1, d1)) d1 = kNoFoot;
    if (!Foot(p, S[k], S[k + 1], q2, d2)) d2 = kNoFoot;
    // At a corner p can lie outside both segments; both distances are then kNoFoot and the sample
    // serves as the foot.
    foot = d1 < d2 ? q1 : d2 < d1 ? q2 : S[k];
    return true;
}

}  // namespace

Vector FlexSolver::Direction(int j) const {
    // The ends take their one segment and inner points the chord between their neighbours, so at
    // least two points are needed.
    const Vector d = j == 0       ? Sub(points[1], points[0])
                     : j == n - 1 ? Sub(points[n - 1], points[n - 2])
                                  : Sub(points[j + 1], points[j - 1]);
    return Normalized(d);
}

// Each usable frame that sees the point adds one equation, which pulls it towards the sight line
// through its foot on the drawn curve. The matches persist between evaluations and speed up the
// next search.
void FlexSolver::AddObservations(int j, const Vector& T) {
    const Vector& P = points[j];
    PointTotals& sum = totals[j];
    for (auto& curve : curves)
        for (int i = 0; i < curve->frameCount; ++i) {
            if (!curve->usable[i]) continue;
            const Transform& M = curve->projections[i];
            const Vector p = Add(MapNoTrans(P, M), {M.t[0], M.t[1], M.t[2]});
            // A point in the camera plane has no image position either.
            if (p.z <= 0) continue;
            const double u = p.x / p.z, v = p.y / p.z;
            if (std::fabs(u) > 1 || std::fabs(v) > 1) continue;
            const QvPoint seen = {u, v * curve->inverseAspect};
            const Transform& pose = curve->cameraPoses[i];
            const Vector C = {pose.t[0], pose.t[1], pose.t[2]};
            const Vector D = Sub(P, C);
            const double d = Length(D);
            if (d == 0) continue;

            const FlexSamples& samples = *curve->samples[i];
            const int k = NearestSample(samples, seen, curve->matches[j][i]);
            QvPoint Q;
            if (!CurveFoot(samples, k, seen, Q)) continue;
            // Counted before the ray test below, so an observation can enter the image error
            // without adding an equation.
            sum.imageEnergy += Distance2(seen, Q);
            ++sum.observations;

            const double f = curve->focal[i];
            const Vector g = MapNoTrans(Normalized({Q.x / f, -Q.y / f, -1}), pose);
            const Vector unitD = Scale(D, 1 / d);
            // Perpendicular to both the sight line and the curve, so depth and sliding along the
            // curve are left free by this view.
            const Vector N = Normalized(Cross(unitD, T));
            const double along = Dot(unitD, g);
            // A ray through the foot that does not head away from the camera towards the point pulls
            // nowhere.
            if (!(along > 0)) continue;
            // Scaled so that X is as deep along the sight line as P: with d = 10 and along = 0.8
            // the ray runs 12.5 units. X − P is then purely sideways.
            const Vector X = Add(C, Scale(g, d / along));
            const double r = Dot(N, Sub(X, P));
            AddOuter(blocks[2][j], N, N, 1);
            AddTo(rhs[j], N, r);
            sum.energy += r * r;
            ++sum.rows;
        }
}

void FlexSolver::AddAnchor(int j, const Vector& target, int mode, const Vector& T) {
    // The weight applies to the residual, so it enters the equations and the energy squared.
    const double w = endWeight * endWeight;
    const Vector offset = Sub(target, points[j]);
    PointTotals& sum = totals[j];
    if (mode == 0) {
        // Entries 0, 4 and 8 are the diagonal of the row-major block: mode 0 holds the point in
        // all three directions.
        for (int k = 0; k < 3; ++k) blocks[2][j].store[4 * k] += w;
        AddTo(rhs[j], offset, w);
        sum.energy += w * Dot(offset, offset);
        sum.rows += 3;
    } else {
        // In the other modes only the offset along the curve counts, so the point may move freely
        // across it.
        const double r = Dot(T, offset);
        AddOuter(blocks[2][j], T, T, w);
        AddTo(rhs[j], T, w * r);
        sum.energy += w * r * r;
        sum.rows += 1;
    }
}

// Penalises the part of the step that would change the segment's length. It has no right-hand side
// and no energy, so it damps the solve without affecting the error Step compares. Band index is
// column − row + 2: band 1 of row j couples to j − 1, band 3 of row j − 1 to j.
void FlexSolver::AddStiffness(int j) {
    const Vector a = Scale(Normalized(Sub(points[j], points[j - 1])), stiffnessWeight);
    AddOuter(blocks[2][j], a, a, 1);
    AddOuter(blocks[2][j - 1], a, a, 1);
    AddOuter(blocks[1][j], a, a, -1);
    AddOuter(blocks[3][j - 1], a, a, -1);
}

void FlexSolver::AddBending(int j, const Vector& T) {
    // How far the point lies from its neighbours' midpoint. Only the part across the tangent is
    // penalised below, so uneven spacing along the curve costs nothing.
    const Vector mu = Sub(points[j], Scale(Add(points[j - 1], points[j + 1]), 0.5));
    // Taking the axis on which T has the smaller component keeps the cross product from vanishing.
    const Vector axis = std::fabs(T.x) <= std::fabs(T.z) ? Vector{1, 0, 0} : Vector{0, 0, 1};
    const Vector v1 = Normalized(Cross(T, axis));
    const Vector v2 = Cross(T, v1);
    const double c[3] = {-0.5, 1, -0.5};
    for (const Vector& across : {v1, v2}) {
        const Vector a = Scale(across, bendingWeight);
        const double r = Dot(a, mu);
        for (int p = 0; p < 3; ++p) {
            // The row involves three points, so q − p + 2 runs over all five bands, 0 to 4.
            for (int q = 0; q < 3; ++q) AddOuter(blocks[q - p + 2][j - 1 + p], a, a, c[p] * c[q]);
            AddTo(rhs[j - 1 + p], a, -c[p] * r);
        }
        totals[j].energy += r * r;
        totals[j].rows += 1;
    }
}

// Moves the points by the scaled step before measuring, so a caller that rejects the result must
// put them back.
double FlexSolver::Evaluate() {
    for (int j = 0; j < n; ++j) points[j] = Add(points[j], Scale(step[j], stepSize));
    std::fill(totals.begin(), totals.end(), PointTotals{});
    // All blocks are cleared before the loop because stiffness and bending at j also write to the
    // rows of neighbouring points.
    for (auto& band : blocks)
        for (Matrix3x3& b : band) std::fill(std::begin(b.store), std::end(b.store), 0.0);
    for (Matrix3x1& b : rhs) std::fill(std::begin(b.store), std::end(b.store), 0.0);
    for (int j = 0; j < n; ++j) {
        const Vector T = Direction(j);
        AddObservations(j, T);
        if (j == 0) AddAnchor(0, startTarget, startMode, T);
        if (j >= 1) AddStiffness(j);
        if (j >= 1 && j <= n - 2) AddBending(j, T);
        if (j == n - 1) AddAnchor(n - 1, endTarget, endMode, T);
    }
    PointTotals all;
    for (const PointTotals& t : totals) {
        all.energy += t.energy;
        all.rows += t.rows;
        all.imageEnergy += t.imageEnergy;
        all.observations += t.observations;
    }
    fitErrorTrial = all.observations != 0 ? std::sqrt(all.imageEnergy / all.observations) : all.imageEnergy;
    return all.rows != 0 ? std::sqrt(all.energy / all.rows) : all.energy;
}

int FlexSolver::Step() {
    savedPoints = points;
    for (;;) {
        const double e = Evaluate();
        // Equal errors are accepted. The new direction is solved here, while the blocks still
        // describe the accepted points.
        if (e <= bestError) {
            bestError = e;
            fitError = fitErrorTrial;
            SolveSystem();
            if (successCount < kGrowAfter) {
                ++successCount;
            } else {
                successCount = 0;
                stepSize = std::min(stepSize * kGrowth, 1.0);
            }
            return 1;
        }
        // A rejected trial keeps its direction and is repeated from the saved points at half the
        // length; the result is 0 once the length is too small.
        points = savedPoints;
        stepSize /= 2;
        if (stepSize < kSmallestStep) return 0;
        successCount = 0;
    }
}

bool FlexSolver::Run() {
    iteration = 0;
    bestError = kStartError;
    fitError = 0;
    std::fill(step.begin(), step.end(), Vector{0, 0, 0});
    stepSize = 0;
    // With a zero step this only measures the starting points and solves for the first direction,
    // which the loop then needs.
    if (!Step()) return false;
    stepSize = kFirstStepSize;
    successCount = 0;
    iteration = 1;
    // At most 100 further steps. Running out of step length also ends the loop, with the last
    // accepted points in place, and still counts as success.
    while (Step() && iteration++ < kMaxIterations) {
    }
    int width = 0;
    for (const auto& curve : curves) width = std::max(width, curve->width);
    const double hpix = width * fitError;
    scene.GetScene()->Set(DT_DBL, &hpix, sizeof hpix, kFlexRoot, flex, kFlexError);
    return true;
}
