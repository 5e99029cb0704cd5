/*
 * Checks how a ParmTrace turns the keys of a lens coefficient into values at the frames listed in
 * a LensTrace. ParmScene builds both sides, and each test adds keys before it constructs a trace,
 * since mode, keys and blends are expected right after construction. The tests then cover
 * interpolation, the choice of the key to activate, and the spreading of a frame's partial
 * derivatives over key columns.
 */
#include <gtest/gtest.h>

#include "Mave/Main/numerics/Strident.h"
#include "Mave/Main/solver/LensTrace.h"
#include "Mave/Main/solver/ParmTrace.h"
#include "SolverScene.h"

namespace {

// Coefficient 0 of a radial camera keyed at frames 10 (0.1) and 110 (1.1); solver frames below.
struct ParmScene : SolverScene {
    // DeleteKeys works on field 140, the field Keyed writes, so a trace sees just the keys its
    // test adds.
    ParmScene() {
        SetI(3, 0, 138, kLensRadial4);
        app.ResetObjAdvLensParms(0, 1);
        KeyAccessor(1, &app, 3, 0, 140).DeleteKeys(0, 8, 0);
        lens.camObj = 0;
        lens.frames = {5, 10, 54, 56, 60, 61, 110, 120};
        lens.nFrames = static_cast<int>(lens.frames.size());
    }
    void TwoKeys() {
        Keyed(3, 0, 140, 10, 0.1);
        Keyed(3, 0, 140, 110, 1.1);
    }
    LensTrace lens;
};

// Positions in lens.frames, not frame numbers. The kAt names count from the first key: kAt44 is
// frame 54, 44 of the 100 frames between the keys.
enum Frame { kBefore, kFirstKey, kAt44, kAt46, kAt50, kAt51, kLastKey, kAfter };

TEST(ParmTrace, KeyedValuesBlendBetweenKeysAndHoldOutside) {
    ParmScene s;
    s.TwoKeys();
    const ParmTrace t(&s.phase, &s.lens, 0, kParmKeyed);
    EXPECT_EQ(t.mode, kParmKeyed);
    EXPECT_EQ(t.nKeys, 2);
    // At frame 54 the blend is 0.44, so the value is 0.1 + 0.44 * (1.1 - 0.1) = 0.54.
    const struct {
        int frame, key;
        double value;
    } kCases[] = {
        {kBefore, 0, 0.1}, {kFirstKey, 0, 0.1}, {kAt44, 0, 0.54}, {kLastKey, 1, 1.1}, {kAfter, 1, 1.1}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.frame);
        EXPECT_EQ(t.blend[c.frame].key, c.key);
        EXPECT_NEAR(t.Value(c.frame), c.value, 1e-6);
    }
    EXPECT_EQ(t.blend[kAfter].t, 0);
}

TEST(ParmTrace, OneKeyIsAConstantAndNoKeyReadsFrameZero) {
    ParmScene s;
    s.Keyed(3, 0, 140, 30, 0.4);
    const ParmTrace one(&s.phase, &s.lens, 0, kParmKeyed);
    EXPECT_EQ(one.mode, kParmFixed);
    EXPECT_EQ(one.Value(kAfter), 0.4);
    ParmScene empty;
    const ParmTrace none(&empty.phase, &empty.lens, 0, kParmKnown);
    ASSERT_EQ(none.nKeys, 1);
    EXPECT_EQ(none.keys[0].frame, 0);
    EXPECT_TRUE(none.blend.empty());
}

TEST(ParmTrace, ActivationPicksTheNearerKeyAndGivesInAfterThreeTries) {
    {
        ParmScene s;
        s.TwoKeys();
        ParmTrace t(&s.phase, &s.lens, 0, kParmKeyed);
        // Frame 60 is exactly halfway, and the tie goes to the earlier key.
        t.Activate(kAt50);
        EXPECT_EQ(t.keys[0].active, 1);
        EXPECT_EQ(t.keys[1].active, 0);
        ParmTrace u(&s.phase, &s.lens, 0, kParmKeyed);
        u.Activate(kAt51);
        EXPECT_EQ(u.keys[0].active, 0);
        EXPECT_EQ(u.keys[1].active, 1);
    }
    ParmScene s;
    s.TwoKeys();
    ParmTrace t(&s.phase, &s.lens, 0, kParmKeyed);
    t.keys[1].active = 1;
    t.Activate(kAt44);
    EXPECT_EQ(t.keys[0].active, 1);
    // Returns key 0 to its unused state, so the refusals below count from zero. At 0.44 it was
    // taken at once; at 0.46, with key 1 active, it is not.
    t.keys[0].active = 0;
    t.keys[0].useCount = 0;
    for (int i = 0; i < 3; ++i) {
        t.Activate(kAt46);
        EXPECT_EQ(t.keys[0].active, 0) << i;
    }
    t.Activate(kAt46);
    EXPECT_EQ(t.keys[0].active, 1) << "the fourth try";
    ParmTrace known(&s.phase, &s.lens, 0, kParmKnown);
    known.Activate(kFirstKey);
    EXPECT_EQ(known.keys[0].active, 0);
}

TEST(ParmTrace, PerFrameValuesStartFromTheLastActivatedFrame) {
    ParmScene s;
    s.TwoKeys();
    ParmTrace t(&s.phase, &s.lens, 0, kParmPerFrame);
    ASSERT_EQ(t.perFrame.size(), 8u);
    EXPECT_EQ(t.nKeys, 0);
    t.Activate(kAt44);
    EXPECT_NEAR(t.Value(kAt44), 0.54, 1e-9) << "keeps its own value";
    // The keys would give 1.1 here.
    t.Activate(kAfter);
    EXPECT_NEAR(t.Value(kAfter), 0.54, 1e-9);
    EXPECT_EQ(t.lastActivated, kAfter);
}

TEST(ParmTrace, PartialsSpreadOntoTheKeyColumns) {
    ParmScene s;
    s.TwoKeys();
    // Set before the trace is built, since blends are per lens frame. Frame 35 lies a quarter of
    // the way, so 4 splits into 3 and 1.
    s.lens.frames = {10, 35, 110};
    s.lens.nFrames = 3;
    ParmTrace keyed(&s.phase, &s.lens, 0, kParmKeyed);
    keyed.keys[0].column = 1;
    keyed.keys[1].column = 2;
    double fromData[2][2] = {{0, 4}, {0, -8}};
    double toData[2][3] = {};
    const Strident from{&fromData[0][0], 2, 2, 2};
    Strident to{&toData[0][0], 2, 3, 3};
    s.lens.ExpandParmPartials(&keyed, 1, from, 1, to);
    EXPECT_DOUBLE_EQ(toData[0][1], 3);
    EXPECT_DOUBLE_EQ(toData[0][2], 1);
    EXPECT_DOUBLE_EQ(toData[1][1], -6);
    EXPECT_DOUBLE_EQ(toData[1][2], -2);
    ParmTrace perFrame(&s.phase, &s.lens, 0, kParmPerFrame);
    s.lens.ExpandParmPartials(&perFrame, 1, from, 1, to);
    EXPECT_DOUBLE_EQ(toData[0][1], 3) << "a per-frame track adds nothing";
}

}  // namespace
