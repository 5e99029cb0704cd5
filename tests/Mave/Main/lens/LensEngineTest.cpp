/*
 * Checks SolverLensEngine against itself, with no outside reference values. One test sends a grid
 * of points through Apply and Remove in both orders and bounds the worst coordinate error. The
 * other compares the Jacobian and coefficient partials from Eval with central differences of
 * Apply. Both run the shared lens cases at two plate aspects, and each combination builds its own
 * engine.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "LensTestLenses.h"
#include "Mave/Main/lens/SolverLensEngine.h"

namespace {

constexpr double kPlates[] = {16.0 / 9.0, 2.39};
// The Newton inverses stop on steps below 1e-8 and converge quadratically; the classic inverse polishes the
// distorted radius to 1e-10.
constexpr double kInverseTolerance = 1e-9;

// Steps of 0.25 are exact in binary, so the 81 points include exact zeros and exact ±1, which
// IsCorner relies on.
std::vector<QvPoint> PlateGrid() {
    std::vector<QvPoint> grid;
    for (int i = 0; i <= 8; ++i)
        for (int j = 0; j <= 8; ++j) grid.push_back({-1 + i * 0.25, -1 + j * 0.25});
    return grid;
}

bool IsCorner(QvPoint p) { return std::fabs(p.x) == 1 && std::fabs(p.y) == 1; }

// Whether the apply direction inverts a polynomial (so evaluation runs its own Newton).
bool EvaluatesByNewton(const SolverLensEngine& engine) {
    const int type = engine.model.type;
    // The last clause needs the fisheye types to stay at the end of the numbering. A fisheye with
    // simple set is excluded.
    return type == kLensStdRadial4 || type == kLensStdAnamorphic6 || type == kLensStdMerged6 ||
           (type >= kLensFisheyeStereographic && !engine.simple);
}

TEST(SolverLensEngine, ApplyAndRemoveInvertEachOtherOverThePlate) {
    for (const LensCase& c : AllLensCases())
        for (double aspect : kPlates) {
            SCOPED_TRACE(testing::Message() << c.name << " aspect " << aspect);
            const SolverLensEngine engine(c.lens, aspect);
            double worst = 0;
            for (QvPoint p : PlateGrid()) {
                // Seeding with -1 makes a flag that is left unwritten fail the check for 1.
                int applied = -1, removed = -1;
                const QvPoint d = engine.Apply(p, 1, &applied);
                const QvPoint back = engine.Remove(d, 1, &removed);
                EXPECT_EQ(applied, 1) << p.x << "," << p.y;
                EXPECT_EQ(removed, 1) << p.x << "," << p.y;
                worst = std::max({worst, std::fabs(back.x - p.x), std::fabs(back.y - p.y)});

                // A corner of the plate has normalised radius 1, where the neutral orthographic
                // lens reaches asin(1) = 90° and the perspective point runs off to infinity.
                if (!c.cornersReachable && IsCorner(p)) continue;
                const QvPoint u = engine.Remove(p, 1, &removed);
                const QvPoint again = engine.Apply(u, 1, &applied);
                EXPECT_EQ(removed, 1) << p.x << "," << p.y;
                EXPECT_EQ(applied, 1) << p.x << "," << p.y;
                worst = std::max({worst, std::fabs(again.x - p.x), std::fabs(again.y - p.y)});
            }
            EXPECT_LT(worst, kInverseTolerance);
        }
}

// Central differences of the apply routine against the evaluate routine's Jacobian and coefficient partials.
TEST(SolverLensEngine, DerivativesAgreeWithCentralDifferences) {
    const QvPoint kPoints[] = {{0.3, -0.2}, {-0.7, 0.55}, {0.95, 0.9}, {0, 0.4}};
    // The truncation error goes with h², about 1e-12, and rounding noise divided by 2h is near
    // 1e-10, so both stay well under the 1e-6 tolerance.
    constexpr double h = 1e-6;
    for (const LensCase& c : AllLensCases()) {
        if (c.lens.type == kLensClassic) continue;
        for (double aspect : kPlates) {
            SCOPED_TRACE(testing::Message() << c.name << " aspect " << aspect);
            const SolverLensEngine engine(c.lens, aspect);
            const int count = AdvLensCoefficientCount(c.lens.type);
            for (QvPoint p : kPoints) {
                SCOPED_TRACE(testing::Message() << "point " << p.x << "," << p.y);
                // P has two rows of count columns, so the y partials start at pData[count], not at
                // a fixed offset.
                double jData[4], pData[2 * kAdvLensCoefficients];
                MStrident<2, 2> J{jData, 2, 2, 2};
                Strident P{pData, 2, count, count};
                QvPoint out;
                const double focal = 1.3;
                engine.Eval(0, p, out, focal, J, P);
                const QvPoint applied = engine.Apply(p, focal, nullptr);
                if (EvaluatesByNewton(engine)) {
                    // The evaluation's Newton drops its last step below 1e-8 (normalised units).
                    EXPECT_NEAR(out.x, applied.x, 3e-8);
                    EXPECT_NEAR(out.y, applied.y, 3e-8);
                } else {
                    EXPECT_EQ(out.x, applied.x);
                    EXPECT_EQ(out.y, applied.y);
                }

                for (int axis = 0; axis < 2; ++axis) {
                    QvPoint up = p, down = p;
                    (axis == 0 ? up.x : up.y) += h;
                    (axis == 0 ? down.x : down.y) -= h;
                    const QvPoint a = engine.Apply(up, focal, nullptr),
                                  b = engine.Apply(down, focal, nullptr);
                    EXPECT_NEAR(J.At(0, axis), (a.x - b.x) / (2 * h), 1e-6) << "J column " << axis;
                    EXPECT_NEAR(J.At(1, axis), (a.y - b.y) / (2 * h), 1e-6) << "J column " << axis;
                }
                for (int k = 0; k < count; ++k) {
                    // A coefficient change needs a new engine, since set-up derives state from the
                    // model: a neutral fisheye, for instance, has simple set until adv[0] moves
                    // off zero.
                    SolverLensModel up = c.lens, down = c.lens;
                    up.adv[k] += h;
                    down.adv[k] -= h;
                    const QvPoint a = SolverLensEngine(up, aspect).Apply(p, focal, nullptr);
                    const QvPoint b = SolverLensEngine(down, aspect).Apply(p, focal, nullptr);
                    // The tolerance grows with the partials: magnitudes of 3 and 4 allow 7e-6,
                    // while a sum below 1 keeps 1e-6.
                    const double scale =
                        1e-6 * std::max(1.0, std::fabs(pData[k]) + std::fabs(pData[count + k]));
                    EXPECT_NEAR(pData[k], (a.x - b.x) / (2 * h), scale) << "coefficient " << k;
                    EXPECT_NEAR(pData[count + k], (a.y - b.y) / (2 * h), scale) << "coefficient " << k;
                }
            }
        }
    }
}

}  // namespace
