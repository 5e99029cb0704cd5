/*
 * Checks constraint rows through a solve: loading into the traces of an object, refusal of bad
 * rows, activation, what they add to a step, error sums and whole solves. The steps build on one
 * another: rows are added, traces loaded from them, GrowMoreAdvConstraints activates the traces,
 * and Bundle then solves with them. Where a test empties constraints and loads again with
 * TestKinds(), the new traces replace those the run had loaded.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Mave/Main/facets/ObjectKeys.h"
#include "Mave/Main/solver/PassThruPhase.h"
#include "TraceScene.h"
#include "tests/Mave/Main/scene/SceneFiles.h"
#include "tests/Mave/Main/solver/SyntheticShot.h"
#include "tests/tools/SolveSceneBuilder.h"

namespace {

int TraceCount(TraceScene& t) { return static_cast<int>(t.Camera().constraints.size()); }

TEST(AdvCnsSolver, LoadingLeavesOutRowsTheSolveCannotUse) {
    TraceScene t;
    const int off = t.rows.Add("Off", "Straighten", t.First(2));
    const int negative = t.rows.Add("Neg", "Straighten", t.First(2));
    const int nan = t.rows.Add("NaN", "Straighten", t.First(2));
    // Kinds match by exact spelling, so the lower-case name makes this row unknown. It is the row
    // 3 of the check further down.
    t.rows.Add("Odd", "straighten", t.First(2));
    const int zero = t.rows.Add("Zero", "Straighten", t.First(2));
    const int good = t.rows.Add("L1", "Straighten", t.First(3));
    t.rows.SetI(off, kAdvCnsEnable, 0);
    t.rows.SetD(negative, kAdvCnsWeight, -1);
    t.rows.SetD(nan, kAdvCnsWeight, std::nan(""));
    t.rows.SetD(zero, kAdvCnsWeight, 0);
    const RUID nothing = 987654321;
    // Six rows have been added, so index 6 puts an id that names no row at the end of the object's
    // list; loading has to pass over it.
    t.s.app.Set(DT_RUID, &nothing, sizeof nothing, kAdvCnsObjectRoot, 0, kObjectAdvCnsList, 6);
    t.Build();
    t.Load();
    ASSERT_EQ(TraceCount(t), 2);
    // A weight of 0 still loads, unlike a negative or NaN one, so two traces are left, in row
    // order.
    EXPECT_EQ(t.Camera().constraints[0]->row, zero);
    EXPECT_EQ(t.Camera().constraints[0]->weight, 0.0);
    EXPECT_EQ(t.Camera().constraints[1]->row, good);

    // Error texts: the loaded rows' own, the disabled and negative ones cleared, the others kept.
    for (int row = 0; row < t.s.app.GetCount(kAdvCnsRoot); ++row) SetText(&t.s.app, "old", kAdvCnsRoot, row, kAdvCnsError);
    t.Camera().isSolved = 1;
    t.Camera().SetAdvConstraintErrors(&t.s.phase);
    auto error = [&](int row) {
        RString text;
        t.s.phase.GetAdvCnsError(row, text);
        return std::string(text.Text());
    };
    // The trace is loaded but was not activated, and its text counts no members yet.
    EXPECT_EQ(error(good), "0 members");
    EXPECT_EQ(error(off), "");
    EXPECT_EQ(error(negative), "");
    EXPECT_EQ(error(3), "old") << "an unknown kind keeps its text";
    // Once the object is out of the bundle, even a loaded row's text is emptied instead of
    // written.
    t.Camera().isSolved = 0;
    t.Camera().SetAdvConstraintErrors(&t.s.phase);
    EXPECT_EQ(error(good), "") << "not in the last bundle";
}

TEST(AdvCnsSolver, ConstraintsLoadOnlyWhenTheSceneAsksForThem) {
    struct Case {
        int enabled;
        double overall;
        bool loaded;
    } kCases[] = {{1, 1.0, true}, {0, 1.0, false}, {1, 0.0, false}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.overall);
        TraceScene t;
        t.rows.Add("M1", "MeshLinked", t.First(3));
        t.rows.EnableAll(c.overall);
        SetInt(&t.s.app, c.enabled, 0, 115, -1);
        t.Build();
        // There is no Load call in this test: the count is of the traces that Build itself led to.
        EXPECT_EQ(TraceCount(t), c.loaded ? 1 : 0);
    }
}

TEST(AdvCnsSolver, BadRowsAreRefusedWithTheirMessagesAndTheRestStay) {
    TraceScene t;
    const int good = t.rows.Add("L1", "Straighten", t.First(3));
    t.rows.Add("B1", "Box", t.First(6));
    std::vector<RUID> missing = t.First(2);
    missing[1] = 987654321;
    const int lost = t.rows.Add("L3", "Straighten", missing);
    // P1 refers to a row that will be refused. The check has to take that child out of P1 too, or
    // P1 would point to a trace that is gone.
    t.rows.Add("P1", "Parallel", {}, t.rows.Rows({good, lost}));
    t.Build();
    t.Load();
    ASSERT_EQ(TraceCount(t), 4);
    RString messages;
    // 0 means that at least one row was refused; the messages come in row order and the other rows
    // stay. A second call finds nothing more and returns 1, although P1 has one child trace left.
    EXPECT_EQ(t.run->CheckAdvCnsSanity(0, messages), 0);
    EXPECT_STREQ(messages.Text(),
                 "B1: Should be exactly 8 trackers. L3: Member 2 names no tracker, change or remove it. ");
    ASSERT_EQ(TraceCount(t), 2);
    CnsTrace& parallel = *t.Camera().constraints[1];
    EXPECT_STREQ(parallel.name.Text(), "P1");
    ASSERT_EQ(parallel.children.size(), 1u) << "the refused child is gone";
    EXPECT_EQ(parallel.children[0], t.Camera().constraints[0].get());
    RString again;
    EXPECT_EQ(t.run->CheckAdvCnsSanity(0, again), 1);
    EXPECT_EQ(again.Length(), 0);
}

TEST(AdvCnsSolver, ActivationPassesRunUntilNothingChanges) {
    TraceScene t;
    const int a = t.rows.Add("L1", "Straighten", t.First(2));
    const int b = t.rows.Add("L2", "Straighten", t.First(2));
    t.rows.Add("P1", "Parallel", {}, t.rows.Rows({a, b}));
    t.rows.SetI(a, kAdvCnsSolveCode, kAdvResultLine);
    t.Build();
    t.Load();
    EXPECT_EQ(t.run->GrowMoreAdvConstraints(0), 3) << "the compound follows its children in a later pass";
    // Row a has a stored line, yet it is estimated anew because this object is not in Refine mode;
    // the second scene shows the other case.
    EXPECT_EQ(Pull(t.Camera(), 0).estimates, 1);
    EXPECT_EQ(t.run->GrowMoreAdvConstraints(0), 0);

    TraceScene r;
    const int stored = r.rows.Add("L1", "Straighten", r.First(2));
    r.rows.SetI(stored, kAdvCnsSolveCode, kAdvResultLine);
    r.s.Mode(0, kSolveRefine);
    r.Build();
    r.Load();
    EXPECT_EQ(r.run->GrowMoreAdvConstraints(1), 1);
    EXPECT_EQ(Pull(r.Camera(), 0).estimates, 0) << "a Refine object reuses the stored solution";
}

TEST(AdvCnsSolver, ErrorSumsAddUpOverObjectsThatTookPartInTheBundle) {
    TraceScene t;
    const Pint moving = t.s.AddObject();
    const TkInt a = t.s.AddTracker(moving, kEveryFrame, 0.2, 0.1), b = t.s.AddTracker(moving, kEveryFrame, -0.2, 0.3);
    t.rows.Add("P1", "IntersectsAtPoint", t.First(3));
    t.rows.Add("P2", "IntersectsAtPoint", t.rows.Trackers({a, b}), {}, moving);
    t.Build();
    for (auto& o : t.run->objects) {
        o->constraints.clear();
        o->LoadAdvCns(&t.s.phase, TestKinds());
        // No bundle runs in this test, so the solved flag and the point positions are set by hand.
        o->isSolved = 1;
        for (int i = 0; i < o->nPoints; ++i) o->points[i]->cur = {0.5 * i, 1.0 - i, 2.0 + i};
    }
    EXPECT_EQ(t.run->GrowMoreAdvConstraints(0), 2);
    double want = 0, weights = 0;
    for (auto& o : t.run->objects) {
        CnsTrace& c = *o->constraints[0];
        // A fixed result in place of the estimated one leaves residuals that are not zero.
        c.results[0] = {0.1, 0.2, 0.3};
        c.ApplyAdvConstraints(t.run.get(), &want, &weights);
    }
    EXPECT_GT(want, 0);
    // The sums start from values other than 0 to show that the call adds to them: 0.5 + want and
    // 0.25 + weights.
    double e = 0.5, w = 0.25;
    t.run->ApplyAdvConstraints(&e, &w);
    EXPECT_DOUBLE_EQ(e, 0.5 + want);
    EXPECT_DOUBLE_EQ(w, 0.25 + weights);
    t.run->objects[1]->isSolved = 0;
    e = w = 0;
    t.run->ApplyAdvConstraints(&e, &w);
    EXPECT_LT(e, want) << "an object outside the bundle adds nothing";
}

// The synthetic shot with a pull constraint on its first three points at the weight.
struct PulledShot {
    explicit PulledShot(double weight) : shot(10, 12, 0.0, 3) {
        CnsRows rows(shot.s.app);
        const ObjTrace& cam = shot.Camera();
        std::vector<RUID> members;
        for (int i = 0; i < 3; ++i) members.push_back(rows.TrackerId(cam.points[i]->tracker));
        const int row = rows.Add("P1", "IntersectsAtPoint", members);
        rows.SetD(row, kAdvCnsWeight, weight);
        // The run was built before the row existed, so the traces are loaded again here.
        ObjTrace& o = shot.Camera();
        o.constraints.clear();
        o.LoadAdvCns(&shot.s.phase, TestKinds());
    }
    PullTrace& Trace() { return Pull(shot.Camera(), 0); }
    // Gives the largest distance of a member from the members' mean. The factor 1/3 relies on the
    // three members taken in the constructor.
    double Spread() {
        const PullTrace& c = Trace();
        Vector mean{0, 0, 0};
        for (const PtTrace* p : c.members) mean = vecops::Add(mean, vecops::Scale(1.0 / 3, p->cur));
        double worst = 0;
        for (const PtTrace* p : c.members) worst = std::max(worst, vecops::Length(vecops::Sub(p->cur, mean)));
        return worst;
    }
    SyntheticShot shot;
};

TEST(AdvCnsSolver, RowsJoinEveryStepAndTheNetError) {
    // Weight 0 keeps the constraint loaded and active but without pull, so both shots take the
    // same steps and differ in the weight alone.
    PulledShot free(0.0), pulled(100.0);
    for (PulledShot* p : {&free, &pulled}) {
        ASSERT_EQ(p->shot.run->GrowMoreAdvConstraints(0), 1);
        ASSERT_EQ(p->shot.run->Bundle(), 1);
    }
    PullTrace& c = pulled.Trace();
    EXPECT_EQ(c.firstColumn, pulled.shot.run->reducedUnknowns - 3) << "constraint columns come last";
    Vector mean{0, 0, 0};
    for (const PtTrace* p : c.members) mean = vecops::Add(mean, vecops::Scale(1.0 / 3, p->cur));
    // With equal weights the best point for the rows is the mean of the members.
    EXPECT_LT(vecops::Length(vecops::Sub(c.results[0], mean)), 1e-5) << "the point was solved with the rows";
    EXPECT_LT(pulled.Spread(), free.Spread() / 3);

    // Error sums: weight / members per row, squared, as the rows weigh them.
    double e = 0, w = 0;
    pulled.shot.run->ApplyAdvConstraints(&e, &w);
    // The weight is shared among the three members, 100 / 3 each, and enters squared. The weight
    // sum counts three members times three coordinates: 9 * (100 / 3)^2 = 10000.
    const double each = 100.0 / 3;
    double want = 0;
    for (const PtTrace* p : c.members) {
        const Vector r = vecops::Sub(p->cur, c.results[0]);
        want += each * each * vecops::Dot(r, r);
    }
    EXPECT_NEAR(e, want, 1e-9 * (want + 1));
    EXPECT_DOUBLE_EQ(w, 9 * each * each);

    // A term that is not finite adds nothing.
    c.members[0]->cur.x = std::nan("");
    double e2 = 1, w2 = 2;
    pulled.shot.run->ApplyAdvConstraints(&e2, &w2);
    // One NaN coordinate drops the whole constraint from both sums, along with the finite
    // residuals of the other two members.
    EXPECT_EQ(e2, 1);
    EXPECT_EQ(w2, 2);
}

// A constraint column that no row moves would leave the step's system singular: it enters with a unit
// diagonal, while the columns the rows move keep what the rows gave them.
TEST(AdvCnsSolver, ColumnsThatNoRowMovesEnterTheStepWithAUnitDiagonal) {
    SyntheticShot shot(10, 12, 0.0, 3);
    CnsRows rows(shot.s.app);
    ObjTrace& cam = shot.Camera();
    std::vector<RUID> members;
    for (int i = 0; i < 4; ++i) members.push_back(rows.TrackerId(cam.points[i]->tracker));
    // Four members share the weight, 100 / 4 = 25 each, so each of the point's three diagonal
    // entries comes to 4 * 25 * 25 = 2500.
    rows.SetD(rows.Add("P1", "IntersectsAtPoint", members), kAdvCnsWeight, 100);
    rows.Add("B1", "Box", members);  // nine columns, no rows
    cam.constraints.clear();
    cam.LoadAdvCns(&shot.s.phase, TestKinds());
    Crank& run = *shot.run;
    ASSERT_EQ(run.GrowMoreAdvConstraints(0), 2);
    // The bundle leaves behind the matrix and the column numbers used below.
    ASSERT_EQ(run.Bundle(), 1);

    Matrix& n = run.reducedMatrix;
    // Cleared so that what is read afterwards comes from the one call below alone.
    for (int64_t i = 0; i < n.size; ++i) n.data[i] = 0;
    for (int64_t i = 0; i < run.reducedRhs.size; ++i) run.reducedRhs.data[i] = 0;
    // With null sums the call fills the step's matrix and right side instead of adding up errors.
    run.ApplyAdvConstraints(nullptr, nullptr);
    auto diagonal = [&](int c) { return n.data[c * n.cols + c]; };
    const int point = cam.constraints[0]->firstColumn, box = cam.constraints[1]->firstColumn;
    ASSERT_GE(point, 0);
    ASSERT_GE(box, 0);
    for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(diagonal(point + k), 4 * 25.0 * 25.0) << k;
    // A unit diagonal with 0 on the right side gives these nine unknowns a step of 0.
    for (int k = 0; k < 9; ++k) {
        EXPECT_EQ(diagonal(box + k), 1) << k;
        EXPECT_EQ(run.reducedRhs.data[box + k], 0) << k;
    }
}

// The camera's solved positions at every frame of a solved scene.
std::vector<Vector> SolvedPath(QvoI& app, int frames) {
    LeafPhase reader(&app);
    std::vector<Vector> path;
    for (int f = 0; f < frames; ++f) {
        HexKey key{};
        reader.GetObjHex(0, f, key, 2);
        path.push_back({key.x, key.y, key.z});
    }
    return path;
}

void ExpectSamePath(const std::vector<Vector>& got, const std::vector<Vector>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t f = 0; f < got.size(); ++f) {
        EXPECT_EQ(got[f].x, want[f].x) << f;
        EXPECT_EQ(got[f].y, want[f].y) << f;
        EXPECT_EQ(got[f].z, want[f].z) << f;
    }
}

struct SceneSolve {
    explicit SceneSolve(const std::string& file) {
        app.Load(file.c_str());
        app.ReloadAll();
        // Set after loading, so messages from the load are not collected. The callback holds this
        // object's address, so the object has to stay in place.
        app.messageCallback = [this](const std::string& m) { messages += m + "\n"; };
    }
    QvoI app{1, nullptr};
    std::string messages;
};

TEST(AdvCnsSolver, ASolveWithAConstraintTableRunsAsBeforeAndGoesOnWithoutBadRows) {
    const std::string folder = scenefiles::TestFolder();
    SolveSceneSpec spec;
    spec.mode = kSolveRefine;
    spec.frames = 30;
    spec.trackers = 30;
    spec.noisePx = 0.5;
    SolveSceneTruth truth;
    ASSERT_TRUE(WriteSolveScene(spec, folder + "/in.qvs", truth));

    // The scene without added constraint rows is the reference for both solves below.
    SceneSolve plain(folder + "/in.qvs");
    ASSERT_EQ(PassThruPhase(&plain.app).Run(), 1) << plain.messages;
    const std::vector<Vector> before = SolvedPath(plain.app, spec.frames);

    // A row of a kind no version knows and a disabled row: left out, the solve unchanged to the bit.
    SceneSolve unbuilt(folder + "/in.qvs");
    CnsRows rows(unbuilt.app);
    // Constraints are switched on, so that the unchanged path is due to the rows being left out.
    rows.EnableAll();
    const int line = rows.Add("S1", "Spiral", {rows.TrackerId(0), rows.TrackerId(1), rows.TrackerId(2)});
    const int off = rows.Add("D1", "FlattenPlane", {rows.TrackerId(0), rows.TrackerId(1), rows.TrackerId(2)});
    rows.SetI(off, kAdvCnsEnable, 0);
    SetText(&unbuilt.app, "old", kAdvCnsRoot, off, kAdvCnsError);
    ASSERT_EQ(PassThruPhase(&unbuilt.app).Run(), 1) << unbuilt.messages;
    ExpectSamePath(SolvedPath(unbuilt.app, spec.frames), before);
    EXPECT_EQ(unbuilt.app.GetI(kAdvCnsRoot, line, kAdvCnsSolveCode), 0);
    RString text;
    unbuilt.app.GetRS(text, kAdvCnsRoot, off, kAdvCnsError);
    EXPECT_STREQ(text.Text(), "");

    // Rows whose kinds join the solve: the bad ones refused with their messages, the good one solved.
    SceneSolve mixed(folder + "/in.qvs");
    CnsRows mixedRows(mixed.app);
    mixedRows.EnableAll();
    const int good = mixedRows.Add("L1", "Straighten", {mixedRows.TrackerId(0), mixedRows.TrackerId(1)});
    mixedRows.Add("B1", "Box", {mixedRows.TrackerId(0), mixedRows.TrackerId(1)});
    mixedRows.Add("L2", "Straighten", {mixedRows.TrackerId(3), 987654321});
    PassThruPhase phase(&mixed.app);
    // The run is made by hand here instead of by PassThruPhase::Run, because its traces have to be
    // replaced by those of TestKinds() between construction and DoCrank.
    Crank run(&phase, &mixed.app.solveStop);
    run.objects[0]->constraints.clear();
    run.objects[0]->LoadAdvCns(&phase, TestKinds());
    ASSERT_EQ(run.DoCrank(), 1) << mixed.messages;
    EXPECT_NE(mixed.messages.find(": B1: Should be exactly 8 trackers. L2: Member 2 names no tracker, change or "
                                  "remove it. "),
              std::string::npos)
        << mixed.messages;
    EXPECT_NE(mixed.messages.find("Activated 1 constraints"), std::string::npos) << mixed.messages;
    // The activated row does not move the camera: the path still equals the reference exactly,
    // while the row's solve code and error text are written back to the scene.
    ExpectSamePath(SolvedPath(mixed.app, spec.frames), before);
    EXPECT_EQ(mixed.app.GetI(kAdvCnsRoot, good, kAdvCnsSolveCode), kAdvResultLine);
    mixed.app.GetRS(text, kAdvCnsRoot, good, kAdvCnsError);
    EXPECT_STREQ(text.Text(), "2 members");
}

}  // namespace
