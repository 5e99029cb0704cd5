/*
 * Checks how constructing a Crank turns the raw lens fields of a scene into a LensTrace. Each test
 * writes its fields first and builds the Crank afterwards, since the constructor does the reading,
 * and the expectations come from run.lenses[0] with no solve in between. The cases run from focal
 * values and field-of-view locks, through passive and 360 cameras that override the requested lens
 * mode, to the classic and the track-based distortion models.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Mave/Main/solver/Crank.h"
#include "SolverScene.h"

namespace {

// Cotangent of half the full angle, in radians: pi/2 gives 1, pi/4 gives about 2.414. An angle of
// 0 would divide by zero.
double Focal(double fov) { return 1 / std::tan(fov / 2); }

struct LensScene : SolverScene {
    LensScene() { AddTracker(0, kEveryFrame); }
    void LensMode(int mode) { SetI(3, 0, 11, mode); }
    // The mode is narrowed to one byte because the field is written as DT_CHAR with size 1; n
    // selects the coefficient whose byte is set.
    void ParmMode(int n, int mode) {
        const int8_t m = static_cast<int8_t>(mode);
        app.Set(DT_CHAR, &m, 1, 3, 0, 139, n);
    }
};

TEST(CrankLens, FocalValuesByLensMode) {
    // Per-frame focals are taken from the seeds in the known mode alone. The other modes leave
    // each frame at 1 and inactive, and the guess modes put their starting value in seedFocal
    // instead.
    const struct {
        const char* name;
        int mode;
        bool seedAtFirst;
        double seedFocal;
        std::vector<double> focal;
        std::vector<uint8_t> active;
    } kCases[] = {
        {"known",
         kLensKnown,
         true,
         1,
         {Focal(0.8), 1, Focal(0.5), Focal(0.6), 1, 1, 1, 1, 1, 1},
         {1, 0, 1, 1, 0, 0, 0, 0, 0, 0}},
        {"fixed", kLensFixed, true, 1, std::vector<double>(10, 1.0), std::vector<uint8_t>(10, 0)},
        {"guess with a seed", kLensGuess, true, Focal(0.8), std::vector<double>(10, 1.0),
         std::vector<uint8_t>(10, 0)},
        {"guess without", kLensGuess, false, Focal(M_PI / 4), std::vector<double>(10, 1.0),
         std::vector<uint8_t>(10, 0)},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        LensScene s;
        s.LensMode(c.mode);
        // Without a seed on frame 0 the guess falls back to Focal(pi/4), even though frames 2 and
        // 3 carry seeds.
        if (c.seedAtFirst) s.SeedFov(0, 0, 0.8);
        // The last argument 0 switches this seed off, so frame 1 reads 1 and inactive in the known
        // case; the values 2 and 1 below both count as usable.
        s.SeedFov(0, 1, 0.7, 0);
        s.SeedFov(0, 2, 0.5, 2);
        s.SeedFov(0, 3, 0.6, 1);
        Crank run(&s.phase, &s.stop);
        const LensTrace& lens = *run.lenses[0];
        EXPECT_EQ(lens.lensMode, c.mode);
        EXPECT_DOUBLE_EQ(lens.seedFocal, c.seedFocal);
        // Frames past the seed list read its last element, so only the first four are set here.
        for (int k = 0; k < 4; ++k) {
            EXPECT_DOUBLE_EQ(lens.focal[k], c.focal[k]) << k;
            EXPECT_EQ(lens.focalActive[k], c.active[k]) << k;
        }
    }
}

TEST(CrankLens, ZoomFieldOfViewLocksWithTheirWeights) {
    LensScene s;
    s.LensMode(kLensZoom);
    s.Lock(0, {2, 3}, kLockFov);
    s.SeedFov(0, 2, 0.5);
    s.SeedFov(0, 3, 0.6);
    // The existing weight keys go first, so that the two keys below alone decide the weights: 80
    // becomes 10, and 0 stays 0, which marks a hard lock.
    KeyAccessor(1, &s.app, 3, 0, 48).DeleteKeys(0, 8, 0);
    s.Keyed(3, 0, 48, 2, 80);
    s.Keyed(3, 0, 48, 3, 0);
    Crank run(&s.phase, &s.stop);
    const LensTrace& lens = *run.lenses[0];
    ASSERT_EQ(lens.fovLockData.size(), 10u);
    EXPECT_EQ(lens.fovLockData[1], 0);
    EXPECT_DOUBLE_EQ(lens.fovLockData[2], Focal(0.5));
    EXPECT_DOUBLE_EQ(lens.fovLockData[3], Focal(0.6));
    EXPECT_NEAR(lens.fovLockWeight[2], 10, 1e-9);
    EXPECT_EQ(lens.fovLockWeight[3], 0) << "a hard lock";
}

TEST(CrankLens, APassiveCameraIsKnownFromItsFieldOfView) {
    for (int mode : {kSolveDisabled, kSolveMocap}) {
        LensScene s;
        s.LensMode(kLensZoom);
        // Solve bits 0 to 7 are requested here, so the zero flags at the end come from the camera
        // being passive and not from unset bits.
        s.SetI(3, 0, 13, 0x7f | 0x80);
        s.Mode(0, mode);
        // The first member is the angle: written to frame 4, it must come back as Focal(0.9)
        // although the scene asked for a zoom lens.
        const FovKey key{0.9, 2, 1};
        s.app.Set(DT_FOVKEY, &key, sizeof key, 3, 0, 9, 4);
        Crank run(&s.phase, &s.stop);
        const LensTrace& lens = *run.lenses[0];
        EXPECT_EQ(lens.lensMode, kLensKnown);
        EXPECT_DOUBLE_EQ(lens.focal[4], Focal(0.9));
        for (int i = 0; i < 7; ++i) EXPECT_EQ(lens.solveClassic[i], 0);
        EXPECT_EQ(lens.solveRolling, 0);
    }
}

// Most fields are copied as they stand, but two are converted: the eccentricity is halved, -0.5 to
// -0.25, and the angle pi/2 becomes the distance 1, the same result Focal gives.
TEST(CrankLens, ClassicModelAndItsSolveFlags) {
    LensScene s;
    s.SetD(3, 0, 12, -0.1);
    s.SetD(3, 0, 117, 0.02);
    s.SetD(3, 0, 120, -0.5);
    s.SetD(3, 0, 121, M_PI / 2);
    s.SetD(3, 0, 122, 1.2);
    s.SetD(1, 0, 15, 2.0);
    s.SetD(3, 0, 123, 0.3);
    // Bits 0 and 3 must land in solveClassic[0] and [3], and bit 1 is left out to show that its
    // neighbour stays 0.
    s.SetI(3, 0, 13, 0x1 | 0x8 | 0x80 | 0x100);
    Crank run(&s.phase, &s.stop);
    const LensTrace& lens = *run.lenses[0];
    EXPECT_EQ(lens.model.type, kLensClassic);
    EXPECT_EQ(lens.model.k, -0.1);
    EXPECT_EQ(lens.model.cubic, 0.02);
    EXPECT_EQ(lens.model.eccentricity, -0.25);
    EXPECT_DOUBLE_EQ(lens.model.anamorphicDistance, 1.0);
    EXPECT_EQ(lens.model.squeeze, 1.2);
    EXPECT_EQ(lens.model.focalRelative, 1);
    EXPECT_EQ(lens.model.adv[kAdvLensCoefficients - 1], 2.0);
    EXPECT_EQ(lens.solveClassic[0], 1);
    EXPECT_EQ(lens.solveClassic[3], 1);
    EXPECT_EQ(lens.solveClassic[1], 0);
    EXPECT_EQ(lens.solveRolling, 1);
    EXPECT_EQ(lens.rollingShutter, 0.3);
    EXPECT_EQ(lens.nCoeffs, 0);
}

TEST(CrankLens, A360ShotIsKnownAndSolvesNoLensTerm) {
    LensScene s;
    s.LensMode(kLensZoom);
    // This shot field outranks the zoom mode set above. Even origLensMode then reads known, so the
    // zoom request does not survive there either.
    s.SetI(1, 0, 118, 1);
    s.SetI(3, 0, 13, 0xff);
    Crank run(&s.phase, &s.stop);
    EXPECT_EQ(run.lenses[0]->lensMode, kLensKnown);
    EXPECT_EQ(run.lenses[0]->origLensMode, kLensKnown);
    EXPECT_EQ(run.lenses[0]->solveClassic[0], 0);
}

TEST(CrankLens, AdvancedCoefficientTracksByMode) {
    LensScene s;
    s.SetI(3, 0, 138, kLensAnamorphic6);
    s.app.ResetObjAdvLensParms(0, 1);
    // Coefficient n has its mode in byte n of field 139 and its keys in field 140 + n. The first
    // four coefficients take one mode each, and the rest are ignored.
    const int modes[23] = {kParmKnown, kParmPerFrame, kParmDriven, kParmKeyed};
    for (int n = 0; n < 23; ++n) {
        s.ParmMode(n, n < 4 ? modes[n] : kParmIgnored);
        KeyAccessor(1, &s.app, 3, 0, 140 + n).DeleteKeys(0, 8, 0);
    }
    s.Keyed(3, 0, 140, 0, 0.05);
    s.Keyed(3, 0, 141, 0, 0.1);
    // The second key makes the track vary, so it is the one listed in perFrameTracks, and Value(9)
    // must return this key exactly.
    s.Keyed(3, 0, 141, 9, 1.0);
    for (int f : {2, 6}) s.Keyed(3, 0, 142, f, 0.01 * f);
    s.Keyed(3, 0, 143, 4, 0.3);
    // Fields 269 and 268 are the mode and the keys of the anamorphic distance. A known track
    // holding one zero key has no effect, so no trace is kept for it.
    s.SetI(3, 0, 269, kParmKnown);
    KeyAccessor(1, &s.app, 3, 0, 268).DeleteKeys(0, 8, 0);
    s.Keyed(3, 0, 268, 0, 0);
    Crank run(&s.phase, &s.stop);
    const LensTrace& lens = *run.lenses[0];
    ASSERT_EQ(lens.nCoeffs, 23);
    ASSERT_EQ(lens.coeffs.size(), 23u);
    EXPECT_EQ(lens.model.type, kLensAnamorphic6);
    EXPECT_EQ(lens.model.adv[0], 0.05) << "a known track's first key";
    EXPECT_EQ(lens.model.adv[3], 0) << "a solved track starts neutral";
    // Neutral is not 0 for each coefficient: this one rests at 1.
    EXPECT_EQ(lens.model.adv[20], 1);
    EXPECT_EQ(lens.coeffs[3]->mode, kParmFixed) << "a keyed track with one key";
    EXPECT_EQ(lens.perFrameTracks, std::vector<int>{1});
    // perFrameId is the position within perFrameTracks, not the coefficient number, so coefficient
    // 1 gets id 0.
    EXPECT_EQ(lens.coeffs[1]->perFrameId, 0);
    EXPECT_DOUBLE_EQ(lens.coeffs[1]->Value(9), 1.0);
    EXPECT_EQ(lens.animatedDistortion, 1);
    ASSERT_NE(lens.driverTrace, nullptr);
    EXPECT_EQ(lens.coeffs[2]->driver, lens.driverTrace.get());
    EXPECT_EQ(lens.driverTrace->nDriven, 1);
    EXPECT_EQ(lens.anamorphTrace, nullptr) << "a known, single, zero distance is dropped";
}

}  // namespace
