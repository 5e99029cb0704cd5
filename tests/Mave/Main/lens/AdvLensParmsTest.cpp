#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Mave/Main/lens/AdvLensParms.h"
#include "Mave/Main/lens/SolverLensModel.h"
#include "Mave/Main/scene/DataType.h"
#include "Mave/Main/scene/ListHdr.h"
#include "Mave/Main/scene/Scene.h"

namespace {

constexpr int kShots = 1, kObjects = 3;

// A scene with one shot and one object entity.
struct Fixture {
    Scene scene;
    Fixture() {
        for (int table : {kShots, kObjects}) {
            scene.Sprout(table);
            scene.Sprout(table, 0);
        }
    }
    // The constant a channel reads as, or NaN when it is not an empty keyed list.
    double Constant(int table, int column) const {
        const NodeHdr* node = scene.GetNode(table, 0, column);
        if (!node || node->Type() != 2) return std::nan("");
        const ListHdr* list = static_cast<const ListHdr*>(node);
        if (list->type != DT_GENKEY || list->size != kGenKeyBytes || list->count != 0) return std::nan("");
        GenKey key;
        memcpy(&key, list->prototype, sizeof key);
        EXPECT_EQ(key.frame, -1);
        EXPECT_EQ(key.keyType, 1);
        EXPECT_EQ(key.v[1], 0);
        return key.v[0];
    }
    bool Cleared(int table, int column) const { return scene.GetSafeType(table, 0, column) == 0; }
};

TEST(AdvLensParms, ShotSwitchedToRadial) {
    Fixture f;
    f.scene.Set(DT_DBL, nullptr, 8, kShots, 0, 170);  // an old channel of another type
    const int changed = CheckAdvLensParms(&f.scene, kLensRadial4, kShots, 0, 160, 1);
    for (int c = 160; c < 168; ++c) EXPECT_EQ(f.Constant(kShots, c), 0) << c;
    for (int c = 168; c < 288; ++c) EXPECT_TRUE(f.Cleared(kShots, c)) << c;
    // Eight channels set, 170 removed, 171 to 287 beyond the entity's columns; 168 and 169 held nothing.
    EXPECT_EQ(changed, 8 + 1 + 117);
    // Mode 0 leaves channels already at their neutral value; the cleared ones now lie within the entity.
    EXPECT_EQ(CheckAdvLensParms(&f.scene, kLensRadial4, kShots, 0, 160, 0), 0);
    f.scene.Set(DT_DBL, nullptr, 8, kShots, 0, 161);
    EXPECT_EQ(CheckAdvLensParms(&f.scene, kLensRadial4, kShots, 0, 160, 0), 1);
    EXPECT_EQ(f.Constant(kShots, 161), 0);
}

TEST(AdvLensParms, ObjectResetToAnamorphic) {
    Fixture f;
    CheckAdvLensParms(&f.scene, kLensAnamorphic6, kObjects, 0, 140, 1);
    for (int c = 140; c < 163; ++c) EXPECT_EQ(f.Constant(kObjects, c), c == 160 || c == 161 ? 1 : 0) << c;
    for (int c = 163; c < 268; ++c) EXPECT_TRUE(f.Cleared(kObjects, c)) << c;
    // A classic object: every channel from 140 cleared.
    CheckAdvLensParms(&f.scene, kLensClassic, kObjects, 0, 140, 1);
    for (int c = 140; c < 268; ++c) EXPECT_TRUE(f.Cleared(kObjects, c)) << c;
}

TEST(AdvLensParms, ClearingSolveResultsFollowsSolveSettings) {
    Fixture f;
    CheckAdvLensParms(&f.scene, kLensRadialSquash, kObjects, 0, 140, 1);
    const unsigned char none = 0, settings[] = {1, 0, 3, 4, 2};
    f.scene.SetList(DT_CHAR, &none, 1, kObjects, 0, 139);
    for (int i = 0; i < 5; ++i) f.scene.Set(DT_CHAR, &settings[i], 1, kObjects, 0, 139, i);
    for (int c = 140; c < 147; ++c) localInitParam(1, kObjects, 0, c, &f.scene, 9);  // "solved" values
    EXPECT_EQ(CheckAdvLensParms(&f.scene, kLensRadialSquash, kObjects, 0, 140, 2), 3);
    const double want[] = {0, 9, 0, 9, 1, 9, 9};  // settings 1, 3 and 2 reset; 0, 4 and none kept
    for (int i = 0; i < 7; ++i) EXPECT_EQ(f.Constant(kObjects, 140 + i), want[i]) << i;
}

TEST(AdvLensParms, LocalInitParamAndUndo) {
    Fixture f;
    EXPECT_EQ(localInitParam(0, kShots, 0, 160, &f.scene, 2.5), 1);
    EXPECT_EQ(localInitParam(0, kShots, 0, 160, &f.scene, 2.5), 0);
    EXPECT_EQ(localInitParam(1, kShots, 0, 160, &f.scene, 2.5), 1);
    EXPECT_EQ(localInitParam(0, kShots, 0, 160, &f.scene, 3), 1);
    f.scene.Accept("lens");
    EXPECT_EQ(f.Constant(kShots, 160), 3);
    ASSERT_EQ(f.scene.UndoStep(), 1);
    EXPECT_TRUE(f.Cleared(kShots, 160));
}

}  // namespace
