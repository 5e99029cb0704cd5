/*
 * Checks how an element projects its samples to pixels and which ones it marks invalid, first with
 * the one-at-a-time mapping, then with the vector mapping, which must give the same results. A
 * test picks a lens, loads samples, empties the bounding box and runs a mapping, then reads the
 * element's mapped arrays and mappedBox. Mapped z serves as a validity word here, not as a depth.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <tuple>
#include <vector>

#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/hierarchy/JeoElement.h"
#include "Mave/Main/lens/SolverLensEngine.h"

namespace {

bool Valid(double word) { return word != 0.0; }  // all ones is a NaN, unequal to 0

// An element of a lone object seeing a 100 x 100 frame through an identity camera: a sample (x, y, z)
// in object coordinates lands at u = x / z, v = y / z.
class SampleMapping : public ::testing::Test {
  protected:
    // Sets by hand the frame values the mapping works with. A coordinate u becomes pixel u * 50 +
    // 49.5, so the optical centre is at 49.5 and the margin of 2 is reached at u = -0.95.
    void SetUp() override {
        scene.NewScene();
        element = std::make_unique<JeoElement>(&scene, scene.NewObj(1), nullptr);
        JeoElement& e = *element;
        e.width = e.height = 100;
        e.halfSize[0] = e.halfSize[1] = 50;
        e.halfSizeLess[0] = e.halfSizeLess[1] = 49.5;
        e.borderMargin = 2;
        e.nearLimit = 0.5;
    }
    // The lens of the type (1 classic, with quadratic term k) for the shot aspect.
    void UseLens(double k, double aspect, int type = 1) {
        // The element holds a bare pointer to the engine, so it is set again each time the engine
        // is replaced, together with the aspect the engine was built with.
        SolverLensModel model = SolverLensModelInitial();
        model.k = k;
        model.type = type;
        engine = std::make_unique<SolverLensEngine>(model, aspect);
        element->lensEngine = engine.get();
        element->aspect = aspect;
    }
    void SetSamples(const std::vector<Vector>& points) {
        JeoElement& e = *element;
        e.sampleCount = static_cast<int>(points.size());
        ASSERT_TRUE(e.samples.SetCount(e.sampleCount));
        ASSERT_TRUE(e.mapped.SetCount(e.sampleCount));
        for (int i = 0; i < e.sampleCount; ++i) {
            e.samples.x[i] = points[i].x;
            e.samples.y[i] = points[i].y;
            e.samples.z[i] = points[i].z;
        }
    }
    // An inverted box, minima first and then maxima, so that the first valid sample sets all four
    // sides.
    void ResetBox() {
        const double empty[4] = {1e30, 1e30, -1e30, -1e30};
        std::memcpy(element->mappedBox, empty, sizeof empty);
    }
    void MapSingle() {
        ResetBox();
        element->MapSingleSamples(0, element->sampleCount);
    }

    QvoI scene{1, nullptr};
    std::unique_ptr<JeoElement> element;
    std::unique_ptr<SolverLensEngine> engine;
};

TEST_F(SampleMapping, DepthBorderAndFoldLimits) {
    UseLens(0, 1);
    SetSamples({{0, 0, 0.5}, {0, 0, 0.5000001}, {-0.95, 0, 1}, {-0.95002, 0, 1}});
    MapSingle();
    const JeoElement& e = *element;
    EXPECT_FALSE(Valid(e.mapped.z[0])) << "at the near limit";
    EXPECT_EQ(e.mapped.x[0], 0.0);
    EXPECT_TRUE(Valid(e.mapped.z[1]));
    EXPECT_EQ(e.mapped.x[2], 2.0);
    EXPECT_TRUE(Valid(e.mapped.z[2])) << "on the margin";
    EXPECT_FALSE(Valid(e.mapped.z[3])) << "just inside the margin";
    EXPECT_NEAR(e.mapped.x[3], 1.999, 1e-9) << "keeps its position";
    // Valid samples alone enter the box: x runs from 2 to 49.5, and the rejected position 1.999
    // does not widen it.
    EXPECT_EQ(e.mappedBox[0], 2.0);
    EXPECT_EQ(e.mappedBox[2], 49.5);

    // Radius 1 after the aspect scaling: g = 1 + k.
    for (const auto& [k, valid, x] : {std::tuple{-0.5, false, 0.25}, std::tuple{0.5, true, 0.75}}) {
        // Radius r maps to r * (1 + k r^2), whose slope 1 + 3 k r^2 is -0.5 for k = -0.5 at r = 1,
        // so the sample lies past the fold. It lands at 0.25 * 50 + 49.5 = 62, well inside the
        // frame, where the border limit would not reject it.
        UseLens(k, 2);
        SetSamples({{0.5, 0, 1}});
        MapSingle();
        EXPECT_EQ(Valid(element->mapped.z[0]), valid) << k;
        EXPECT_DOUBLE_EQ(element->mapped.x[0], x * 50 + 49.5) << k;
    }
}

TEST_F(SampleMapping, NothingValidLeavesTheBoxEmpty) {
    SetSamples({{0, 0, -1}, {100, 0, 1}});
    MapSingle();
    const double empty[4] = {1e30, 1e30, -1e30, -1e30};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(element->mappedBox[k], empty[k]);
}

TEST_F(SampleMapping, BlocksAgreeWithSingleSamples) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> side(-1.2, 1.2), depth(-0.5, 3);
    std::vector<Vector> points(128);
    for (Vector& p : points) p = {side(random), side(random), depth(random)};
    JeoElement& e = *element;
    e.net.fromRotation({0.1, -0.2, 0.3}, 2);
    e.net.t[2] = 0.4;
    for (const auto& [k, type] : {std::pair{0.0, 1}, std::pair{-0.3, 1}, std::pair{0.2, 1}, std::pair{0.0, 2}}) {
        SCOPED_TRACE(k);
        UseLens(k, 1.5, type);
        ASSERT_EQ(engine->notClassic != 0, type != 1) << "whether the general lens routine is called";
        SetSamples(points);
        MapSingle();
        std::vector<double> x(e.mapped.x, e.mapped.x + 128), y(e.mapped.y, e.mapped.y + 128);
        std::vector<double> z(e.mapped.z, e.mapped.z + 128);
        const double box[4] = {e.mappedBox[0], e.mappedBox[1], e.mappedBox[2], e.mappedBox[3]};
        ResetBox();
        e.MapAVXSamples(0, 128);
        int valid = 0;
        for (int i = 0; i < 128; ++i) {
            ASSERT_EQ(Valid(e.mapped.z[i]), Valid(z[i])) << i;
            if (!Valid(z[i]) && x[i] == 0.0 && y[i] == 0.0) continue;  // in front of the near limit
            // Also counts samples rejected by the border or the fold, since their positions are
            // compared too; the check after the loop makes sure enough samples got this far.
            ++valid;
            // Exact equality, without a tolerance: both mappings have to round alike, so
            // reordering the arithmetic in one of them can fail here.
            EXPECT_EQ(e.mapped.x[i], x[i]) << i;
            EXPECT_EQ(e.mapped.y[i], y[i]) << i;
        }
        EXPECT_GT(valid, 40);
        for (int b = 0; b < 4; ++b) EXPECT_EQ(e.mappedBox[b], box[b]);
    }
}

}  // namespace
