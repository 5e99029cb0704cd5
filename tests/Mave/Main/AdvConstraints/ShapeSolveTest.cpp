/*
 * Runs whole solves of synthetic scenes through the qvs-solve tool and checks that shape
 * constraints improve their members without harming the camera. A ShapeCase describes a known box,
 * rectangle or circle, and Spec makes its member points the scene's first trackers. Once a test
 * has written in.qvs and its truth, Solve adds the constraint rows, saves cns.qvs, runs the tool
 * and reads the camera, points and stored shapes back from out.qvs. Solved coordinates have a
 * scale of their own, so lengths pass through the camera match's scale before they are compared.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "Mave/Main/AdvConstraints/AdvCnsShapes.h"
#include "Mave/Main/solver/ObjTrace.h"
#include "ShapeScene.h"
#include "tests/Mave/Main/scene/SceneFiles.h"
#include "tests/tools/RunTool.h"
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

// Takes q in units of the shape's sizes: for the box of size (1.4, 1.0, 0.9), q = (0.5, 0, 1)
// lands 0.7 along the first axis and 0.9 along the third from the origin.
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
    // y0 and world z are unit vectors at right angles to x and to each other, so y is a unit
    // vector normal to x, and the cross product closes a right-handed frame.
    const Vector y = Add(Scale(std::cos(b), y0), Scale(std::sin(b), Vector{0, 0, 1}));
    return {kind, origin, {x, y, Cross(x, y)}, size, {}};
}

// Members take corners 0 to 3 and then 4 to 7. The clockwise order keeps the first corner of each
// layer and reverses the turn, so its member 5 is corner 7 instead of 5.
ShapeCase Box(bool clockwise) {
    ShapeCase c = Tilted("Box", {0, 7, -0.8}, {1.4, 1.0, 0.9});
    const int order[2][4] = {{0, 1, 2, 3}, {0, 3, 2, 1}};
    for (int layer = 0; layer < 2; ++layer)
        for (int j : order[clockwise ? 1 : 0]) c.members.push_back(Posed(c, UnitCorner(j + 4 * layer)));
    return c;
}

ShapeCase Rectangle() {
    // The zero third size makes the shape flat, since Posed scales that coordinate away.
    ShapeCase c = Tilted("Rectangular", {0.4, 6.5, 0.2}, {1.6, 1.1, 0});
    for (int j = 0; j < 4; ++j) c.members.push_back(Posed(c, UnitCorner(j)));
    return c;
}

ShapeCase Circle() {
    ShapeCase c = Tilted("Circle", {-0.3, 7.5, 0.1}, {0.9, 0, 0});
    for (int i = 0; i < 7; ++i) {
        // Angle steps of 0.9 rad put the seventh point at 5.4 rad, short of a full turn, so no
        // point repeats. The radius in the next statement is a separate 0.9 that must agree with
        // the size given above.
        const double t = 0.9 * i;
        c.members.push_back(
            Add(c.origin, Add(Scale(0.9 * std::cos(t), c.axes[0]), Scale(0.9 * std::sin(t), c.axes[1]))));
    }
    return c;
}

// A constraint row of the solve: its kind and member trackers, at weight 100.
struct CnsRow {
    const char* kind;
    std::vector<TkInt> members;
};

struct Solved {
    SolveResult camera;
    std::vector<Vector> points;  // of trackers 0 to n - 1
    std::vector<int> codes;      // per row
    // Three stored vectors per row, in the order of the rows passed in; the shape test reads them
    // as origin, orientation (through ShapeAxis) and sizes.
    std::vector<std::array<Vector, 3>> results;
};

// Solves the scene in.qvs of folder through qvs-solve with the rows added and the placeholder trackers'
// observations taken away.
Solved Solve(const std::string& folder, const SolveSceneTruth& truth, const std::vector<CnsRow>& cns, int n,
             const std::vector<TkInt>& placeholders = {}) {
    const std::string in = folder + "/in.qvs";
    const std::string withRows = folder + "/cns.qvs", out = folder + "/out.qvs";
    Solved s;
    {
        QvoI app(1, nullptr);
        // Checks here are EXPECTs because gtest's ASSERT macros need a function returning void;
        // after a failed step the function still runs on to its return.
        EXPECT_EQ(app.Load(in.c_str()), 0);
        CnsRows rows(app);
        if (!cns.empty()) rows.EnableAll();
        for (const CnsRow& c : cns) {
            std::vector<RUID> ids;
            for (TkInt t : c.members) ids.push_back(rows.TrackerId(t));
            rows.SetD(rows.Add("S1", c.kind, ids), kAdvCnsWeight, 100);
        }
        // A placeholder is disabled on each frame, so it stays a member of the constraint but
        // brings no observation of its own.
        for (TkInt t : placeholders)
            for (int f = 0; f < static_cast<int>(truth.pos.size()); ++f) app.SetTrackerEnable(t, f, 0);
        EXPECT_TRUE(scenefiles::SaveTree(*app.root, withRows));
    }
    std::string printed;
    // HOME points the tool at the test folder instead of the user's own home directory. The tool's
    // output is kept to explain an exit code other than 0.
    EXPECT_EQ(RunTool("HOME='" + folder + "' " + QVS_SOLVE + " '" + withRows + "' '" + out + "'", &printed),
              0)
        << printed;
    s.camera = ReadSolveResult(out, truth);
    QvoI app(1, nullptr);
    EXPECT_EQ(app.Load(out.c_str()), 0);
    for (TkInt t = 0; t < n; ++t) {
        Vector p{0, 0, 0};
        EXPECT_TRUE(SolvedTrackerPoint(app, t, p)) << t;
        s.points.push_back(p);
    }
    for (int row = 0; row < static_cast<int>(cns.size()); ++row) {
        s.codes.push_back(app.GetI(kAdvCnsRoot, row, kAdvCnsSolveCode));
        s.results.push_back(
            {StoredResult(app, row, 0), StoredResult(app, row, 1), StoredResult(app, row, 2)});
    }
    return s;
}

// The scene writer puts the placed points on the first trackers, so index i names member i of the
// shape.
std::vector<TkInt> FirstTrackers(size_t n) {
    std::vector<TkInt> trackers;
    for (size_t i = 0; i < n; ++i) trackers.push_back(static_cast<TkInt>(i));
    return trackers;
}

SolveSceneSpec Spec(const std::vector<Vector>& placed) {
    SolveSceneSpec spec;
    spec.mode = kSolveRefine;
    spec.frames = 40;
    spec.trackers = 40;
    spec.noisePx = 0.5;
    spec.placedPoints = placed;
    return spec;
}

// How far the points are from the kind's own best shape through them, in truth units.
double Misfit(const char* kind, const std::vector<Vector>& points, double scale) {
    ShapeScene fit("F", kind, points);
    // A fit that does not activate counts as an enormous miss; for the constrained points this
    // fails the threefold comparison.
    if (fit.Activate() != 1) return 1e30;
    std::string text = fit.Text();
    // Drops the five-character prefix so that atof starts at the number; it ignores whatever text
    // follows the number.
    if (text.rfind("RMS: ", 0) == 0) text = text.substr(5);
    return std::atof(text.c_str()) / scale;
}

double AngleDeg(const Vector& a, const Vector& b, bool eitherSign) {
    double d = Dot(UnitOrZero(a), UnitOrZero(b));
    // For a direction known only up to its sign: opposite vectors have d = -1, which becomes 1 and
    // so 0 degrees instead of 180.
    if (eitherSign) d = std::fabs(d);
    // Rounding can push the product of two parallel unit vectors just above 1, where acos would
    // return NaN.
    return std::acos(std::min(1.0, d)) * kDegrees;
}

TEST(ShapeSolve, ShapesPullTheirMembersOntoTheTrueShapeAndWriteItBack) {
    for (const ShapeCase& c : {Box(false), Box(true), Rectangle(), Circle()}) {
        SCOPED_TRACE(c.kind);
        const std::string folder = scenefiles::TestFolder();
        SolveSceneTruth truth;
        ASSERT_TRUE(WriteSolveScene(Spec(c.members), folder + "/in.qvs", truth));
        const int n = static_cast<int>(c.members.size());
        const Solved plain = Solve(folder, truth, {}, n);
        const Solved held = Solve(folder, truth, {{c.kind, FirstTrackers(c.members.size())}}, n);
        ASSERT_TRUE(plain.camera.loaded && held.camera.loaded);
        const bool round = std::string(c.kind) == "Circle";
        ASSERT_EQ(held.codes.at(0), round ? 8 : 7);

        const double scale = held.camera.scale;
        const double before = Misfit(c.kind, plain.points, plain.camera.scale);
        const double after = Misfit(c.kind, held.points, scale);
        EXPECT_LT(3 * after, before) << after << " vs " << before;

        const std::array<Vector, 3>& shape = held.results[0];
        // One percent of the scene's size, in the solve's units, because the stored origin and
        // sizes are in those units too.
        const double tol = 0.01 * truth.size * scale;
        EXPECT_LT(Length(Sub(shape[0], held.camera.TruthToSolved(c.origin))), tol);
        // A circle looks the same however it is turned in its plane, so only its normal, axis 2,
        // is compared, with either sign.
        for (int k = round ? 2 : 0; k < 3; ++k)
            EXPECT_LT(AngleDeg(ShapeAxis(shape[1], k), held.camera.rotation * c.axes[k], round), 0.5) << k;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(At(shape[2], k), At(c.size, k) * scale, tol) << k;

        // Ten percent of slack plus a small floor, so that noise cannot fail the test when the
        // plain error is close to zero: a plain angle of 0.02 degrees allows 0.023.
        EXPECT_LE(held.camera.worstPosition, plain.camera.worstPosition * 1.1 + 1e-4);
        EXPECT_LE(held.camera.worstAngleDeg, plain.camera.worstAngleDeg * 1.1 + 1e-3);
    }
}

TEST(ShapeSolve, BoxPlaceholdersLandOnTheTrueCorners) {
    for (bool clockwise : {false, true}) {
        SCOPED_TRACE(clockwise ? "clockwise" : "counter-clockwise");
        const ShapeCase box = Box(clockwise);
        const std::string folder = scenefiles::TestFolder();
        SolveSceneTruth truth;
        ASSERT_TRUE(WriteSolveScene(Spec(box.members), folder + "/in.qvs", truth));
        // Trackers 2, 6 and 7 lose their observations, so the box fitted to members 0, 1, 3, 4 and
        // 5 has to supply their positions.
        const Solved s = Solve(folder, truth, {{"Box", FirstTrackers(8)}}, 8, {2, 6, 7});
        ASSERT_EQ(s.codes.at(0), 7);
        for (TkInt t : {2, 6, 7})
            EXPECT_LT(Length(Sub(s.points[t], s.camera.TruthToSolved(box.members[t]))),
                      0.01 * truth.size * s.camera.scale)
                << t;
    }
}

// Collinear in truth, the circle's members are only nearly so in the solve: a huge circle that must not
// spoil the rest.
TEST(ShapeSolve, ACircleOnCollinearMembersLeavesTheRestOfTheSolveSound) {
    const ShapeCase rect = Rectangle();
    std::vector<Vector> placed = rect.members;
    // Equal steps of (0.5, 0.25, 0) put trackers 4 to 6 on one line, after the rectangle's four.
    for (int i = 0; i < 3; ++i) placed.push_back({-1.0 + 0.5 * i, 6.0 + 0.25 * i, 0.5});
    const std::string folder = scenefiles::TestFolder();
    SolveSceneTruth truth;
    ASSERT_TRUE(WriteSolveScene(Spec(placed), folder + "/in.qvs", truth));
    const Solved s = Solve(folder, truth, {{"Circle", {4, 5, 6}}, {"Rectangular", FirstTrackers(4)}}, 7);
    ASSERT_EQ(s.codes.size(), 2u);
    // Only the rectangle's row, the second, must solve to a code; the circle's own code is left
    // open.
    EXPECT_EQ(s.codes[1], 7);
    EXPECT_LT(Length(Sub(s.results[1][0], s.camera.TruthToSolved(rect.origin))),
              0.01 * truth.size * s.camera.scale);
    EXPECT_EQ(s.camera.solvedFrames, 40);
    EXPECT_LE(s.camera.worstPosition, 0.01);
    EXPECT_LE(s.camera.worstAngleDeg, 0.5);
}

}  // namespace
