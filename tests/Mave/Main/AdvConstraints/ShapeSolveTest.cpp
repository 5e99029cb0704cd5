#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Mave/Main/AdvConstraints/AdvCnsShapes.h"
#include "Mave/Main/solver/ObjTrace.h"
#include "ShapeScene.h"
#include "tests/tools/RunTool.h"
#include "tests/Mave/Main/scene/SceneFiles.h"
#include "tests/tools/SolveSceneBuilder.h"

namespace {

using namespace vecops;

constexpr double kDegrees = 57.29577951308232;

// A true shape in the scene's world: origin (box: bottom-face centre), axes, sizes (circle: radius in x),
// and its members' points in member order.
struct ShapeCase {
    const char* kind;
    Vector origin;
    Vector axes[3];
    Vector size;
    std::vector<Vector> members;
};

Vector Posed(const ShapeCase& c, const Vector& q) {
    Vector p = c.origin;
    for (int k = 0; k < 3; ++k) p = Add(p, Scale(At(q, k) * At(c.size, k), c.axes[k]));
    return p;
}

// Axes turned by 0.5 rad about z and tilted by 0.4 rad about the new x.
ShapeCase Tilted(const char* kind, const Vector& origin, const Vector& size) {
    const double a = 0.5, b = 0.4;
    const Vector x{std::cos(a), std::sin(a), 0};
    const Vector y0{-std::sin(a), std::cos(a), 0};
    const Vector y = Add(Scale(std::cos(b), y0), Scale(std::sin(b), Vector{0, 0, 1}));
    return {kind, origin, {x, y, Cross(x, y)}, size, {}};
}

ShapeCase Box(bool clockwise) {
    ShapeCase c = Tilted("Box", {0, 7, -0.8}, {1.4, 1.0, 0.9});
    const int order[2][4] = {{0, 1, 2, 3}, {0, 3, 2, 1}};
    for (int layer = 0; layer < 2; ++layer)
        for (int j : order[clockwise ? 1 : 0]) c.members.push_back(Posed(c, UnitCorner(j + 4 * layer)));
    return c;
}

ShapeCase Rectangle() {
    ShapeCase c = Tilted("Rectangular", {0.4, 6.5, 0.2}, {1.6, 1.1, 0});
    for (int j = 0; j < 4; ++j) c.members.push_back(Posed(c, UnitCorner(j)));
    return c;
}

ShapeCase Circle() {
    ShapeCase c = Tilted("Circle", {-0.3, 7.5, 0.1}, {0.9, 0, 0});
    for (int i = 0; i < 7; ++i) {
        const double t = 0.9 * i;
        c.members.push_back(Add(c.origin, Add(Scale(0.9 * std::cos(t), c.axes[0]), Scale(0.9 * std::sin(t), c.axes[1]))));
    }
    return c;
}

struct Solved {
    SolveResult camera;
    std::vector<Vector> members;
    Vector results[3];
    int code = 0;
};

// Solves the scene through qvs-solve, with the constraint at weight 100 on the members or without it.
Solved Solve(const ShapeCase& c, const std::string& folder, const SolveSceneTruth& truth, bool constrained) {
    const std::string in = folder + "/in.qvs";
    const std::string withRow = folder + "/cns.qvs", out = folder + "/out.qvs";
    Solved s;
    {
        QvoI app(1, nullptr);
        EXPECT_EQ(app.Load(in.c_str()), 0);
        if (constrained) {
            CnsRows rows(app);
            rows.EnableAll();
            std::vector<RUID> ids;
            for (size_t i = 0; i < c.members.size(); ++i) ids.push_back(rows.TrackerId(static_cast<TkInt>(i)));
            rows.SetD(rows.Add("S1", c.kind, ids), kAdvCnsWeight, 100);
        }
        EXPECT_TRUE(scenefiles::SaveTree(*app.root, withRow));
    }
    std::string printed;
    EXPECT_EQ(RunTool("HOME='" + folder + "' " + QVS_SOLVE + " '" + withRow + "' '" + out + "'", &printed), 0)
        << printed;
    s.camera = ReadSolveResult(out, truth);
    QvoI app(1, nullptr);
    EXPECT_EQ(app.Load(out.c_str()), 0);
    for (size_t i = 0; i < c.members.size(); ++i) {
        Vector p{0, 0, 0};
        EXPECT_TRUE(SolvedTrackerPoint(app, static_cast<TkInt>(i), p)) << i;
        s.members.push_back(p);
    }
    if (constrained) {
        s.code = app.GetI(kAdvCnsRoot, 0, kAdvCnsSolveCode);
        for (int i = 0; i < 3; ++i) s.results[i] = StoredResult(app, 0, i);
    }
    return s;
}

// How far the points are from the kind's own best shape through them, in truth units.
double Misfit(const char* kind, const std::vector<Vector>& points, double scale) {
    ShapeScene fit("F", kind, points);
    if (fit.Activate() != 1) return 1e30;
    std::string text = fit.Text();
    if (text.rfind("RMS: ", 0) == 0) text = text.substr(5);
    return std::atof(text.c_str()) / scale;
}

double AngleDeg(const Vector& a, const Vector& b, bool eitherSign) {
    double d = Dot(UnitOrZero(a), UnitOrZero(b));
    if (eitherSign) d = std::fabs(d);
    return std::acos(std::min(1.0, d)) * kDegrees;
}

TEST(ShapeSolve, ShapesPullTheirMembersOntoTheTrueShapeAndWriteItBack) {
    for (const ShapeCase& c : {Box(false), Box(true), Rectangle(), Circle()}) {
        SCOPED_TRACE(c.kind);
        SolveSceneSpec spec;
        spec.mode = kSolveRefine;
        spec.frames = 40;
        spec.trackers = 40;
        spec.noisePx = 0.5;
        spec.placedPoints = c.members;
        SolveSceneTruth truth;
        const std::string folder = scenefiles::TestFolder();
        ASSERT_TRUE(WriteSolveScene(spec, folder + "/in.qvs", truth));
        const Solved plain = Solve(c, folder, truth, false);
        const Solved held = Solve(c, folder, truth, true);
        ASSERT_TRUE(plain.camera.loaded && held.camera.loaded);
        ASSERT_EQ(held.code, std::string(c.kind) == "Circle" ? 8 : 7);

        const double scale = held.camera.scale;
        const double before = Misfit(c.kind, plain.members, plain.camera.scale);
        const double after = Misfit(c.kind, held.members, scale);
        EXPECT_LT(3 * after, before) << after << " vs " << before;

        const double tol = 0.01 * truth.size * scale;
        const Vector origin = held.camera.TruthToSolved(c.origin);
        EXPECT_LT(Length(Sub(held.results[0], origin)), tol);
        const bool round = std::string(c.kind) == "Circle";
        for (int k = round ? 2 : 0; k < 3; ++k)
            EXPECT_LT(AngleDeg(ShapeAxis(held.results[1], k), held.camera.rotation * c.axes[k], round), 0.5) << k;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(At(held.results[2], k), At(c.size, k) * scale, tol) << k;

        EXPECT_LE(held.camera.worstPosition, plain.camera.worstPosition * 1.1 + 1e-4);
        EXPECT_LE(held.camera.worstAngleDeg, plain.camera.worstAngleDeg * 1.1 + 1e-3);
    }
}

}  // namespace
