/*
 * Tests of the cylinder constraint's trace, from the fit made at activation through its error sum
 * and texts to the write-back. A test builds a CylinderScene and calls Load, which yields the
 * trace and places the member points; CheckActivation then fits the cylinder that the later checks
 * read. That cylinder lives in the trace's results: a point on the axis in results[0], orientation
 * angles in results[1] and the radius in results[2].x. FrameOf turns the angles into axes, of
 * which z runs along the cylinder. The last test needs no trace and asks the kind's description
 * alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "CylinderTesting.h"
#include "Mave/Main/AdvConstraints/AdvCnsAccess.h"
#include "Mave/Main/AdvConstraints/AdvCnsDescription.h"
#include "Mave/Main/AdvConstraints/AdvCnsOrientation.h"
#include "Mave/Main/AdvConstraints/CylinderCns.h"
#include "Mave/Main/mesh/MeshRecord.h"
#include "TraceScene.h"

namespace {

using vecops::Dot;
using vecops::Length;

struct Frame {
    Vector x, y, z;
};
// The rows of the matrix are the local axes, so m[6] to m[8] give the cylinder's axis.
Frame FrameOf(const Vector& angles) {
    double m[9];
    AdvCnsOrientation(angles, m);
    return {{m[0], m[1], m[2]}, {m[3], m[4], m[5]}, {m[6], m[7], m[8]}};
}

// A camera whose n members lie on the test cylinder, loaded with the real kinds.
struct CylinderScene {
    // Trackers are topped up before the row is added, because First(n) has to find n of them.
    explicit CylinderScene(int n = 7) {
        while (static_cast<int>(t.trackers.size()) < n) t.trackers.push_back(t.s.AddTracker(0, kEveryFrame));
        row = t.rows.Add("Cy1", "Cylinder", t.First(n));
        t.rows.EnableAll();
    }
    // The camera's constraints are cleared and loaded again so that the cylinder row is constraint
    // 0. Points are written last, since member traces exist only after Build; a list shorter than
    // the member count leaves the remaining members where they were. The reference cast throws if
    // another kind was loaded.
    CylinderCnsTrace& Load(const std::vector<Vector>& points) {
        t.Build();
        t.Camera().constraints.clear();
        t.Camera().LoadAdvCns(&t.s.phase);
        for (size_t i = 0; i < points.size(); ++i) Member(static_cast<int>(i)).cur = points[i];
        return dynamic_cast<CylinderCnsTrace&>(*t.Camera().constraints.at(0));
    }
    PtTrace& Member(int i) { return t.Point(t.trackers[i]); }
    // With no solve passed, only the sums are gathered. The call can still change the trace: it
    // picks a new reference member when the old one is inactive, and some tests call it just for
    // that.
    double ErrorSum(CylinderCnsTrace& c) {
        double err = 0, wt = 0;
        c.ApplyAdvConstraints(nullptr, &err, &wt);
        return err;
    }

    TraceScene t;
    TestCylinder truth;
    int row = -1;
};

// Reads the leading number and ignores the unit after it; a text starting with "nan" gives NaN,
// which fails every closeness check.
double TextValue(const RString& text) { return std::stod(text.Text()); }

TEST(CylinderCns, ActivationFitsTheActiveMembersFromTheFirstOfThem) {
    CylinderScene s;
    CylinderCnsTrace& c = s.Load(s.truth.Points(7));
    // Seven members less two leaves five, one below the six a cylinder needs. Switching member 1
    // back on makes six, and the reference becomes index 1 because member 0 is still off.
    s.Member(0).active = 0;
    s.Member(1).active = 0;
    EXPECT_EQ(c.Activate(), 0) << "five active members";
    s.Member(1).active = 1;
    ASSERT_EQ(c.CheckActivation(0), 1);
    EXPECT_EQ(c.zeroRefIdx, 1);
    const Frame f = FrameOf(c.results[1]);
    // The absolute value accepts an axis fitted in either sense, as both describe the same
    // cylinder.
    EXPECT_NEAR(std::fabs(Dot(f.z, s.truth.axis)), 1, 1e-8);
    EXPECT_NEAR(c.results[2].x, s.truth.radius, 1e-5);
    EXPECT_EQ(c.results[2].y, 0);
    const Vector ref = s.Member(1).cur - c.results[0];
    // The axis point sits level with the reference member, and that member lies one radius out on
    // the negative local x axis. Together these fix the height and the turn about the axis, which
    // the surface alone leaves free.
    EXPECT_NEAR(Dot(ref, f.z), 0, 1e-5);
    EXPECT_NEAR(Dot(ref, f.x), -s.truth.radius, 1e-5);
    RString text;
    c.HumanError(text);
    EXPECT_LT(TextValue(text), 1e-5);
    EXPECT_NE(std::string(text.Text()).find(" wcu"), std::string::npos);
    EXPECT_NEAR(s.ErrorSum(c), 0, 1e-12);
    // Without an active member there is no distance to report, so the text must say nan rather
    // than a misleading zero.
    for (int i = 0; i < 7; ++i) s.Member(i).active = 0;
    c.HumanError(text);
    EXPECT_STREQ(text.Text(), "nan wcu");
}

TEST(CylinderCns, OnlyTheReferenceRowSeesHeightAlongTheAxis) {
    CylinderScene s;
    CylinderCnsTrace& c = s.Load(s.truth.Points(7));
    ASSERT_EQ(c.CheckActivation(0), 1);
    const Vector up = FrameOf(c.results[1]).z;
    // Sliding a member along the axis keeps its distance from the axis, so even a shift of 2 must
    // leave sum and text at zero.
    s.Member(3).cur = s.Member(3).cur + 2.0 * up;
    EXPECT_NEAR(s.ErrorSum(c), 0, 1e-12) << "a member moved along the axis";
    RString text;
    c.HumanError(text);
    EXPECT_LT(TextValue(text), 1e-5);
    // The reference member also ties down the axis point's height, so half a unit along the axis
    // has to show in the sum until the trace is frozen.
    s.Member(0).cur = s.Member(0).cur + 0.5 * up;
    EXPECT_GT(s.ErrorSum(c), 1e-8) << "the reference member moved along the axis";
    c.frozen = 1;
    EXPECT_NEAR(s.ErrorSum(c), 0, 1e-12) << "frozen: no reference row";
}

TEST(CylinderCns, ANewReferenceMemberSlidesTheAxisPointAndKeepsTheCylinder) {
    CylinderScene s;
    CylinderCnsTrace& c = s.Load(s.truth.Points(7));
    ASSERT_EQ(c.CheckActivation(0), 1);
    const Vector axis = FrameOf(c.results[1]).z;
    const double radius = c.results[2].x;
    // Saved while member 0 is the reference, so that the later Restore can be seen to bring index
    // 0 back along with the results.
    c.Save();
    s.Member(0).active = 0;
    // Called for its side effect: member 0 is now off, so the reference passes to member 1.
    s.ErrorSum(c);
    EXPECT_EQ(c.zeroRefIdx, 1);
    const Frame f = FrameOf(c.results[1]);
    EXPECT_NEAR(Dot(f.z, axis), 1, 1e-12);
    // Exact equality is meant: re-anchoring may slide the axis point and turn the frame about the
    // axis, but must not refit the radius.
    EXPECT_EQ(c.results[2].x, radius);
    const Vector local = s.Member(1).cur - c.results[0];
    EXPECT_NEAR(Dot(local, f.x), -radius, 1e-5);
    EXPECT_NEAR(Dot(local, f.y), 0, 1e-12);
    EXPECT_NEAR(Dot(local, f.z), 0, 1e-12);
    c.Restore();
    EXPECT_EQ(c.zeroRefIdx, 0);

    // Stored results reused without an estimate: the first rows re-anchor at the first active member.
    c.zeroRefIdx = -1;
    s.ErrorSum(c);
    EXPECT_EQ(c.zeroRefIdx, 1);
}

TEST(CylinderCns, BackLoadWritesTheExtentAndPlacesOneCylinderMesh) {
    CylinderScene s;
    std::vector<Vector> points;
    // The extremes -2 and 4 belong to members 1 and 3, so an extent taken from the first and last
    // members would fail. Member 0 is at height 0, and heights count from its foot on the axis. A
    // reversed axis would give -4 and 2, so the extent checks also need the fitted axis to point
    // the same way as the true one.
    const double heights[7] = {0, -2, 1, 4, 3, -1, 2};
    for (int i = 0; i < 7; ++i) points.push_back(s.truth.At(0.3 * i, heights[i]));
    CylinderCnsTrace& c = s.Load(points);
    s.t.rows.SetI(s.row, kAdvCnsMakeMesh, 1);
    ASSERT_EQ(c.CheckActivation(0), 1);
    QvoI& app = s.t.s.app;
    const int meshesBefore = app.GetCount(kMeshRoot);
    const Transform identity{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}};
    // The second pass must find the mesh made by the first and reuse it; the count below would
    // otherwise grow by two.
    for (int pass = 0; pass < 2; ++pass) c.BackLoad(&s.t.s.phase, identity);
    ASSERT_EQ(app.GetCount(kMeshRoot), meshesBefore + 1) << "made once";
    const Mint mesh = app.GetAdvCnsMesh(s.row);
    ASSERT_EQ(mesh, meshesBefore);
    const Vector extent = s.t.s.phase.GetAdvCnsResult(s.row, 3);
    EXPECT_NEAR(extent.x, -2, 1e-5);
    EXPECT_NEAR(extent.y, 4, 1e-5);
    EXPECT_EQ(s.t.s.phase.GetAdvCnsIsSolved(s.row), kAdvResultRound);
    // Named after the constraint, of the cylinder primitive (the helper's own test covers the rest).
    RString text, kindName;
    app.GetRS(text, kMeshRoot, mesh, kMeshName);
    app.GetRS(kindName, kMeshRoot, mesh, kMeshKind);
    EXPECT_EQ(std::string(text.Text()) + " " + kindName.Text(), "Cy1Cylinder Cylinder");
    EXPECT_EQ(app.GetI(kMeshRoot, mesh, kMeshPrimitive), 4);
    EXPECT_GT(app.GetCount(kMeshRoot, mesh, kMeshVertices), 0);
    EXPECT_EQ(app.GetI(kMeshRoot, mesh, kMeshPlacementLock), 1);
    Vector scale;
    ReadDatum(&app, kMeshRoot, mesh, kMeshScale, &scale, sizeof scale);
    // Across the axis the scale is the diameter, and along it the extent's length, 4 - (-2) = 6.
    EXPECT_NEAR(scale.x, 2 * c.results[2].x, 1e-12);
    EXPECT_NEAR(scale.y, 2 * c.results[2].x, 1e-12);
    EXPECT_NEAR(scale.z, 6, 1e-5);
    Transform placed;
    ReadDatum(&app, kMeshRoot, mesh, kMeshTransform, &placed, sizeof placed);
    // The mesh is placed at its low end, two units down the axis from the axis point, and not at
    // its middle.
    const Vector bottom = c.results[0] - 2.0 * FrameOf(c.results[1]).z;
    EXPECT_NEAR(Length(Vector{placed.t[0], placed.t[1], placed.t[2]} - bottom), 0, 1e-5);

    // The per-tracker text reads the stored cylinder.
    const TkInt off = s.t.trackers[2];
    const Frame f = FrameOf(c.results[1]);
    const Vector across = s.Member(2).cur - c.results[0];
    const Vector outward = vecops::Normalized(across - Dot(across, f.z) * f.z);
    // The solved position is put 0.25 off the surface and 3 along the axis; only the 0.25 may
    // appear in the text. It goes into the tracker's record, not the trace, since PerTrackerError
    // is given only the app, the row and the tracker.
    const Vector solved = s.Member(2).cur + 0.25 * outward + 3.0 * f.z;
    app.Set(DT_VEC, &solved, sizeof solved, kTrkTrackerRoot, off, kTrkSolvedPosition);
    SetInt(&app, 1, kTrkTrackerRoot, off, kTrkSolvedState);
    text = "";
    gCylinderCnsDesc.PerTrackerError(&app, s.row, off, text);
    EXPECT_NEAR(TextValue(text), 0.25, 1e-3);
}

TEST(CylinderCns, CollinearMembersGiveFiniteRowsAndTexts) {
    CylinderScene s;
    std::vector<Vector> line;
    // Points on one straight line do not determine a cylinder, as many of them pass through it.
    // Whether activation succeeds is left open; the sums and the text must be finite numbers
    // either way, so a nan text fails here.
    for (int i = 0; i < 7; ++i) line.push_back({0.5 * i, 1, 2});
    CylinderCnsTrace& c = s.Load(line);
    c.CheckActivation(0);
    double err = 0, wt = 0;
    c.ApplyAdvConstraints(nullptr, &err, &wt);
    EXPECT_TRUE(std::isfinite(err) && std::isfinite(wt));
    RString text;
    c.HumanError(text);
    EXPECT_TRUE(std::isfinite(TextValue(text))) << text.Text();
}

TEST(CylinderCns, RowsWithTooFewMembersAreRefusedWithTheKindsText) {
    struct Case {
        const char* kind;
        int members;
        const char* message;
    };
    // Each count is one below its kind's minimum: 5 against 6 and 2 against 3.
    for (const Case& k : {Case{"Cylinder", 5, "C1: Should be 6 or more trackers. "},
                          Case{"MeshLinked", 2, "C1: Should be 3 or more trackers. "}}) {
        // A new scene for each case keeps the two rows named C1 apart. Build is not called,
        // because the check reads the row from the app.
        TraceScene t;
        const int row = t.rows.Add("C1", k.kind, t.First(k.members));
        RString messages;
        const AdvCnsDescription* d = AdvCnsAccess::GetAdvCnsDescription(k.kind);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->IsSetupOK(&t.s.app, row, messages), 0) << k.kind;
        EXPECT_STREQ(messages.Text(), k.message);
    }
}

}  // namespace
