/*
 * Drives a camera view against a real scene and checks which object it shows, along with the
 * identity, shot and image size it stores for that object. The fixture makes a scene with a first
 * object and two more cameras; the tests then insert, delete or activate objects through the
 * application and ask the view to catch up. An index into the object table shifts when earlier
 * entries come or go, while the identity stays with its object, so the checks look at both.
 */
#include <gtest/gtest.h>

#include "Mave/Main/facets/CamView.h"
#include "Mave/Main/facets/ObjectAccess.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/facets/ShotAccess.h"
#include "Mave/Main/preproc/ColorMapManager.h"

namespace {

class CamViews : public ::testing::Test {
  protected:
    // The null check lets a manager made by another suite stand.
    static void SetUpTestSuite() {
        if (!colormap_manager) colormap_manager = new ColorMapManager;  // the shot caches prepare frames
    }
    void SetUp() override {
        // Raised before the scene is made and lowered again in TearDown, so the two must stay
        // paired.
        ++app.undoSuppress;
        first = app.NewScene();
        second = app.NewCamera();
        third = app.NewCamera();
        view.app = &app;
    }
    void TearDown() override { --app.undoSuppress; }
    // The indices run table, entity, field: SetInt(2, 3, second, objf::kShot) writes 2 into the
    // shot field of the object at second.
    void SetInt(int v, int i0, int i1, int i2) { app.Set(DT_INT, &v, 4, i0, i1, i2); }
    RUID Identity(Pint p) const { return app.GetRUID(3, p, objf::kIdentity); }

    QvoI app{1, nullptr};
    CamView view;
    Pint first = 0, second = 0, third = 0;
};

TEST_F(CamViews, ListHoldsOnlyViewWindows) {
    Tab<CamView*> out;
    EXPECT_EQ(app.CamViewList(out), 0);
    EXPECT_EQ(out.count, 0);
    EXPECT_GE(out.capacity, 8);

    // Storage the list does not own is let go, never freed or written.
    CamView* borrowed[2] = {&view, &view};
    Tab<CamView*> lent;
    lent.data = borrowed;
    lent.count = 2;
    // The negative capacity marks the array as borrowed. After the call the list has storage of
    // its own, with a positive capacity of at least 8.
    lent.capacity = -2;
    app.windowList.Append(reinterpret_cast<HWND>(0x10));
    app.windowList.Append(reinterpret_cast<HWND>(0x20));
    EXPECT_EQ(app.CamViewList(lent), 0) << "windows here have no class name";
    EXPECT_EQ(lent.count, 0);
    EXPECT_GE(lent.capacity, 8);
    EXPECT_NE(lent.data, borrowed);
    EXPECT_EQ(borrowed[0], &view);
}

TEST_F(CamViews, SetObjTakesIdentityShotAndImageSize) {
    view.SetObj(third);
    EXPECT_EQ(view.object, third);
    EXPECT_EQ(view.objectId, Identity(third));
    EXPECT_EQ(view.shot, app.GetI(3, third, objf::kShot));
    EXPECT_EQ(view.imageSize, app.GetShotDim(view.shot));
}

TEST_F(CamViews, CheckShotObjRefindsTheObjectByIdentity) {
    // Refinding by identity needs distinct identities, so the rising order is checked before
    // anything moves.
    ASSERT_LT(Identity(first), Identity(second));
    ASSERT_LT(Identity(second), Identity(third));
    view.SetObj(second);
    const RUID shown = view.objectId;

    SetInt(2, 3, second, objf::kShot);
    view.CheckShotObj();
    EXPECT_EQ(view.object, second);
    EXPECT_EQ(view.shot, 2) << "the shot is read again";

    app.Insert(1, 3, 0);
    view.CheckShotObj();
    EXPECT_EQ(view.object, second + 1) << "an object inserted before it";
    EXPECT_EQ(view.objectId, shown);

    // The object started at 1 and the insert moved it to 2; removing two entries from index 0
    // brings it to 0.
    app.Delete(2, 3, 0);
    view.CheckShotObj();
    EXPECT_EQ(view.object, 0) << "the objects before it deleted";
    EXPECT_EQ(view.objectId, shown);
}

TEST_F(CamViews, CheckShotObjFallsBackToTheActiveObject) {
    view.SetObj(third);
    // Values unlike the defaults, so the reset to scale 1 and offset 0 made by the fallback shows.
    view.viewScale = 4.0;
    view.viewOffset[0] = 7;
    const uint64_t size = view.imageSize;
    app.activeObject = second;
    app.Delete(1, 3, third);
    view.CheckShotObj();
    EXPECT_EQ(view.object, second);
    EXPECT_EQ(view.objectId, Identity(second));
    EXPECT_EQ(view.shot, app.GetI(3, second, objf::kShot));
    EXPECT_EQ(view.viewScale, 1.0);
    EXPECT_EQ(view.viewOffset[0], 0u);
    EXPECT_EQ(view.imageSize, size) << "kept by the fallback";
}

TEST_F(CamViews, DefaultFollowsTheStereoMode) {
    const Pint left = first, right = second;
    app.activeObject = left;
    view.stereoMode = 1;
    view.SetObjToDefault();
    // Mode 1 asks for the other eye, but neither shot is marked as an eye yet, so the active
    // object itself is shown.
    EXPECT_EQ(view.object, left) << "not a stereo shot";

    SetInt(1, 1, app.GetI(3, left, objf::kShot), shotf::kStereoEye);
    SetInt(2, 1, app.GetI(3, right, objf::kShot), shotf::kStereoEye);
    ASSERT_EQ(app.OtherStereo(left), right);
    // Mode 0 shows the active camera, 1 its partner, 2 the left and 3 the right, whichever is
    // active. The out-of-range modes 4 and -1 act like 0. With the right camera active, mode 1
    // therefore wants the left one.
    const struct {
        Pint active;
        int mode;
        Pint want;
    } kCases[] = {{left, 0, left},   {left, 1, right},  {left, 2, left},  {left, 3, right},
                  {right, 0, right}, {right, 1, left},  {right, 2, left}, {right, 3, right},
                  {left, 4, left},   {right, -1, right}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << "active " << c.active << " mode " << c.mode);
        app.activeObject = c.active;
        view.stereoMode = c.mode;
        view.SetObjToDefault();
        EXPECT_EQ(view.object, c.want);
        EXPECT_EQ(view.objectId, Identity(c.want));
        EXPECT_EQ(view.shot, app.GetI(3, c.want, objf::kShot));
    }
}

}  // namespace
