// Loading a flex into its solver: the curves, the scale, the chain placed along the seed at equal arc
// length, the anchors and the weights.

#include <cmath>

#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/numerics/Spline.h"
#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/scene/Scene.h"
#include "Mave/Main/seeding/FlexAccess.h"
#include "Mave/Main/seeding/FlexSolver.h"
#include "Mave/Main/seeding/FlexSpline.h"
#include "Mave/Main/solver/SceneRelations.h"

namespace {

constexpr int kObjectRoot = 3;
constexpr int kFlexRoot = 11;
constexpr int kCurveRoot = 12;
constexpr int kObjectWorldSize = 5;
constexpr int kCurveFlex = 0;
constexpr int kCurveCamera = 1;
constexpr int kMaxPoints = 100000;  // a damaged count above this is not allocated
constexpr double kWeightPerFrame = 0.025;
constexpr int kArcStepsPerSegment = 12;

enum FlexField : int {
    kSeed = 3,
    kBending = 5,
    kStiffness = 6,
    kEndWeight = 7,
    kStartPoint = 8,
    kStartMode = 9,
    kEndPoint = 10,
    kEndMode = 11,
    kPointCount = 12,
    kHasStart = 14,
    kHasEnd = 15,
};

// The vector starts at zero, which is what the caller gets if the read stores nothing.
Vector ReadVector(const Scene* scene, int flex, int field) {
    Vector v = {0, 0, 0};
    ReadDatum(scene, kFlexRoot, flex, field, &v, sizeof v);
    return v;
}

}  // namespace

// The order matters: point count and scale come before the curves, which read them from this
// solver; the seed comes before the anchors, which may fall back on the chain's ends; and the
// frame total comes before the weights.
void FlexSolver::SetFlex(int index) {
    const Scene* tree = scene.GetScene();
    flex = index;
    n = tree->GetI(kFlexRoot, flex, kPointCount);
    // A chain needs two ends; fewer points leave nothing to fit.
    if (n < 2 || n > kMaxPoints) {
        n = 0;
        return;
    }
    points.assign(n, Vector{0, 0, 0});
    savedPoints = step = second = points;
    totals.assign(n, PointTotals{});
    params.resize(n);
    // Five points get 0, 0.25, 0.5, 0.75 and 1; the check above keeps the divisor at 1 or more.
    for (int j = 0; j < n; ++j) params[j] = static_cast<double>(j) / (n - 1);
    for (auto& band : blocks) band = std::vector<Matrix3x3>(n);
    rhs = std::vector<Matrix3x1>(n);

    // Curves on cameras the scene does not hold are left out.
    std::vector<int> rows;
    double logSizes = 0;
    const int curveRows = tree->GetCount(kCurveRoot);
    for (int r = 0; r < curveRows; ++r) {
        if (tree->GetI(kCurveRoot, r, kCurveFlex) != flex) continue;
        const Pint camera = tree->GetI(kCurveRoot, r, kCurveCamera);
        if (!IsEntity(tree, kObjectRoot, camera)) continue;
        rows.push_back(r);
        logSizes += std::log(tree->GetD(kObjectRoot, camera, kObjectWorldSize));
    }
    // curveCount is still 0 here, which tells the caller to skip this flex.
    if (rows.empty()) return;
    // The geometric mean of the cameras' world sizes, one entry per curve: sizes 10 and 1000 give
    // 100, not 505.
    scale = std::exp(logSizes / static_cast<double>(rows.size()));
    // A world size of zero has a logarithm of minus infinity and a negative one has none, so
    // either would spoil the mean; the solver then works in plain scene units.
    if (!(scale > 0) || !std::isfinite(scale)) scale = 1;
    inverseScale = 1 / scale;
    curveCount = static_cast<int>(rows.size());
    for (int r : rows) {
        curves.push_back(std::make_unique<SolverCurve>(scene, *this, r));
        totalFrames += curves.back()->frameCount;
    }

    ReadSeed();
    SpaceEvenly();
    // A stored anchor is in scene units and has to be divided by scale, while points[0] already
    // is. Without a stored anchor the end is held where the evenly spaced seed put it.
    startTarget = tree->GetI(kFlexRoot, flex, kHasStart)
                      ? vecops::Scale(ReadVector(tree, flex, kStartPoint), inverseScale)
                      : points[0];
    endTarget = tree->GetI(kFlexRoot, flex, kHasEnd)
                    ? vecops::Scale(ReadVector(tree, flex, kEndPoint), inverseScale)
                    : points[n - 1];
    startMode = tree->GetI(kFlexRoot, flex, kStartMode);
    endMode = tree->GetI(kFlexRoot, flex, kEndMode);
    // Weights grow with the number of frames, so the smoothing terms keep pace with the image
    // observations: 200 frames give a factor of 5.
    const double perFrames = kWeightPerFrame * totalFrames;
    bendingWeight = tree->GetD(kFlexRoot, flex, kBending) * perFrames;
    stiffnessWeight = tree->GetD(kFlexRoot, flex, kStiffness) * perFrames;
    endWeight = tree->GetD(kFlexRoot, flex, kEndWeight) * perFrames;
}

// Draws a spline through the scaled seed points and samples it at the n even parameters, so the
// number of seed points need not match n. The closing ReSpline prepares the derivatives that
// SpaceEvenly needs for CurveAt.
void FlexSolver::ReadSeed() {
    const Scene* tree = scene.GetScene();
    Flex3DSpline seed;
    const int count = tree->GetCount(kFlexRoot, flex, kSeed);
    for (int i = 0; i < count; ++i) {
        Vector p = {0, 0, 0};
        ReadElement(tree, kFlexRoot, flex, kSeed, i, &p, sizeof p);
        seed.points.Append(vecops::Scale(p, inverseScale));
    }
    seed.Build();
    for (int j = 0; j < n; ++j) points[j] = seed.At(params[j]);
    ReSpline();
}

// Tabulates the cumulative length of the curve over M short chords, then inverts that table to
// find the parameter at each equal share of the length. The two end points stay where they are.
void FlexSolver::SpaceEvenly() {
    const int M = kArcStepsPerSegment * (n - 1);
    std::vector<double> C(M + 1, 0.0);
    for (int i = 1; i <= M; ++i)
        C[i] = C[i - 1] + vecops::Length(vecops::Sub(CurveAt(static_cast<double>(i) / M),
                                                     CurveAt(static_cast<double>(i - 1) / M)));
    // A seed of no length has nothing to spread.
    if (C[M] == 0) return;
    // New positions go into a copy because CurveAt still reads points; overwriting them here would
    // change the curve while it is being sampled.
    std::vector<Vector> spaced = points;
    // Never reset, since the targets only grow: one pass over the table serves all points.
    int k = 0;
    for (int j = 1; j < n - 1; ++j) {
        // A length of 8 with five points gives targets 2, 4 and 6.
        const double target = j * (C[M] / (n - 1));
        while (k < M - 1 && C[k + 1] < target) ++k;
        const double span = C[k + 1] - C[k];
        const double within = span != 0 ? (target - C[k]) / span : 0;
        // With M = 48, k = 10 and within = 0.5 the curve is sampled at 10.5 / 48 = 0.21875.
        spaced[j] = CurveAt((k + within) / M);
    }
    points = spaced;
    ReSpline();
}

// Splines each coordinate separately over the shared parameters. It must run after every change to
// points and before the next CurveAt, which combines points with these derivatives.
void FlexSolver::ReSpline() {
    std::vector<double> values(n), derivs(n);
    for (int c = 0; c < 3; ++c) {
        for (int j = 0; j < n; ++j) values[j] = vecops::At(points[j], c);
        spline(params.data(), values.data(), n, derivs.data());
        for (int j = 0; j < n; ++j) vecops::At(second[j], c) = derivs[j];
    }
}

Vector FlexSolver::CurveAt(double u) { return splintVec(params.data(), points.data(), second.data(), n, u); }
