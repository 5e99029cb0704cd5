/*
 * Exercises the phase that writes solver results into the scene, PassThruPhase, against LeafPhase,
 * for which most of the same setters do nothing. Both work on one app, so a value written through
 * pass can be read through leaf. The tests go from plain round trips to refused results, emptied
 * lists, special cases of single writes, a run over broken references, and finally indices that
 * name nothing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "PhaseScene.h"

namespace {

constexpr int kShot = 1, kTracker = 2, kObject = 3, kConstraint = 16;

class PassThruPhaseWrites : public PhaseScene {};

// Each setter writes the field its getter reads back, on PassThruPhase only; LeafPhase leaves it.
TEST_F(PassThruPhaseWrites, SettersRoundTripThroughTheirGetters) {
    // The tracker rows capture this index by value, so they all work on the same tracker.
    const TkInt t = app.NewTracker(0);
    app.ResetObjAdvLensParm(2, 0);
    using Set = std::function<void(Phase&, double)>;
    using Get = std::function<double(Phase&)>;
    // The values are whole numbers or end in .25, which float and double both hold exactly, so the
    // loop can compare with EXPECT_EQ even where a field is stored in single precision. Each value
    // must also differ from what the getter returns beforehand, or the row could pass without a
    // write.
    const struct {
        const char* name;
        double value;
        Set set;
        Get get;
    } kRows[] = {
        {"shot rate", 1.25, [](Phase& p, double v) { p.SetShotRate(0, v); },
         [](Phase& p) { return p.GetShotRate(0); }},
        {"shot bias", 2.25, [](Phase& p, double v) { p.SetShotBiasTime(0, v); },
         [](Phase& p) { return p.GetShotBiasTime(0); }},
        {"start frame", 12, [](Phase& p, double v) { p.SetSolverStartFrame(0, int(v)); },
         [](Phase& p) { return p.GetSolverStartFrame(0); }},
        {"end frame", 40, [](Phase& p, double v) { p.SetSolverEndFrame(0, int(v)); },
         [](Phase& p) { return p.GetSolverEndFrame(0); }},
        {"scene error", 5.25, [](Phase& p, double v) { p.SetSolverSceneError(0, v); },
         [](Phase& p) { return p.GetSolverSceneError(0); }},
        {"distort", 6.25, [](Phase& p, double v) { p.SetObjDistort(0, v); },
         [](Phase& p) { return p.GetObjDistort(0); }},
        {"cubic", 7.25, [](Phase& p, double v) { p.SetObjCubic(0, v); },
         [](Phase& p) { return p.GetObjCubic(0); }},
        {"quartic", 8.25, [](Phase& p, double v) { p.SetObjQuartic(0, v); },
         [](Phase& p) { return p.GetObjQuartic(0); }},
        {"lens centre", 9.25,
         [](Phase& p, double v) {
             // The getter reads y and negates it. A setter that stored x in both places would give
             // -9.25 instead of 9.25.
             p.SetObjLensCenter(0, {v, -v});
         },
         [](Phase& p) { return -p.GetObjLensCenter(0).y; }},
        {"eccentricity", 10.25, [](Phase& p, double v) { p.SetObjEccentricity(0, v); },
         [](Phase& p) { return p.GetObjEccentricity(0); }},
        {"squash fov", 11.25, [](Phase& p, double v) { p.SetObjSquashFOV(0, v); },
         [](Phase& p) { return p.GetObjSquashFOV(0); }},
        {"squash slope", 12.25, [](Phase& p, double v) { p.SetObjSquashSlope(0, v); },
         [](Phase& p) { return p.GetObjSquashSlope(0); }},
        {"solved rolling", 13.25, [](Phase& p, double v) { p.SetObjSolvedRolling(0, v); },
         [](Phase& p) { return p.GetObjSolvedRolling(0); }},
        {"solved fov", 1.25, [](Phase& p, double v) { p.SetObjSolveFOV(0, 3, v, 2); },
         [](Phase& p) {
             // Filled in by the getter and used only when the returned state is 2. The fallback -1
             // equals no row's value, so a field of view that was not stored as solved fails the
             // row.
             double fov;
             return p.GetObjSolveFOV(0, 3, fov) == 2 ? fov : -1;
         }},
        {"fov key type", 3, [](Phase& p, double v) { p.SetObjSolveFOVKeyType(0, 3, int(v)); },
         [](Phase& p) { return p.GetObjSolveFOVKeyType(0, 3); }},
        {"path key", 16.25,
         [](Phase& p, double v) {
             // The first six numbers are x, y, z, tilt, pan and roll. The 2 is the state that
             // GetObjHex returns for a solved key, and 63 is 0x3f, one bit for each of the six
             // channels.
             p.SetObjHex(0, 2, {v, 0, 0, 0, 0, 0, 2, 63}, 0);
         },
         [](Phase& p) {
             HexKey key;
             return p.GetObjHex(0, 2, key, 0) == 2 ? key.x : -1;
         }},
        {"lens coefficient", 17.25, [](Phase& p, double v) { p.SetObjAdvLensParm(2, 0, 4, v); },
         [](Phase& p) { return p.GetObjAdvLensParm(2, 0, 4); }},
        {"anamorphic distance", 18.25, [](Phase& p, double v) { p.SetObjAnamorphDistance(0, 4, v); },
         [](Phase& p) { return p.GetObjAnamorphDistance(0, 4); }},
        {"seed position", 19.25,
         [t](Phase& p, double v) {
             // The value sits in y between two different numbers, so a swapped component shows up.
             p.SetTrackerSeedPos(t, {1, v, 2});
         },
         [t](Phase& p) { return p.GetTrackerSeedPos(t).y; }},
        {"solved position", 20.25,
         [t](Phase& p, double v) {
             // The last argument is the solved flag. The getter below looks at it first and falls
             // back to -1, so the row checks the flag and the position together.
             p.SetTrackerSolvePos(t, {1, 2, v}, 1);
         },
         [t](Phase& p) { return p.GetTrackerIsSolved(t) == 1 ? p.GetTrackerSolvePos(t).z : -1; }},
        {"link", 0, [t](Phase& p, double v) { p.SetTrackerLink(t, int(v)); },
         [t](Phase& p) { return p.GetTrackerLink(t); }},
        {"error", 22.25, [t](Phase& p, double v) { p.SetTrackerError(t, v); },
         [t](Phase& p) { return p.GetTrackerError(t); }},
        {"want far", 1, [t](Phase& p, double v) { p.SetTrackerWantFar(t, int(v)); },
         [t](Phase& p) { return p.GetTrackerWantFar(t); }},
        {"got far", 1, [t](Phase& p, double v) { p.SetTrackerGotFar(t, int(v)); },
         [t](Phase& p) { return p.GetTrackerGotFar(t); }},
        {"zwt", 1, [t](Phase& p, double v) { p.SetIsZWT(t, int(v)); }, [t](Phase& p) { return p.IsZWT(t); }},
        {"axis lock", 5, [t](Phase& p, double v) { p.SetTrackerAxisLock(t, int(v)); },
         [t](Phase& p) { return p.GetTrackerAxisLock(t); }},
        {"individual path", 27.25,
         [t](Phase& p, double v) {
             p.SetTrackerIndividualPath(t, 2, {v, 0, 0}, 2);
         },
         [t](Phase& p) {
             Vector q;
             return p.GetTrackerIndividualPath(t, 2, &q) == 2 ? q.x : -1;
         }},
        {"selected", 1, [t](Phase& p, double v) { p.SetSelected(t, int(v)); },
         [t](Phase& p) { return p.IsSelected(t); }},
        {"rig value", 29.25, [](Phase& p, double v) { p.SetShotStereoChanFixedValue(1, 0, v); },
         [](Phase& p) { return p.GetShotStereoChanValue(1, 0, 9); }},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        const double value = row.value;
        // Reading before any write gives the reference for the leaf check: after row.set(leaf,
        // value) the getter must still return exactly this.
        const double before = row.get(pass);
        ASSERT_NE(before, value);
        row.set(leaf, value);
        EXPECT_EQ(row.get(pass), before) << "the read-only phase writes nothing";
        row.set(pass, value);
        // Written through pass but read through leaf, so the value has to be in the shared scene
        // and not merely in a member of the writing phase.
        EXPECT_EQ(row.get(leaf), value);
    }
}

// A solved value that is not finite, or a field of view outside 0 to 180 degrees, is never written as
// solved; each is counted.
TEST_F(PassThruPhaseWrites, ImpossibleResultsAreNotWrittenAsSolved) {
    // Every row writes one bad result and then asks whether the scene reports it as solved.
    const TkInt t = app.NewTracker(0);
    const double nan = std::nan("");
    const struct {
        const char* name;
        std::function<void()> write;
        std::function<bool()> solved;
    } kRows[] = {
        {"path key", [&] { pass.SetObjHex(0, 2, {1, nan, 0, 0, 0, 0, 2, 63}, 0); },
         [&] {
             // Zeroed first, so the comparison with 2 never depends on leftover memory if the
             // getter fills nothing in.
             HexKey key{};
             return pass.GetObjHex(0, 2, key, 0) == 2;
         }},
        {"infinite transform", [&] {
             // One infinite component is enough to refuse the whole transform; the rest of it is
             // zero.
             Transform xf{};
             xf.t[1] = INFINITY;
             pass.SetObjSolveTrans(0, 4, xf, 2, 63);
         },
         [&] {
             HexKey key{};
             return pass.GetObjHex(0, 4, key, 0) == 2;
         }},
        {"field of view pi", [&] { pass.SetObjSolveFOV(0, 3, M_PI, 2); },
         [&] {
             // M_PI is 180 degrees, and the upper limit itself is refused. Any state other than 0
             // would count as solved here.
             double fov = 0;
             return pass.GetObjSolveFOV(0, 3, fov) != 0;
         }},
        {"field of view NaN", [&] { pass.SetObjSolveFOV(0, 5, nan, 2); },
         [&] {
             double fov = 0;
             return pass.GetObjSolveFOV(0, 5, fov) != 0;
         }},
        {"tracker", [&] { pass.SetTrackerSolvePos(t, {0, 0, nan}, 1); },
         [&] { return pass.GetTrackerIsSolved(t) != 0; }},
    };
    int refused = 0;
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        row.write();
        EXPECT_FALSE(row.solved());
        // The counter runs on across the rows, so it must grow by exactly one per write. A refusal
        // counted twice, or not at all, fails at the row that caused it.
        EXPECT_EQ(pass.refusedResults, ++refused);
    }
}

TEST_F(PassThruPhaseWrites, ListsAreEmptiedAndRebuilt) {
    const TkInt t = app.NewTracker(0);
    // Puts one entry in each of the three lists, so the zero counts further down result from the
    // deletions and not from lists that were never filled.
    pass.SetObjHex(0, 3, {1, 2, 3, 0, 0, 0, 2, 63}, 0);
    pass.SetObjSolveFOV(0, 3, 0.5, 2);
    pass.SetTrackerIndividualPath(t, 3, {1, 2, 3}, 2);
    // Deleting through the leaf phase must leave the path alone, which the next line confirms
    // before pass really deletes it.
    leaf.DeleteObjHistory(0);
    EXPECT_EQ(leaf.GetObjHasHistory(0, 0), 1);
    pass.DeleteObjHistory(0);
    pass.DeleteObjFOVHistory(0);
    pass.ClearTrackerIndividualPath(t);
    EXPECT_EQ(leaf.GetObjHasHistory(0, 0), 0);
    EXPECT_EQ(leaf.GetObjHasFOVHistory(0), 0);
    EXPECT_EQ(leaf.GetTrackerIndividualPathLength(t), 0);

    pass.SetObjAnamorphDistance(0, 5, 2.0);
    ASSERT_EQ(leaf.ObjAnamorphDistanceNumKey(0), 1);
    pass.ResetObjAnamorphDistance(0);
    EXPECT_EQ(leaf.ObjAnamorphDistanceNumKey(0), 0);
    // After the reset the key count is 0, yet element 0 of field 268 still reads as this default
    // key, compared byte for byte.
    const GenKey prototype = {{0, 0, 0}, -1, 1};
    GenKey stored;
    ReadElement(&app, kObject, 0, 268, 0, &stored, sizeof stored);
    EXPECT_EQ(std::memcmp(&stored, &prototype, sizeof stored), 0);
}

TEST_F(PassThruPhaseWrites, EdgeCasesOfTheWrites) {
    // Zero and negative rates both read back as 30.0; the sign is not simply dropped, which would
    // give 24.
    for (const double rate : {0.0, -24.0}) {
        pass.SetShotRate(0, rate);
        EXPECT_EQ(leaf.GetShotRate(0), 30.0) << rate;
    }
    pass.SetShotRate(0, NAN);
    EXPECT_TRUE(std::isnan(leaf.GetShotRate(0))) << "not a number is stored as given";

    const HexKey key = {1, 2, 3, 0.1, 0.2, 0.3, 2, 63};
    // The last argument selects the path: 0 is the solved path, 1 the seed path, and 2 depends on
    // the scene, taking the seed path while the solved one is empty and the solved one as soon as
    // it has keys.
    pass.SetObjHex(0, 4, key, 2);
    HexKey got;
    EXPECT_EQ(leaf.GetObjHex(0, 4, got, 1), 2) << "mode 2 on an empty solved path writes the seed path";
    EXPECT_EQ(leaf.GetObjHasHistory(0, 0), 0);
    // Writing frame 5 of an empty path has to create entries 0 to 4 as well. They must read as
    // state 0, or the solver would take invented positions for solved ones.
    pass.SetObjHex(0, 5, key, 0);
    EXPECT_EQ(leaf.GetObjHex(0, 5, got, 0), 2);
    for (int f = 0; f < 5; ++f) EXPECT_EQ(leaf.GetObjHex(0, f, got, 0), 0) << "prototype copies " << f;
    pass.SetObjHex(0, 1, key, 2);
    EXPECT_EQ(leaf.GetObjHex(0, 1, got, 0), 2) << "now the solved path has keys";
    // Mode 3 also lands on the solved path, at least once that path has keys.
    pass.SetObjHex(0, 2, key, 3);
    EXPECT_EQ(leaf.GetObjHex(0, 2, got, 0), 2);

    // The type is set before the value, because the point is that a later write of the value does
    // not reset it.
    pass.SetObjSolveFOVKeyType(0, 6, 1);
    pass.SetObjSolveFOV(0, 6, 0.8, 1);
    EXPECT_EQ(leaf.GetObjSolveFOVKeyType(0, 6), 1) << "the key type is kept";

    const TkInt t = app.NewTracker(0);
    // 0x1B is binary 11011. Writing lock 5 (101) replaces the low three bits, clears 0x08 and
    // keeps 0x10, which gives 10101, or 0x15.
    SetI(kTracker, t, 19, 0x1B);
    pass.SetTrackerAxisLock(t, 5);
    EXPECT_EQ(app.GetI(kTracker, t, 19), 0x15) << "the pegged bit survives";

    pass.SetTrackerIndividualPath(t, 0, {0.1, 0, 0}, 2);
    Vector q;
    leaf.GetTrackerIndividualPath(t, 0, &q);
    // This is 0.1 rounded to single precision and widened again: individual paths are stored as
    // floats, so callers must not expect the exact double back.
    EXPECT_EQ(q.x, 0.10000000149011612);

    const int r = NewConstraint();
    // Constraint results are an exception to the read-only rule: the leaf phase writes them too,
    // so both phases go through the same checks.
    for (Phase* phase : {static_cast<Phase*>(&leaf), static_cast<Phase*>(&pass)}) {
        phase->SetAdvCnsError(r, "");
        EXPECT_EQ(app.GetLength(kConstraint, r, 22), 1) << "an empty text of one byte";
        phase->SetAdvCnsIsSolved(r, 1);
        phase->SetAdvCnsResult(r, 3, {1, 2, 3});
        EXPECT_EQ(leaf.GetAdvCnsIsSolved(r), 1);
        EXPECT_EQ(leaf.GetAdvCnsResult(r, 3).z, 3);
        // Back to unsolved, so the second phase has to set the flag itself.
        phase->SetAdvCnsIsSolved(r, 0);
    }
}

TEST_F(PassThruPhaseWrites, ARunOverADamagedSceneEnds) {
    const TkInt t = app.NewTracker(0);
    // These writes plant references that lead nowhere. Field 1 of a moving object is the index of
    // its camera, and 999 names no object.
    SetI(kTracker, t, 24, 999);
    SetRecord(DT_INT, 12345, kObject, 0, 8, 1);
    const Pint moving = app.NewObj(1);
    SetI(kObject, moving, 1, 999);
    SetI(kObject, moving, 2, -4);
    // The camera has no usable tracker and the moving object no camera: nothing is solved, and the
    // run says so without failing.
    EXPECT_EQ(pass.Run(), 1);
    // The camera and the moving object are both still there, and the run has added none.
    EXPECT_EQ(app.GetCount(kObject), 2);
}

// Indices the scene does not hold read as nothing and write nothing; the root tables survive.
TEST_F(PassThruPhaseWrites, IndicesOutsideTheSceneAreHarmless) {
    // Gives index 0 something to refer to in the tracker and constraint tables, so calls such as
    // SetAdvCnsResult(0, bad, v) have just one bad argument.
    app.NewTracker(0);
    NewConstraint();
    const int counts[] = {app.GetCount(kShot), app.GetCount(kTracker), app.GetCount(kObject),
                          app.GetCount(kConstraint)};
    // One index below the range and one above it. The lookups below return -1 for "none", so -1
    // can easily reach another call as an index.
    for (const int bad : {-1, 999}) {
        SCOPED_TRACE(bad);
        // Filled with ones, so the zero found in six[5] proves that a failed getter clears its
        // output instead of leaving it as it was.
        double fov = 1, six[6] = {1, 1, 1, 1, 1, 1};
        QvPoint uv;
        Vector v;
        HexKey hex;
        Transform xf;
        OldTransformKey xfKey;
        SolverLensModel lens;
        EXPECT_EQ(pass.GetObjFOV(bad, 0, fov), 0);
        EXPECT_EQ(pass.GetShotStereoActuals(bad, 0, six), 0);
        EXPECT_EQ(six[5], 0);
        EXPECT_EQ(pass.GetTrackerHistory(bad, 0, uv, fov), 0);
        EXPECT_EQ(pass.GetPointWorldPos(bad, 0, v), 0);
        EXPECT_EQ(pass.GetObjHex(bad, 0, hex, 2), 0);
        EXPECT_EQ(pass.GetObjTrans(bad, 0, xf, nullptr), 0);
        EXPECT_EQ(pass.GetObjSeedTrans(bad, 0, xf, nullptr) + pass.GetObjSolveTrans(bad, 0, xf, nullptr), 0);
        EXPECT_EQ(pass.GetObjXFKey(bad, 0, xfKey, 0), 0);
        // This form has no status to return. It hands back a transform with 1 on the diagonal, as
        // an identity has, rather than all zeros.
        EXPECT_EQ(pass.GetObjTrans(bad, 0).r[1][1], 1);
        pass.GetObjLensModel(bad, 0, lens);
        EXPECT_EQ(pass.GetObjHasHistory(bad, 1) + pass.GetObjHasFOVHistory(bad), 0);
        EXPECT_EQ(pass.GetTrackerIndividualPathLength(bad) + pass.IsTrackerWeightAnimated(bad), 0);
        EXPECT_EQ(pass.ObjAdvLensParmNumKey(0, bad) + pass.ObjAnamorphDistanceNumKey(bad), 0);
        // Results that are indices or frames fail with -1, because 0 would name a real object or
        // frame. Counts, states and values fail with 0.
        EXPECT_EQ(pass.OtherStereo(bad), -1);
        EXPECT_EQ(pass.StereoLeft(bad), -1);
        EXPECT_EQ(pass.DominantStereo(bad), -1);
        EXPECT_EQ(pass.ObjAdvLensParmKeyFrame(0, bad, 0), -1);
        EXPECT_EQ(pass.ObjAnamorphDistanceKeyFrame(bad, 0), -1);
        EXPECT_EQ(pass.GetTrackerShot(bad), -1);
        EXPECT_EQ(pass.GetShotStereoChanValue(bad, 0, 0) + pass.GetShotStereoChanWeight(0, bad, 0), 0);
        EXPECT_EQ(pass.GetSolverAxisLockStatus(bad) + pass.GetSoftLockWeight(0, bad, 0), 0);
        EXPECT_EQ(pass.GetObjDistanceConstraint(bad, 0) + pass.GetObjFilterFrequency(bad, 0) +
                      pass.GetObjFilterStrength(bad, 0) + pass.GetTrackerWeight(bad, 0),
                  0);
        EXPECT_EQ(pass.GetObjAdvLensParm(bad, 0, 0) + pass.GetObjAnamorphDistance(bad, 0), 0);
        EXPECT_EQ(pass.Selected(bad), -1);

        // The setters return nothing to compare. What they may have damaged is checked after the
        // loop, through the table counts and types.
        pass.SetShotRate(bad, 24);
        pass.SetShotBiasTime(bad, 1);
        pass.SetSolverStartFrame(bad, 1);
        pass.SetSolverEndFrame(bad, 1);
        pass.SetSolverSceneError(bad, 1);
        pass.SetObjHex(bad, 0, hex, 0);
        // Where a call takes two indices, the bad one is tried in the second place too, with a
        // valid 0 in the first.
        pass.SetObjHex(0, bad, hex, 0);
        pass.SetObjSolveFOV(bad, 0, 1, 2);
        pass.SetObjSolveFOV(0, bad, 1, 2);
        pass.SetObjSolveFOVKeyType(bad, 0, 1);
        pass.DeleteObjHistory(bad);
        pass.DeleteObjFOVHistory(bad);
        pass.SetObjDistort(bad, 1);
        pass.SetObjLensCenter(bad, {1, 1});
        pass.ResetObjAdvLensParm(bad, 0);
        pass.ResetObjAdvLensParm(0, bad);
        pass.SetObjAdvLensParm(0, bad, 0, 1);
        pass.ResetObjAnamorphDistance(bad);
        pass.SetObjAnamorphDistance(bad, 0, 1);
        pass.SetSelected(bad, 1);
        pass.SetTrackerAxisLock(bad, 1);
        pass.SetTrackerSeedPos(bad, v);
        pass.SetTrackerLink(bad, 0);
        pass.SetTrackerSolvePos(bad, v, 1);
        pass.SetTrackerIndividualPath(bad, 0, v, 2);
        pass.SetTrackerIndividualPath(0, bad, v, 2);
        pass.ClearTrackerIndividualPath(bad);
        pass.SetTrackerError(bad, 1);
        pass.SetTrackerWantFar(bad, 1);
        pass.SetTrackerGotFar(bad, 1);
        pass.SetIsZWT(bad, 1);
        pass.SetAdvCnsIsSolved(bad, 1);
        pass.SetAdvCnsResult(bad, 0, v);
        pass.SetAdvCnsResult(0, bad, v);
        pass.SetAdvCnsError(bad, "x");
        pass.ChopTrackerWeight(bad, 2);
        pass.SetShotStereoChanFixedValue(bad, 0, 1);
        pass.SetShotStereoChanFixedValue(0, bad, 1);
        pass.SetObjSolveTrans(bad, 0, xf, 2, 63);
        pass.SetObjXFKey(bad, 0, xfKey, 0);
        pass.CalcPathSpline(bad, 0, 1);
        pass.CalcFOVSpline(bad);
        pass.UpdateZWT(bad);
        pass.StereoPanSet(bad, 0, 10, 1, 3, -1);
        pass.CalcTrackerIndividualPath(bad);
    }
    const int after[] = {app.GetCount(kShot), app.GetCount(kTracker), app.GetCount(kObject),
                         app.GetCount(kConstraint)};
    // A setter that grew a table to reach entry 999 would raise its count.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(after[i], counts[i]) << "root table " << i;
    // A write at a bad index could also replace a whole table by a plain value, so each root must
    // still be a node.
    for (const int root : {kShot, kTracker, kObject, kConstraint}) EXPECT_EQ(app.GetSafeType(root), DT_NOD);
}

}  // namespace
