/*
 * Saves a scene with an animated camera lens and shot pre-distortion through zlib, loads it into a
 * second scene and asks both the same lens questions. Most answers are compared with the first
 * scene's, which checks the round trip rather than the lens arithmetic.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "FacetScene.h"
#include "Mave/Main/lens/SolverLensModel.h"
#include "tests/Rin/ScratchFolder.h"

namespace {

// A scene written to a file and read back answers the lens reader's questions as the original does.
TEST(LoadedScene, AnswersTheLensReaderLikeTheSceneItWasSavedFrom) {
    FacetScene made;
    const Pint camera = made.NewCamera();
    const ShInt second = made.NewShot();
    const int type = kLensAnamorphic6;
    made.Set(DT_INT, &type, 4, 3, camera, 138);
    made.ResetObjAdvLensParms(camera, 1);
    made.SetObjAdvLensParm(2, camera, 0, 0.01);
    // Coefficient 2 runs from 0.01 at frame 0 to 0.03 at frame 9, so the loaded scene has to
    // report the lens as animated.
    made.SetObjAdvLensParm(2, camera, 9, 0.03);
    const double squeeze = 2.0;
    made.Set(DT_DBL, &squeeze, 8, 1, 0, 15);
    made.SetShotPreDistort(second, 0, -0.02);
    made.SetShotPreDistort(second, 9, 0.04);
    made.SetShotPreScale(second, 9, 1.1);
    const double pad = 0.05;
    made.Set(DT_DBL, &pad, 8, 1, second, 31);

    const std::string path = ScratchFolder() + "/lens.qvs";
    gzFile out = gzopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(made.root->Save(out), 1);
    // The file must be closed before it is loaded, since gzclose writes out what zlib still holds
    // in its buffer.
    ASSERT_EQ(gzclose(out), Z_OK);

    FacetScene loaded;
    ASSERT_EQ(loaded.Load(path.c_str()), 0);
    ASSERT_EQ(loaded.GetCount(1), 2);
    EXPECT_EQ(loaded.ObjHasAnimatedLensDistortion(camera), 1);
    // Frames 0 and 9 carry keys, 4 lies between them and 30 lies past the last.
    for (int frame : {0, 4, 9, 30}) {
        SCOPED_TRACE(frame);
        SolverLensModel want, got;
        made.GetObjLensModel(camera, frame, want);
        loaded.GetObjLensModel(camera, frame, got);
        EXPECT_EQ(got.type, kLensAnamorphic6);
        for (int n = 0; n < kAdvLensCoefficients; ++n) EXPECT_EQ(got.adv[n], want.adv[n]) << n;
        EXPECT_EQ(got.adv[23], 2.0);
        EXPECT_EQ(loaded.GetShotPreDistort(second, frame), made.GetShotPreDistort(second, frame));
        EXPECT_EQ(loaded.GetShotPreScale(second, frame), made.GetShotPreScale(second, frame));
    }
    EXPECT_EQ(loaded.ShotHasAnimatedPreLensDistortion(second), 1);
    EXPECT_EQ(loaded.ShotHasAnimatedPreLensDistortion(0), 0);
    DRect padding;
    loaded.GetShotPrePad(second, padding);
    EXPECT_EQ(padding.right, 0.05);
}

}  // namespace
