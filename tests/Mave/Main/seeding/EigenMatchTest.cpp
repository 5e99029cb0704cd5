/*
 * Checks EigenMatch, which fits a rotation, an optional scale and two centroids that carry one
 * point set onto another. Targets are made from a fixed set with a known similarity, so the fit
 * can be compared with the values that went in. The routine works in place on both sets, which is
 * why each call gets fresh copies from MakeSet and the tests also check what is left in them.
 * Refused input must leave the outputs alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Mave/Main/seeding/EigenMatch.h"

namespace {

// The points span all three axes at unequal distances, so only one rotation fits. Their centroid
// is {0, 0.7, 0.6}, not the origin, so a missing centring step would show.
const std::vector<Vector> kCorners = {{1, 0, 0}, {0, 2, 0}, {0, 0, 3}, {1, 1, -1}, {-2, 0.5, 1}};

Tab<Vector> MakeSet(const std::vector<Vector>& points) {
    Tab<Vector> set;
    for (const Vector& p : points) set.Append(p);
    return set;
}

void ExpectRotation(const Transform& got, const Transform& want) {
    for (int j = 0; j < 3; ++j) {
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(got.r[j][k], want.r[j][k], 1e-12) << j << "," << k;
        // The shift is reported through the two centroids, so the transform itself must have
        // exactly no translation.
        EXPECT_EQ(got.t[j], 0);
    }
}

Transform Rotation(const Vector& angles) {
    Transform r;
    r.fromRotation(angles, 0);
    return r;
}

// to = s·(from·R) + shift, matched with and without a requested scale.
TEST(EigenMatch, RecoversRotationScaleAndCentroids) {
    const struct {
        const char* name;
        Vector angles;
        double s;
        Vector shift;
    } kCases[] = {
        {"identical", {0, 0, 0}, 1, {0, 0, 0}},
        {"quarter turn about z, doubled", {0, 0, M_PI / 2}, 2, {0, 0, 0}},
        {"general", {0.3, -1.1, 2.5}, 0.25, {4, -7, 1.5}},
        {"half turn", {M_PI, 0, 0}, 3, {-1, 2, 0}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const Transform want = Rotation(c.angles);
        std::vector<Vector> moved;
        for (const Vector& p : kCorners) {
            const Vector q = MapNoTrans(p, want);
            moved.push_back({c.s * q.x + c.shift.x, c.s * q.y + c.shift.y, c.s * q.z + c.shift.z});
        }
        for (bool withScale : {true, false}) {
            SCOPED_TRACE(withScale ? "scale" : "rotation only");
            Tab<Vector> from = MakeSet(kCorners), to = MakeSet(moved);
            // Impossible starting values, so an output that was never written is noticed.
            Vector cFrom{9, 9, 9}, cTo{9, 9, 9};
            Transform got{};
            double s = -1;
            // A null scale pointer asks for rotation only; the rotation must be the same either
            // way.
            ASSERT_EQ(EigenMatch(from, to, cFrom, got, withScale ? &s : nullptr, cTo), 1);
            ExpectRotation(got, want);
            if (withScale)
                EXPECT_NEAR(s, c.s, 1e-12);
            else
                EXPECT_EQ(s, -1);
            // The full map is q = fit * (p - cFrom) * R + cTo, with fit 1 when no scale was asked
            // for.
            const double fit = withScale ? s : 1;
            for (size_t i = 0; i < kCorners.size(); ++i) {
                const Vector d = {kCorners[i].x - cFrom.x, kCorners[i].y - cFrom.y, kCorners[i].z - cFrom.z};
                const Vector q = MapNoTrans(d, got);
                // The working copy of from is centred, and scaled only when asked.
                EXPECT_NEAR(from[i].x, fit * d.x, 1e-12);
                EXPECT_NEAR(to[i].z, moved[i].z - cTo.z, 1e-12);
                // Without a scale, a resized target cannot be reached by rotation alone, so only
                // its centring is checked.
                if (!withScale && c.s != 1) continue;
                EXPECT_NEAR(fit * q.x + cTo.x, moved[i].x, 1e-11);
                EXPECT_NEAR(fit * q.y + cTo.y, moved[i].y, 1e-11);
                EXPECT_NEAR(fit * q.z + cTo.z, moved[i].z, 1e-11);
            }
        }
    }
}

TEST(EigenMatch, NoisyPairsGiveTheLeastSquaresFit) {
    const Transform want = Rotation({-0.4, 0.2, 0.9});
    std::vector<Vector> moved;
    const double noise[5] = {1e-3, -2e-3, 0.5e-3, 1.5e-3, -1e-3};
    for (size_t i = 0; i < kCorners.size(); ++i) {
        const Vector q = MapNoTrans(kCorners[i], want);
        // y takes the noise in reverse order, so the errors are no common shift or scale that the
        // fit could absorb. They reach 2e-3, within the 5e-3 allowed below.
        moved.push_back({1.5 * q.x + noise[i], 1.5 * q.y - noise[4 - i], 1.5 * q.z + 3});
    }
    Tab<Vector> from = MakeSet(kCorners), to = MakeSet(moved);
    Vector cFrom, cTo;
    Transform got;
    double s = 0;
    ASSERT_EQ(EigenMatch(from, to, cFrom, got, &s, cTo), 1);
    EXPECT_NEAR(s, 1.5, 5e-3);
    for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(got.r[j][k], want.r[j][k], 5e-3);
}

// Bad input fails without writing any output.
TEST(EigenMatch, RefusesEmptyShortOrDegenerateSets) {
    // A repeated point has no spread about its centroid, so neither a direction nor a scale can be
    // read from it. Its partner set is longer, so the refusal is not about a short second set.
    const struct {
        const char* name;
        std::vector<Vector> from, to;
    } kCases[] = {
        {"empty", {}, {}},
        {"second set shorter", kCorners, {{1, 2, 3}, {4, 5, 6}}},
        {"first set one point repeated", {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, kCorners},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Tab<Vector> from = MakeSet(c.from), to = MakeSet(c.to);
        Vector cFrom{7, 7, 7}, cTo{7, 7, 7};
        Transform got{};
        // Together with s = -1 and the centroids of 7, this marks the outputs, so a partial write
        // before the refusal would show.
        got.t[0] = 5;
        double s = -1;
        EXPECT_EQ(EigenMatch(from, to, cFrom, got, &s, cTo), 0);
        EXPECT_EQ(s, -1);
        EXPECT_EQ(cFrom.x, 7);
        EXPECT_EQ(cTo.z, 7);
        EXPECT_EQ(got.t[0], 5);
    }
}

}  // namespace
