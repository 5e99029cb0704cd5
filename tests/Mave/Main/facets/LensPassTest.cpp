/*
 * Checks that a pass object, opened once and asked for many frames, gives exactly the lens that
 * separate per-frame calls give. Each test writes keyed channels into a scene, opens one pass
 * after the last write and walks it through the same list of frames, forwards and then backwards,
 * so a position remembered from an earlier frame cannot go unnoticed.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "FacetScene.h"
#include "Mave/Main/facets/LensPass.h"
#include "Mave/Main/lens/SolverLensModel.h"

namespace {

// A channel of keys at frames 0, 3, 6, ... with values that wander, every third key hard.
void WriteKeys(Scene& scene, int i0, int i1, int field, int keys, double scale) {
    const GenKey prototype = {{0.5, 0, 0}, -1, 1};
    scene.SetList(DT_GENKEY, &prototype, sizeof prototype, i0, i1, field);
    for (int i = 0; i < keys; ++i) {
        // The factor runs through whole numbers from -5 to 5: keys 0, 1 and 2 get -5, 2 and -2
        // times the scale.
        const GenKey key = {{scale * ((i * 7) % 11 - 5), 0, 0}, 3 * i, i % 3 == 0 ? 1 : 0};
        scene.Set(DT_GENKEY, &key, sizeof key, i0, i1, field, i);
    }
    // Fails if the field did not take a list. The assertion leaves only this helper; the calling
    // test goes on.
    ASSERT_EQ(scene.GetCount(i0, i1, field), keys) << "a channel at field " << field;
}

// Compares all coefficients, including those the lens type does not use, and without any
// tolerance.
void ExpectSameLens(const SolverLensModel& pass, const SolverLensModel& single) {
    EXPECT_EQ(pass.type, single.type);
    EXPECT_EQ(pass.k, single.k);
    EXPECT_EQ(pass.cubic, single.cubic);
    EXPECT_EQ(pass.quartic, single.quartic);
    EXPECT_EQ(pass.squeeze, single.squeeze);
    EXPECT_EQ(pass.eccentricity, single.eccentricity);
    for (int n = 0; n < kAdvLensCoefficients; ++n) EXPECT_EQ(pass.adv[n], single.adv[n]) << n;
}

// Frames before, between, on and after the keys, in an order that goes back and forth.
std::vector<int> Frames() {
    std::vector<int> frames;
    for (int f = -4; f <= 70; f += 1) frames.push_back(f);
    for (int f = 69; f >= -2; f -= 5) frames.push_back(f);
    return frames;
}

TEST(LensPass, AnObjectsPassReadsWhatEachFrameReadsAlone) {
    for (int type : {kLensClassic, kLensAnamorphic6}) {
        SCOPED_TRACE(type);
        FacetScene scene;
        const Pint camera = scene.NewCamera();
        scene.Set(DT_INT, &type, 4, 3, camera, objf::kLensModel);
        // Comes before the keys, so the channels written below are what both readers see.
        scene.ResetObjAdvLensParms(camera, 1);
        const double distortion = -0.02;
        scene.Set(DT_DBL, &distortion, 8, 3, camera, objf::kDistort);
        for (int n = 0; n < AdvLensCoefficientCount(type); ++n)
            WriteKeys(scene, 3, camera, objf::kAdvLens + n, 20 + n, 0.001 * (n + 1));
        ObjectLensPass pass(&scene, camera);
        for (int f : Frames()) {
            SCOPED_TRACE(f);
            SolverLensModel fromPass, alone;
            pass.LensAt(f, fromPass);
            scene.GetObjLensModel(camera, f, alone);
            for (int n = 0; n < AdvLensCoefficientCount(type); ++n)
                EXPECT_EQ(alone.adv[n], scene.GetObjAdvLensParm(n, camera, f));
            ExpectSameLens(fromPass, alone);
        }
    }
}

TEST(LensPass, AShotsPassReadsWhatItsGettersRead) {
    for (int type : {kLensClassic, kLensRadial4}) {
        SCOPED_TRACE(type);
        FacetScene scene;
        const ShInt shot = scene.NewShot();
        scene.Set(DT_INT, &type, 4, 1, shot, shotf::kLensModel);
        // Key counts run from 15 to 21 depending on the field, so the channels can end at
        // different frames, between 42 and 60.
        for (int field : std::initializer_list<int>{shotf::kDistort, shotf::kCubic, shotf::kQuartic,
                                                    shotf::kVerticalScale, shotf::kEccentricity,
                                                    shotf::kAdvLens, shotf::kAdvLens + 3})
            WriteKeys(scene, 1, shot, field, 15 + field % 7, 0.01 * (field % 5 + 1));
        ShotPreLensPass pass(&scene, shot);
        for (int f : Frames()) {
            SCOPED_TRACE(f);
            SolverLensModel fromPass;
            pass.LensAt(f, fromPass);
            // Only the fields the type uses are filled in. The others keep their initial values
            // although keys were written for them too, so a pass that reads a channel of the wrong
            // lens type fails.
            SolverLensModel alone = SolverLensModelInitial();
            alone.type = type;
            if (type == kLensClassic) {
                alone.k = scene.GetShotPreDistort(shot, f);
                alone.cubic = scene.GetShotPreCubic(shot, f);
                alone.quartic = scene.GetShotPreQuartic(shot, f);
                alone.squeeze = scene.GetShotPreVerticalScale(shot, f);
                alone.eccentricity = scene.GetShotPreEccentricity(shot, f);
            } else {
                for (int n = 0; n < AdvLensCoefficientCount(type); ++n)
                    alone.adv[n] = scene.GetShotPreAdvLensParm(n, shot, f);
            }
            ExpectSameLens(fromPass, alone);
        }
    }
}

}  // namespace
