/*
 * Checks how strokes stored with a mesh change the alpha of a texture. AddStroke scales a path
 * given in texels to fractions, appends its points to one shared list and adds a header that says
 * where they begin; Paint then applies the stored strokes to texels in place. ExpectAlpha compares
 * the texture with a model worked out separately: PathDistance gives a texel's distance from the
 * path and Brushed the alpha for it. Strokes and paint pile up, so tests that run several cases
 * refill the texels, drop the old header or paint the last stroke alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "Mave/Main/mesh/FRGBA.h"
#include "Mave/Main/mesh/MeshRecord.h"
#include "MeshScene.h"
#include "tests/Mave/Main/numerics/PoolRuns.h"

namespace {

// A texture of partial edge blocks (129 = 8 * 16 + 1 columns, 97 rows), so stroke points at texel
// (x, y) are (x / 128, y / 96).
constexpr int kWidth = 129;
constexpr int kHeight = 97;
// Halfway, so that both adding and removing alpha show.
constexpr float kStartAlpha = 0.5f;

struct Point {
    double x, y;
};

// The distance from (x, y) to the path through points.
double PathDistance(const std::vector<Point>& path, double x, double y) {
    double best = HUGE_VAL;
    for (size_t i = 0; i < path.size(); ++i) {
        // The last point is paired with itself, which makes a path of one point work; its length
        // of 0 is caught below, where f becomes 0 instead of 0 / 0.
        const Point a = path[i], b = path[std::min(i + 1, path.size() - 1)];
        const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
        const double f = len2 > 0 ? std::clamp(((x - a.x) * dx + (y - a.y) * dy) / len2, 0.0, 1.0) : 0;
        best = std::min(best, std::hypot(x - a.x - f * dx, y - a.y - f * dy));
    }
    return best;
}

class MeshPaint : public ::testing::Test {
  protected:
    MeshPaint() : texels(kWidth * kHeight, FRGBA{0.1f, 0.2f, 0.3f, kStartAlpha}) { m = scene.NewMesh(); }

    // Appends a stroke over texel positions; radius in texels.
    void AddStroke(int kind, float strength, float radiusTexels, float hardness,
                   const std::vector<Point>& path) {
        // Points of earlier strokes stay in the list, even when their header is deleted, so the
        // new header must start at the current count.
        const int first = scene.GetCount(4, m, kMeshStrokePts);
        for (size_t i = 0; i < path.size(); ++i) {
            const double p[2] = {path[i].x / (kWidth - 1), path[i].y / (kHeight - 1)};
            scene.Set(DT_PNT, p, sizeof p, 4, m, kMeshStrokePts, first + static_cast<int>(i));
        }
        MeshStrokeHeader h = {};
        h.strength = strength;
        h.radius = radiusTexels / std::max(kWidth, kHeight);
        h.hardness = hardness;
        h.firstPoint = first;
        h.pointCount = static_cast<int>(path.size());
        h.kind = kind;
        AddHeader(h);
    }
    void AddHeader(const MeshStrokeHeader& h) {
        scene.Set(DT_STROKEHDR, &h, sizeof h, 4, m, kMeshStrokes, scene.GetCount(4, m, kMeshStrokes));
    }
    void Paint(int lastOnly = 0) { scene.Paint(m, texels.data(), kWidth, kHeight, lastOnly); }

    // Every texel's alpha is expected(x, y), its colour untouched.
    void ExpectAlpha(const std::function<float(int, int)>& expected) const {
        int faults = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth && faults < 5; ++x) {
                const FRGBA& t = texels[y * kWidth + x];
                const float want = expected(x, y);
                // Alpha may differ by rounding, but colour is compared exactly because a stroke
                // must not write it. After five faults the loops stop checking.
                if (std::fabs(t.a - want) > 1e-5f || t.r != 0.1f || t.g != 0.2f || t.b != 0.3f) {
                    ADD_FAILURE() << "texel (" << x << ", " << y << "): " << t.r << " " << t.g << " " << t.b
                                  << " " << t.a << ", alpha expected " << want;
                    ++faults;
                }
            }
    }
    // The alpha a brush of radius R leaves at distance d from its path.
    static float Brushed(double d, float strength, double R, double hardness) {
        // Full effect up to hardness, then a straight fall to 0 at R. With d = 8, R = 10, hardness
        // 0.5 and strength 1, t = 0.8 and u = 0.2 / 0.5 = 0.4, so 0.5 becomes 0.5 * 0.6 + 0.4 =
        // 0.7; strength -1 gives 0.5 * 0.6 = 0.3. Hardness 1 does not divide by 0, as t < 1 then
        // takes the first branch.
        const double t = d / R;
        const double u = t <= hardness ? 1 : t < 1 ? (1 - t) / (1 - hardness) : 0;
        const float h = static_cast<float>(strength * u);
        return strength >= 0 ? kStartAlpha * (1 - h) + h : kStartAlpha * (1 + h);
    }
    static double RadiusOf(float radiusTexels) {
        // Goes through float as the stored header does, so the expected radius carries the same
        // rounding.
        return static_cast<float>(radiusTexels / std::max(kWidth, kHeight)) * static_cast<float>(kWidth);
    }

    MeshScene scene;
    Mint m;
    std::vector<FRGBA> texels;
};

TEST_F(MeshPaint, OneSpotPaintsTheBrushProfileAroundIt) {
    const struct {
        float strength;
        float hardness;
    } kCases[] = {{1, 0.5f}, {-1, 0.5f}, {-0.5f, 0}, {0.25f, 0.9f}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << "strength " << c.strength << " hardness " << c.hardness);
        std::fill(texels.begin(), texels.end(), FRGBA{0.1f, 0.2f, 0.3f, kStartAlpha});
        scene.Delete(1, 4, m, kMeshStrokes, 0);
        const std::vector<Point> spot = {{40.3, 30.6}};
        AddStroke(1, c.strength, 10, c.hardness, spot);
        Paint();
        ExpectAlpha([&](int x, int y) {
            return Brushed(PathDistance(spot, x, y), c.strength, RadiusOf(10), c.hardness);
        });
    }
}

TEST_F(MeshPaint, OneSpotMeetsTheProfilesCornerValues) {
    AddStroke(1, 1, 10, 0.5f, {{64, 48}});
    Paint();
    EXPECT_NEAR(texels[48 * kWidth + 69].a, 1, 1e-5);            // 5 texels: full strength
    EXPECT_NEAR(texels[48 * kWidth + 72].a, 0.7, 1e-5);          // 8 texels: h = 0.4
    EXPECT_NEAR(texels[48 * kWidth + 74].a, kStartAlpha, 1e-5);  // 10 texels
    EXPECT_EQ(texels[48 * kWidth + 75].a, kStartAlpha);
}

TEST_F(MeshPaint, PolylinesPaintAlongEveryLeg) {
    // A bend, legs longer than the spacing and a leg crossing the right edge, on one worker pool or none.
    const std::vector<Point> path = {{10.5, 12}, {90, 12}, {90, 80.25}, {140, 60}};
    AddStroke(1, 1, 6, 0.3f, path);
    ForEachPool([&](PoolKind k) {
        SCOPED_TRACE(PoolName(k));
        // Paint adds to what is there: without the refill a texel at h = 0.4 would go from 0.7 to
        // 0.7 * 0.6 + 0.4 = 0.82 on the next pool.
        std::fill(texels.begin(), texels.end(), FRGBA{0.1f, 0.2f, 0.3f, kStartAlpha});
        Paint();
        // The nearest leg alone sets the alpha, so a texel near a bend, reached by two legs, must
        // not be painted twice.
        ExpectAlpha([&](int x, int y) { return Brushed(PathDistance(path, x, y), 1, RadiusOf(6), 0.3); });
    });
}

TEST_F(MeshPaint, SmoothCurvesStartOneSpacingInAndSurviveRepeatedPoints) {
    // Collinear points make the spline a line; 79 texels long at spacing 2, its spots lie every 79 / 40
    // texels from the first point on, the point itself not included.
    AddStroke(0, -1, 10, 0.5f, {{20, 64}, {20, 64}, {60, 64}, {99, 64}});
    Paint();
    const std::vector<Point> painted = {{20 + 79.0 / 40, 64}, {99, 64}};
    // Spots lie 1.975 texels apart, yet the alpha wanted is that of an unbroken segment, not of
    // separate dabs.
    ExpectAlpha([&](int x, int y) { return Brushed(PathDistance(painted, x, y), -1, RadiusOf(10), 0.5); });
}

TEST_F(MeshPaint, SmoothCurvesOfOnePointPaintThatPoint) {
    const std::vector<Point> spot = {{70, 40}};
    AddStroke(0, 1, 8, 0.5f, spot);
    Paint();
    ExpectAlpha([&](int x, int y) { return Brushed(PathDistance(spot, x, y), 1, RadiusOf(8), 0.5); });
}

TEST_F(MeshPaint, ClosedStrokesFillTheirInside) {
    // A square far larger than the brush, and the same path left open.
    const std::vector<Point> square = {{10, 10}, {110, 10}, {110, 85}, {10, 85}, {10, 10}};
    const std::vector<Point> open(square.begin(), square.end() - 1);
    const struct {
        const char* name;
        float strength;
        const std::vector<Point>& path;
        bool filled;
    } kCases[] = {
        {"closed, opaque", 1, square, true},
        {"closed, transparent", -1, square, true},
        {"open", 1, open, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::fill(texels.begin(), texels.end(), FRGBA{0.1f, 0.2f, 0.3f, kStartAlpha});
        scene.Delete(1, 4, m, kMeshStrokes, 0);
        AddStroke(1, c.strength, 2, 0.5f, c.path);
        Paint();
        ExpectAlpha([&](int x, int y) {
            const bool inside = x > 10 && x < 110 && y > 10 && y < 85;
            // Inside, the fill takes alpha to its end value however far away the path is; outside,
            // the rim of the brush still shows.
            if (inside && c.filled) return c.strength > 0 ? 1.0f : 0.0f;
            return Brushed(PathDistance(c.path, x, y), c.strength, RadiusOf(2), 0.5);
        });
    }
}

TEST_F(MeshPaint, StrokesThatCannotPaintLeaveTheTextureAlone) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* name;
        int kind;
        float radius;  // fraction
        float strength;
        int first;
        int count;
    } kCases[] = {
        {"kind 2", 2, 0.1f, 1, 0, 2},
        {"no points", 1, 0.1f, 1, 0, 0},
        {"points past field 46", 1, 0.1f, 1, 1, 2},
        {"negative first point", 0, 0.1f, 1, -1, 2},
        {"zero radius", 1, 0, 1, 0, 2},
        {"radius not a number", 1, nan, 1, 0, 2},
        {"strength not a number", 0, 0.1f, nan, 0, 2},
        {"radius too fine for the path", 1, 1e-9f, 1, 0, 2},
    };
    // The cases share these two points: first 1 with count 2 would need a point 2, which is not
    // there. The path is about 82 texels long, while a radius of 1e-9 is 1.29e-7 texels.
    const double points[2][2] = {{0.2, 0.3}, {0.8, 0.6}};
    for (int i = 0; i < 2; ++i) scene.Set(DT_PNT, points[i], 16, 4, m, kMeshStrokePts, i);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        MeshStrokeHeader h = {};
        h.strength = c.strength;
        h.radius = c.radius;
        h.hardness = 0.5f;
        h.firstPoint = c.first;
        h.pointCount = c.count;
        h.kind = c.kind;
        AddHeader(h);
        // Headers of earlier cases stay in the list, so the last alone is applied. The texels are
        // not refilled, since each case must leave them as they were.
        Paint(1);
        ExpectAlpha([](int, int) { return kStartAlpha; });
    }
}

TEST_F(MeshPaint, LastOnlyAppliesTheLastStrokeAlone) {
    const std::vector<Point> first = {{20, 20}}, last = {{100, 70}};
    AddStroke(1, 1, 8, 0.5f, first);
    AddStroke(1, -1, 8, 0.5f, last);
    Paint(1);
    ExpectAlpha([&](int x, int y) { return Brushed(PathDistance(last, x, y), -1, RadiusOf(8), 0.5); });
    // Both strokes now run over the painted texels. At their centres h is 1 or -1, which gives
    // exactly 1 and 0 whatever the alpha was before.
    Paint(0);
    EXPECT_EQ(texels[20 * kWidth + 20].a, 1.0f);
    EXPECT_EQ(texels[70 * kWidth + 100].a, 0.0f);
}

}  // namespace
