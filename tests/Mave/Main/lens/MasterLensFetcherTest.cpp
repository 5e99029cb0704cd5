/*
 * Keys two fisheye coefficients in a small scene and checks what MasterLensFetcher writes into an
 * engine at frames 0 and 5. LoadFrame has to switch the engine's type, fill its coefficients from
 * the channels and redo the set-up, so the flags and the mapped points are checked as well as the
 * values.
 */
#include <gtest/gtest.h>

#include "LensTestLenses.h"
#include "Mave/Main/lens/MasterLensFetcher.h"
#include "Mave/Main/scene/Scene.h"

namespace {

constexpr int kObjects = 3;
constexpr int kFirstColumn = 140;

TEST(MasterLensFetcher, FeedsKeyedCoefficientsFrameByFrame) {
    // One object whose fisheye coefficients are channels; the angle term p0 and the offset p6 are keyed.
    Scene scene;
    scene.undoSuppress = 1;
    scene.Sprout(kObjects);
    scene.Sprout(kObjects, 0);
    for (int i = 0; i < AdvLensCoefficientCount(kLensFisheyeEquisolid); ++i) {
        // Each channel starts at its neutral value, so an unkeyed one such as adv[4] still reads
        // 1.
        const GenKey prototype{{AdvLensNeutralValue(kLensFisheyeEquisolid, i), 0, 0}, -1, 1};
        scene.SetList(DT_GENKEY, &prototype, 32, kObjects, 0, kFirstColumn + i);
    }
    KeyAccessor(1, &scene, kObjects, 0, kFirstColumn).SetKeyDbl(0, 0.0);
    // Keys of 0 at frame 0 and 0.2 at frame 10 give 0.1 at frame 5.
    KeyAccessor(1, &scene, kObjects, 0, kFirstColumn).SetKeyDbl(10, 0.2);
    // A lone key holds on both sides: 0.05 is read at frame 0 too, before the key at 4.
    KeyAccessor(1, &scene, kObjects, 0, kFirstColumn + 6).SetKeyDbl(4, 0.05);
    scene.undoSuppress = 0;

    MasterLensFetcher fetcher(&scene, kLensFisheyeEquisolid, kObjects, 0, kFirstColumn);
    EXPECT_EQ(fetcher.count, 8);
    // The engine starts as a classic lens, so the type change must come from the fetcher.
    SolverLensEngine engine(SolverLensModelInitial(), 1.5);
    fetcher.LoadFrame(engine, 0);
    EXPECT_EQ(engine.model.type, kLensFisheyeEquisolid);
    EXPECT_EQ(engine.notClassic, 1);
    EXPECT_EQ(engine.identity, 0);
    EXPECT_EQ(engine.simple, 1);
    EXPECT_EQ(engine.model.adv[4], 1);
    EXPECT_EQ(engine.model.adv[6], 0.05);
    const QvPoint atStart = engine.Apply({0.6, 0.3}, 1, nullptr);

    fetcher.LoadFrame(engine, 5);
    EXPECT_DOUBLE_EQ(engine.model.adv[0], 0.1);
    EXPECT_EQ(engine.simple, 0);
    EXPECT_EQ(engine.lensApply, &SolverLensEngine::FishLensApply);
    const QvPoint atMiddle = engine.Apply({0.6, 0.3}, 1, nullptr);
    EXPECT_NE(atStart.x, atMiddle.x);
    const SolverLensEngine direct(AdvancedLens(kLensFisheyeEquisolid, {0.1, 0, 0, 0, 1, 1, 0.05, 0}), 1.5);
    const QvPoint expected = direct.Apply({0.6, 0.3}, 1, nullptr);
    EXPECT_DOUBLE_EQ(atMiddle.x, expected.x);
    EXPECT_DOUBLE_EQ(atMiddle.y, expected.y);

    EXPECT_EQ(MasterLensFetcher(&scene, kLensClassic, kObjects, 0, kFirstColumn).count, 0);
}

}  // namespace
