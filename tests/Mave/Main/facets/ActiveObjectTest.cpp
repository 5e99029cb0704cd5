/*
 * Tests what changes when another object becomes active, and what is thrown away when solved data
 * is cleared. Each test starts from a fresh scene with two cameras on separate shots; ClearSolved
 * adds moving objects in several solve modes to it. Values are set and read by table, row and
 * field: table 0 is the scene, 1 the shots, 2 the trackers, 3 the objects and 8 the splines. Scene
 * field 6 holds the active object, while app.activeObject and app.activeShot are derived from it
 * and have to follow it through switches, undo and redo.
 */
#include <gtest/gtest.h>

#include <climits>

#include "Mave/Main/facets/CamView.h"
#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/ObjectKeys.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/facets/ShotAccess.h"
#include "Mave/Main/prefs/ConfigBin.h"
#include "Mave/Main/prefs/ConfigDB.h"
#include "Mave/Main/prefs/LivePrefs.h"
#include "Mave/Main/preproc/ColorMapManager.h"
#include "tests/Mave/Main/prefs/PrefsFixture.h"

namespace {

constexpr int kSelectedSpline = 10;  // scene field
constexpr int kShotSpline = 289;     // shot field

// Over default preferences, a new scene with two cameras, each on its own shot with its full-frame spline
// (spline s on shot s).
class ActiveObject : public prefs_test::DefaultPrefsTest {
  protected:
    // gtest runs this once for each suite, so again for ClearSolved, which inherits it; the guards
    // keep the shared configuration and colour map manager from being set up twice.
    static void SetUpTestSuite() {
        if (config.Count() == 0) config.LoadBlob(config_bin, config_bin_size);
        if (!colormap_manager) colormap_manager = new ColorMapManager;
    }
    void SetUp() override {
        DefaultPrefsTest::SetUp();
        StartScene();
    }
    // Also called inside the ClearSolved loops, so that each case starts from a new scene. Undo is
    // suppressed while the scene is built.
    void StartScene() {
        ++app.undoSuppress;
        app.SetActiveObject(app.NewScene(), 0);
        second = app.NewCamera();
        --app.undoSuppress;
        app.Accept("set-up");
    }
    RUID SplineId(int s) const { return app.GetRUID(8, s, splinef::kIdentity); }

    QvoI app{1, nullptr};
    Pint second = 0;
};

TEST_F(ActiveObject, EachShotKeepsItsSplineSelection) {
    ASSERT_EQ(app.GetCount(8), 2);
    ASSERT_EQ(app.GetI(3, second, objf::kShot), 1);
    // Selects row 0, the spline of shot 0. The switch below moves to shot 1, so the selection has
    // to be stored on shot 0 as an identity, because row numbers can shift before the return.
    SetInt(&app, 0, 0, kSelectedSpline, -1);
    app.SetActiveObject(second, 0);
    EXPECT_EQ(app.GetI(0, 6), second);
    EXPECT_EQ(app.activeShot, 1);
    EXPECT_EQ(app.GetRUID(1, 0, kShotSpline), SplineId(0)) << "kept for the shot it left";
    EXPECT_EQ(app.GetI(0, kSelectedSpline), -1) << "shot 1 kept none";

    // A spline of a smaller identity, inserted before the selected one.
    app.Insert(1, 8, 0);
    // The new row 0 pushes shot 0's spline to row 1 and shot 1's to row 2, so a stored row number
    // would now find the wrong spline.
    app.Sprout(8, 0);
    SetRUIDValue(&app, 1, 8, 0, splinef::kIdentity);
    SetInt(&app, 4, 0, 2, -1);  // a single selected item
    app.SetActiveObject(0, 0);
    EXPECT_EQ(app.GetI(0, kSelectedSpline), 1) << "found again by identity";
    EXPECT_EQ(app.GetI(0, 2), -1) << "restoring a spline deselects the single item";
    EXPECT_EQ(app.GetRUID(1, 1, kShotSpline), 0) << "nothing was selected on shot 1";

    // Row 2 belongs to shot 1, so shot 0 must not keep it when it is left. With 12345 matching no
    // spline, the arriving side has nothing to restore either, and item 4 stays selected.
    SetInt(&app, 2, 0, kSelectedSpline, -1);  // shot 1's spline, selected while shot 0 is active
    SetRUIDValue(&app, 12345, 1, 1, kShotSpline);
    SetInt(&app, 4, 0, 2, -1);
    app.SetActiveObject(second, 0);
    EXPECT_EQ(app.GetRUID(1, 0, kShotSpline), 0) << "the selected spline is not on the shot left";
    EXPECT_EQ(app.GetI(0, kSelectedSpline), -1) << "an identity that names no spline";
    EXPECT_EQ(app.GetI(0, 2), 4) << "no deselection without a restored spline";
}

TEST_F(ActiveObject, UserChangesAreUndoneAndQuietOnesLeaveNoTrace) {
    const TkInt t = app.NewTracker(0);
    SetInt(&app, 1, 2, t, 12);
    app.Accept("tracker");

    // The second argument 1 makes the change quiet: scene field 6 keeps naming object 0, so the
    // derived object and shot stay as they were.
    app.SetActiveObject(second, 1);
    EXPECT_EQ(app.pending.count, 0) << "quiet: no edit and no undo record";
    EXPECT_EQ(app.GetI(2, t, 12), 1);
    EXPECT_EQ(app.activeObject, 0) << "the refresh follows scene field 6";
    EXPECT_EQ(app.activeShot, 0);

    app.SetActiveObject(second, 0);
    EXPECT_EQ(app.GetI(2, t, 12), 0) << "a user change deselects the trackers";
    EXPECT_EQ(app.selected.count, 0);
    app.Accept("switch");
    // One undo step has to bring back the scene field, the values derived from it and the
    // tracker's selection together; redo has to derive them again.
    ASSERT_EQ(app.UndoStep(), 1);
    EXPECT_EQ(app.GetI(0, 6), 0);
    EXPECT_EQ(app.activeObject, 0);
    EXPECT_EQ(app.activeShot, 0);
    EXPECT_EQ(app.GetI(2, t, 12), 1);
    ASSERT_EQ(app.RedoStep(), 1);
    EXPECT_EQ(app.activeObject, second);
    EXPECT_EQ(app.activeShot, 1);
    EXPECT_EQ(app.rangeEnd, 9);
}

TEST_F(ActiveObject, ViewsFollowTheActiveObject) {
    const Pint moving = app.NewObj(1);  // on shot 0, like the active camera
    ASSERT_EQ(app.GetI(3, moving, objf::kShot), 0);
    CamView views[3];
    Tab<CamView*> list;
    for (CamView& v : views) {
        v.app = &app;
        list.Append(&v);
    }
    // Only its address matters: a non-null pointer marks a view as attached.
    int attachment = 0;
    const struct {
        const char* name;
        Pint shown[3];
        int attached;  // bit i: view i is attached
        int holds[3];
        int want;  // the view set to the active object; -1 none
    } kCases[] = {
        {"a view shows it", {second, 0, moving}, 0, {0, 0, 0}, -1},
        {"the free view of its shot", {moving, second, moving}, 1, {0, 0, 0}, 2},
        {"no free view of its shot: the first of them", {second, moving, moving}, 6, {0, 0, 0}, 1},
        {"no view of its shot: the first not held", {second, second, second}, 0, {1, 0, 0}, 1},
        {"every view held: the first", {second, second, second}, 0, {1, 1, 1}, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 3; ++i) {
            views[i].SetObj(c.shown[i]);
            views[i].hold = c.holds[i];
            // The shift binds before the mask: 6 is binary 110, so views 1 and 2 are attached and
            // view 0 is free. In that case view 0 shows another shot, so view 1 is chosen although
            // it is attached.
            views[i].attachment = c.attached >> i & 1 ? &attachment : nullptr;
        }
        ShowActiveObject(app, list);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(views[i].object, i == c.want ? app.activeObject : c.shown[i]) << "view " << i;
    }
}

// Objects 1 to 5 are moving objects of camera 0 in solve modes 0, 1, 3, 7 and 9, each with a solved
// key, a scene error and a solved tracker.
class ClearSolved : public ActiveObject {
  protected:
    void Build() {
        static const int kModes[] = {0, 1, 3, 7, 9};
        for (int mode : kModes) {
            const Pint j = app.NewObj(1);
            SetInt(&app, mode, 3, j, 15);
        }
        // Covers the two cameras as well as the moving objects just added.
        for (Pint j = 0; j < app.GetCount(3); ++j) {
            const HexKey key = {1, 2, 3, 0, 0, 0, 2, 0};
            // A key at frame 2 makes a path of three elements, frames 0 to 2, which is the count
            // expected of an object that is left alone.
            app.SetObjHex(j, 2, key, 0);
            SetDouble(&app, 5.0, 3, j, 18);
            const TkInt t = app.NewTracker(j);
            SetInt(&app, 1, 2, t, 21);
            SetDouble(&app, 0.5, 2, t, 23);
        }
        SetText(&app, "solved", 0, 76, -1);
    }
    // Solve modes 7 and 9 keep their objects whatever the clearing mode, and clearing mode 0
    // spares solve modes 1 and 3 too. Solve mode 3 is thus kept by mode 0 and cleared by modes 1
    // and 2.
    static bool ObjectCleared(int mode, int solveMode) {
        return solveMode != 7 && solveMode != 9 && !(mode == 0 && (solveMode == 1 || solveMode == 3));
    }
    // Differs from the objects in solve mode 9 only: there the object keeps its path while its
    // trackers are cleared.
    static bool TrackerCleared(int mode, int solveMode) {
        return solveMode != 7 && !(mode == 0 && (solveMode == 1 || solveMode == 3));
    }
};

TEST_F(ClearSolved, ModesChooseWhatIsThrownAway) {
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        StartScene();
        Build();
        app.ClearAllSolved(mode);
        RString log;
        app.GetRS(log, 0, 76);
        // Mode 2 keeps the solve log as well as the length of the paths.
        EXPECT_STREQ(log.Text(), mode == 2 ? "solved" : "");
        for (Pint j = 0; j < app.GetCount(3); ++j) {
            SCOPED_TRACE(j);
            // Read after the clearing, so the expectations rely on ClearAllSolved leaving the
            // solve mode, field 15, alone.
            const int solveMode = app.GetI(3, j, 15);
            const bool cleared = ObjectCleared(mode, solveMode);
            EXPECT_EQ(app.GetD(3, j, 18), cleared ? 0.0 : 5.0);
            const int keys = app.GetCount(3, j, objf::kSolvedPath);
            if (!cleared) {
                EXPECT_EQ(keys, 3);
            } else if (mode == 2) {
                EXPECT_EQ(keys, 10) << "one zero key per frame of the shot";
                HexKey key;
                // Element 2 is where Build wrote its nonzero key, so a leftover would show here.
                ASSERT_TRUE(ReadElement(&app, 3, j, objf::kSolvedPath, 2, &key, sizeof key));
                EXPECT_EQ(key.x, 0.0);
                EXPECT_EQ(key.val, 0);
                EXPECT_EQ(key.keytypes, xfkey_default_keytype);
            } else {
                EXPECT_EQ(keys, 0);
            }
        }
        for (TkInt t = 0; t < app.TrackerCount(); ++t) {
            SCOPED_TRACE(t);
            // Field 13 gives the tracker's object, whose solve mode decides the tracker's fate.
            const int solveMode = app.GetI(3, app.GetI(2, t, 13), 15);
            const bool cleared = TrackerCleared(mode, solveMode);
            EXPECT_EQ(app.GetI(2, t, 21), cleared ? 0 : 1);
            EXPECT_EQ(app.GetD(2, t, 23), cleared ? 0.0 : 0.5);
        }
    }
}

// Mode 2 keys the frames of the stored range that the shot has; a range it cannot have empties the path.
TEST_F(ClearSolved, KeptPathFramesStayWithinTheShot) {
    const struct {
        const char* name;
        int first, last, images, interlace;
        // Paths are indexed from frame 0, so the count is the last kept frame plus one: the range
        // 3 to 7 gives 8. The last frame is limited by the shot's frames, 10 images or 20 fields,
        // and the count by 1 << 20 when the image count is damaged too.
        int keys;  // the path's element count afterwards
    } kCases[] = {
        {"the whole shot", 0, 9, 10, 0, 10},
        {"part of it", 3, 7, 10, 0, 8},
        {"two fields per image", 0, 19, 10, 1, 20},
        {"a damaged last frame", 0, INT_MAX, 10, 0, 10},
        {"a damaged last frame and image count", 0, INT_MAX, INT_MAX, 1, 1 << 20},
        {"before frame 0", -5, 4, 10, 0, 5},
        {"ends before it starts", 8, 3, 10, 0, 0},
        {"past the shot's frames", 12, 15, 10, 0, 0},
        {"a shot without images", 0, 9, 0, 0, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        StartScene();
        const HexKey solved = {1, 2, 3, 0, 0, 0, 2, 0};
        // Gives the path three elements first, so that the cases expecting 0 show a path being
        // emptied and not one that never had keys.
        app.SetObjHex(0, 2, solved, 0);
        SetInt(&app, c.first, 1, 0, shotf::kFirstFrame);
        SetInt(&app, c.last, 1, 0, shotf::kLastFrame);
        SetInt(&app, c.images, 1, 0, shotf::kImageCount);
        SetInt(&app, c.interlace, 1, 0, shotf::kInterlace);
        ++app.undoSuppress;
        app.ClearAllSolved(2);
        --app.undoSuppress;
        EXPECT_EQ(app.GetCount(3, 0, objf::kSolvedPath), c.keys);
    }
}

TEST_F(ClearSolved, ACameraChainThatNeverEndsStops) {
    const Pint a = app.NewObj(1), b = app.NewObj(1);
    // Each object names the other as its camera, so following the links never reaches a real
    // camera. The clearing must still return, and must still reset the error of object a.
    SetInt(&app, b, 3, a, objf::kCamera);
    SetInt(&app, a, 3, b, objf::kCamera);
    SetInt(&app, 40, 3, b, objf::kShot);  // a shot beyond the table
    SetDouble(&app, 5.0, 3, a, 18);
    app.ClearAllSolved(1);
    EXPECT_EQ(app.GetD(3, a, 18), 0.0);
}

}  // namespace
