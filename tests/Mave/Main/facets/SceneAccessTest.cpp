/*
 * Exercises SceneAccess, which reads and writes the scene record in branch 0, and UIFixer, which
 * converts between a transform and a position with three angles. The SceneRecord tests call the
 * access object and then read the fields straight from the scene, to see what was written and what
 * was left alone. The UIFixer tests convert angles to a matrix and back instead, and the last test
 * uses a scene with trackers, since clearing the selection reaches those too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "Mave/Base/RString.h"
#include "Mave/Main/facets/FacetPrefs.h"
#include "Mave/Main/facets/SceneAccess.h"
#include "Mave/Main/facets/UIFixer.h"
#include "Mave/Main/numerics/Transform.h"
#include "Mave/Main/scene/Scene.h"
#include "tests/Mave/Main/tracker/TrackedScene.h"

namespace {

constexpr double kHalfPi = 1.5707963267948966;

// A scene with its scene record and no undo records.
class SceneRecord : public ::testing::Test {
  protected:
    void SetUp() override {
        // Suppresses undo records during set-up, so that the selection test can expect no pending
        // edits at all. The decrement at the end must match, or later edits would go unrecorded
        // too.
        ++scene.undoSuppress;
        scene.Sprout(0);
        // -1 in fields 2 and 3, the kind and index of the selected thing, means that nothing is
        // selected.
        const int none = -1;
        scene.Set(DT_INT, &none, 4, 0, 2);
        scene.Set(DT_INT, &none, 4, 0, 3);
        --scene.undoSuppress;
    }
    RString Text(int field) const {
        RString out;
        scene.GetRS(out, 0, field);
        return out;
    }

    Scene scene;
    // Declared after scene because it takes its address. Members are destroyed in reverse order,
    // so the scene outlives it.
    SceneAccess access{&scene};
};

void ExpectRotation(const Transform& t, const double want[3][3]) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) EXPECT_EQ(t.r[i][j], want[i][j]) << i << j;
        EXPECT_EQ(t.t[i], 0);
    }
}

TEST_F(SceneRecord, AxisConventions) {
    // No axis convention writes a 7, so a matrix that was not touched can be recognised.
    const Transform marker = {{{7, 7, 7}, {7, 7, 7}, {7, 7, 7}}, {7, 7, 7}};
    Transform to = marker, from = marker;
    // Either output may be null and is then skipped. The return value is the setting that was
    // used.
    EXPECT_EQ(access.GetAxes(nullptr, &from, 1), 1);
    const double yUpFrom[3][3] = {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}};
    ExpectRotation(from, yUpFrom);
    EXPECT_EQ(access.GetAxes(&to, &from, 5), 5);
    EXPECT_EQ(to.r[1][1], 7) << "an unknown setting changes nothing";

    const int leftHanded = 2;
    scene.Set(DT_INT, &leftHanded, 4, 0, 4);
    EXPECT_EQ(access.GetAxes(&to, nullptr, -1), 2) << "-1 reads scene field 4";
    // Swapping y and z is its own inverse and has determinant -1, which is what changes the
    // handedness.
    const double swapYZ[3][3] = {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}};
    ExpectRotation(to, swapYZ);

    for (int setting = 0; setting < 3; ++setting) {
        SCOPED_TRACE(setting);
        access.GetAxes(&to, &from, setting);
        // The two matrices of a setting must undo each other. Exact comparison works because their
        // entries are only 0, 1 and -1.
        const Transform round = to * from;
        const double identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        ExpectRotation(round, identity);
    }
}

TEST(UIForm, FromAndToFormRoundTrip) {
    // The x angles stay inside a quarter turn either way (1.5 is just under 1.5708), where one
    // rotation has one set of angles. At a quarter turn it no longer has, which is the case tested
    // further down.
    const Vector kAngles[] = {{0.3, 1.2, -0.4}, {-1.4, 3.0, 2.9}, {0, 0, 0}, {1.5, -2.5, 0.1}};
    for (int isCamera : {0, 1}) {
        const UIFixer fixer(isCamera);
        for (const Vector& a : kAngles) {
            SCOPED_TRACE(testing::Message() << "camera " << isCamera << " angles " << a.x << " " << a.y);
            Transform t = {{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {0, 0, 0}};
            const Vector position = {1, -2, 3};
            fixer.FromUIForm(t, &position, &a);
            Vector p, back;
            fixer.ToUIForm(t, &p, &back);
            EXPECT_NEAR(back.x, a.x, 1e-12);
            EXPECT_NEAR(back.y, a.y, 1e-12);
            EXPECT_NEAR(back.z, a.z, 1e-12);
            EXPECT_EQ(p.y, -2);
        }
    }
    // Gimbal lock: roll folds into pan.
    for (int isCamera : {0, 1}) {
        const UIFixer fixer(isCamera);
        Transform t;
        // In the vector, x is the angle that causes the lock, y is pan and z is roll.
        const Vector locked = {kHalfPi, 0.5, 0.25};
        fixer.FromUIForm(t, nullptr, &locked);
        Vector back;
        fixer.ToUIForm(t, nullptr, &back);
        // Looser than the 1e-12 above because the sine is flat near a quarter turn: a rounding
        // error near 1e-16 in it can move the angle by about 1e-8.
        EXPECT_NEAR(back.x, kHalfPi, 1e-7);
        EXPECT_EQ(back.z, 0);
        // The angles that come back are not the ones put in, so the matrix is rebuilt from them to
        // show that they describe the same rotation.
        Transform again;
        fixer.FromUIForm(again, nullptr, &back);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(again.r[i][j], t.r[i][j], 1e-7) << isCamera;
    }
    const UIFixer object(0);
    Transform t;
    const Vector locked = {kHalfPi, 0.5, 0.25};
    object.FromUIForm(t, nullptr, &locked);
    Vector back;
    object.ToUIForm(t, nullptr, &back);
    // 0.5 of pan and 0.25 of roll come back as a pan of 0.75, checked for the object form only.
    EXPECT_NEAR(back.y, 0.75, 1e-12) << "pan holds the combined angle";
}

TEST_F(SceneRecord, InformationAndTimeStamps) {
    access.SetSceneInfo("lens grid");
    EXPECT_STREQ(Text(35).Text(), "[[QUORVISTA_SCENE_INFO]]: lens grid");
    // Null text still writes the prefix, with nothing after it.
    access.SetSceneInfo(nullptr);
    EXPECT_STREQ(Text(35).Text(), "[[QUORVISTA_SCENE_INFO]]: ");

    access.SetSceneTime(0);
    EXPECT_EQ(scene.GetSafeType(0, 36), 0) << "0 writes the modification time only";
    // Local time, then the same form in GMT in parentheses. Only the shape is matched, since the
    // digits depend on the clock.
    const std::regex stamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d \(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dGMT\))");
    EXPECT_TRUE(std::regex_match(Text(37).Text(), stamp)) << Text(37).Text();
    access.SetSceneTime(1);
    EXPECT_TRUE(std::regex_match(Text(36).Text(), stamp)) << Text(36).Text();
}

TEST_F(SceneRecord, SettingsFromPreferencesAndDefaults) {
    access.ResetFineTune();
    EXPECT_EQ(scene.GetSafeType(0, 54), DT_INT);
    // Checked against the preference and then against its number, so a change to either the
    // copying or the default is noticed.
    EXPECT_EQ(scene.GetI(0, 55), PrefInt(55));
    EXPECT_EQ(scene.GetI(0, 55), 8);
    EXPECT_EQ(scene.GetSafeType(0, 57), DT_DBL);
    EXPECT_EQ(scene.GetD(0, 56), 0.02);
    EXPECT_EQ(scene.GetD(0, 59), PrefDouble(59));

    access.ResetPerspSizes();
    for (int field = 14; field <= 21; ++field) EXPECT_EQ(scene.GetD(0, field), 0) << field;
    EXPECT_EQ(scene.GetD(0, 22), 5) << "big vertex size";
    EXPECT_EQ(scene.GetD(0, 108), 1) << "small vertex size";
    EXPECT_EQ(scene.GetD(0, 60), 0.2);
    EXPECT_EQ(scene.GetD(0, 61), 10.0);

    // A field that still reads -3 was not written by the load.
    const double marker = -3;
    for (int field : {14, 22, 60, 61, 108}) scene.Set(DT_DBL, &marker, 8, 0, field);
    // The argument is a mask, and the messages below name its bits by value: 2 loads fields 60 and
    // 61, while 14 belongs to 1 and 108 to 4. The later call with -1 has all bits set and loads
    // every group.
    access.LoadPerspFromPrefs(2);
    EXPECT_EQ(scene.GetD(0, 60), PrefDouble(68));
    EXPECT_EQ(scene.GetD(0, 61), 10) << "vergence";
    EXPECT_EQ(scene.GetD(0, 14), marker) << "bit 1 not asked";
    EXPECT_EQ(scene.GetD(0, 108), marker) << "bit 4 not asked";
    access.LoadPerspFromPrefs(-1);
    EXPECT_EQ(scene.GetD(0, 14), PrefDouble(34));
    EXPECT_EQ(scene.GetD(0, 22), 5);
    EXPECT_EQ(scene.GetD(0, 108), 1);

    access.ResetHoldTool();
    // The expected ints of fields 27 to 32, in order.
    const int kInts[] = {2, 1, 1, 6, 3, 0};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(scene.GetSafeType(0, 27 + i), DT_INT);
        EXPECT_EQ(scene.GetI(0, 27 + i), kInts[i]);
    }
    EXPECT_EQ(scene.GetD(0, 33), 0.3);
}

TEST_F(SceneRecord, SelectingNothingClearsOnlyWhatIsSelected) {
    access.SelectThing(nullptr);
    access.ZapThing();
    // Clearing an empty selection must not create an undo step.
    EXPECT_EQ(scene.pending.count, 0) << "nothing selected: no edit";

    const int kind = 1, index = 4;
    scene.Set(DT_INT, &kind, 4, 0, 2);
    scene.Set(DT_INT, &index, 4, 0, 3);
    // Gives the list in field 63 three entries, so that emptying it can be told from never having
    // had any.
    const int listed = 9;
    scene.SetList(DT_INT, &listed, 4, 0, 63);
    for (int e = 0; e < 3; ++e) scene.Set(DT_INT, &listed, 4, 0, 63, e);
    access.SelectThing(nullptr);
    EXPECT_EQ(scene.GetI(0, 2), -1);
    EXPECT_EQ(scene.GetI(0, 3), -1);
    EXPECT_EQ(scene.GetSafeType(0, 63), 2) << "the list stays, emptied";
    EXPECT_EQ(scene.GetCount(0, 63), 0);
}

TEST(SceneSelection, SelectingNothingDeselectsTheTrackers) {
    TrackedScene scene;
    const TkInt t = scene.NewTracker(0);
    scene.SetSelected(t, 1);
    ASSERT_EQ(scene.GetI(2, t, 12), 1);
    // The tracked scene is passed twice, the second time as the source of the trackers to
    // deselect, whose flag is field 12.
    SceneAccess(&scene, &scene).SelectThing(nullptr);
    EXPECT_EQ(scene.GetI(2, t, 12), 0);
}

}  // namespace
