#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../numerics/PoolRuns.h"
#include "AlignScene.h"
#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/seeding/PreAlign.h"
#include "Mave/Main/seeding/PreAlignTask.h"

namespace {

constexpr int kAll = kLockX | kLockY | kLockZ;
constexpr int kGround = 16;  // trackers 0-15 are on the ground

// Candidates run on a pool of workers, as in the core.
class PoolEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        if (!task_server) task_server = TestPool(PoolKind::kMany);
    }
};
const auto* const registered = ::testing::AddGlobalTestEnvironment(new PoolEnvironment);

struct Messages {
    explicit Messages(SolvedScene& scene) {
        scene.s.app.messageCallback = [this](const std::string& text) { texts.push_back(text); };
    }
    bool Has(const std::string& text) const {
        for (const auto& t : texts)
            if (t.find(text) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> texts;
};

constexpr Vector kOrigin = {-0.5, -0.5, 0};  // tracker 5

// Tracker 5 locked at its place, tracker axis on a line through it, the ground at z = 0.
void LockGround(SolvedScene& scene, int axis = 6, int axisBits = kLockY | kLockZ) {
    scene.Lock(5, kAll);
    scene.Lock(axis, axisBits);
    for (int i = 0; i < kGround; ++i)
        if (i != 5 && i != axis) scene.Lock(i, kLockZ);
}

std::vector<Vector> Points(SolvedScene& scene) {
    std::vector<Vector> points;
    for (auto& p : scene.Camera().points) points.push_back(p->cur);
    return points;
}

TEST(PreAlign, PlacesASeededSceneOnItsConstraints) {
    const struct {
        const char* name;
        void (*constrain)(SolvedScene&);
    } kCases[] = {
        {"grid search: origin, axis, ground and a distance",
         [](SolvedScene& s) {
             LockGround(s);
             s.Distance(0, 15, 3 * std::sqrt(2.0));
         }},
        {"closed form: three fully locked trackers",
         [](SolvedScene& s) {
             for (int i : {0, 3, 12, 16}) s.Lock(i, kAll);
         }},
        {"two fully locked trackers and the ground",
         [](SolvedScene& s) {
             for (int i = 0; i < kGround; ++i) s.Lock(i, kLockZ);
             for (int i : {0, 15}) s.Lock(i, kAll);
         }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        SolvedScene scene;
        Messages messages(scene);
        c.constrain(scene);
        ASSERT_EQ(PreAlignObject(*scene.run, 0, 0), 1);
        scene.ExpectTruth(1, 1e-4);
        EXPECT_LT(scene.run->preAlignError, 1e-5);
        EXPECT_TRUE(messages.Has(std::string(scene.Camera().name.Text()) + ": Pre-alignment error"));
    }
}
// A distance between two trackers at one place gives no size ratio (its logarithm is infinite); the
// other distance sets the size. Its constant residual flattens the figure of merit, hence the looser
// tolerance.
TEST(PreAlign, CoincidentLinkedTrackersLeaveTheSizeToOtherConstraints) {
    SolvedScene scene;
    LockGround(scene);
    scene.Distance(0, 15, 3 * std::sqrt(2.0));
    scene.Point(17).cur = scene.Point(16).cur;
    scene.Distance(17, 16, 0.001);
    ASSERT_EQ(PreAlignObject(*scene.run, 0, 0), 1);
    SolvedScene::ExpectNear(scene.Point(5).cur, kOrigin, 5e-3, "origin", 5);
    SolvedScene::ExpectNear(scene.Point(15).cur, TruePoints()[15], 5e-3, "sized", 15);
}

// With the size free and no distance, the scale that brings back the starting world size is applied
// and only rotation and translation are searched. Tracker 9 sits on the line y = -0.5 through the
// origin at any size; polarity hints keep it on the +x side and tracker 16 above the ground.
TEST(PreAlign, SizeFreeRestoresTheStartingWorldSize) {
    SolvedScene scene;
    LockGround(scene, 9);
    scene.Point(9).polarity = 0x01;
    scene.Point(16).polarity = 0x04;
    ObjTrace& o = scene.Camera();
    o.origWorldSize = o.worldSize / 2;
    const double world = o.worldSize;
    Messages messages(scene);
    ASSERT_EQ(PreAlignObject(*scene.run, 0, 1), 1);
    scene.ExpectTruth(3.7 / 2, 1e-4, kOrigin);
    EXPECT_DOUBLE_EQ(o.worldSize, world / 2);
    EXPECT_TRUE(messages.Has("Please set up a size (scale) constraint. Using a semi-arbitrary size."));
    EXPECT_FALSE(messages.Has("Please set up position"));
}

TEST(PreAlign, NothingConstrainedOnlyRestoresTheWorldSize) {
    const struct {
        const char* name;
        double ratio;
        int tripod;
        bool positionMessage;
    } kCases[] = {
        {"within 10 percent", 1.05, 0, true},
        {"twice the start", 2, 0, true},
        {"tripod", 1, 1, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        SolvedScene scene;
        ObjTrace& o = scene.Camera();
        o.origWorldSize = o.worldSize / c.ratio;
        o.isTripod = c.tripod;
        const std::vector<Vector> before = Points(scene);
        Messages messages(scene);
        ASSERT_EQ(PreAlignObject(*scene.run, 0, 7), 1);
        const double s = c.ratio > 1.1 ? 1 / c.ratio : 1;
        for (size_t i = 0; i < before.size(); ++i)
            SolvedScene::ExpectNear(o.points[i]->cur, vecops::Scale(s, before[i]), 1e-9, "tracker", int(i));
        EXPECT_EQ(scene.run->preAlignError, 0);
        EXPECT_EQ(
            messages.Has("Please set up position (origin) constraints. Camera position used temporarily."),
            c.positionMessage);
        EXPECT_TRUE(
            messages.Has("Please set up orientation constraints. Camera orientation used temporarily."));
        EXPECT_FALSE(messages.Has("Pre-alignment error"));
    }
}

// Trackers 0, 5 and 10 lie on one line, 5 halfway: 0 and 10 may not map to a negative x while 5 may
// not map to a positive one, which no similarity meets.
TEST(PreAlign, ConflictingPolarityHintsFailWithNothingApplied) {
    SolvedScene scene;
    scene.Point(0).polarity = scene.Point(10).polarity = 0x01;
    scene.Point(5).polarity = 0x10;
    const std::vector<Vector> before = Points(scene);
    Messages messages(scene);
    EXPECT_EQ(PreAlignObject(*scene.run, 0, 0), 0);
    EXPECT_TRUE(messages.Has(std::string(scene.Camera().name.Text()) +
                             ": *** Alignment failed, polarity hints probably conflict!"));
    for (size_t i = 0; i < before.size(); ++i)
        SolvedScene::ExpectNear(scene.Camera().points[i]->cur, before[i], 0, "tracker", int(i));
    EXPECT_EQ(scene.run->preAlignError, 0);
}

// A stereo pair whose second camera is dominant: the second camera is aligned and the first follows;
// the rig's per-frame inter-camera distance (0.3) sets the size.
TEST(PreAlign, AStereoPairIsAlignedThroughItsDominantCameraAndSizedByTheRig) {
    SolverScene s;
    const Pint right = s.app.NewCamera();
    s.Range(1, 0, 9);
    s.SetI(1, 0, 69, 1);
    s.SetI(1, 1, 69, 2);
    s.SetI(1, 0, 83, 1);
    const int n = static_cast<int>(TruePoints().size());
    for (int i = 0; i < n; ++i) s.AddTracker(0, kEveryFrame);
    s.AddTracker(right, kEveryFrame);
    Crank run(&s.phase, &s.stop);
    run.wantConstraints = 1;
    ObjTrace& left = *run.objects[0];
    ObjTrace& second = *run.objects[right];
    ASSERT_EQ(left.stereoMode, 1);
    ASSERT_EQ(left.lens->dominance & 1, 1);
    LensTrace& rig = *left.lens;
    rig.chanMode[0] = 1;
    rig.chanValue[0].assign(left.nFrames, 0.3);
    const Transform seed = Similarity({0.7, -0.4, 2.1}, {5, -2, 8});
    for (ObjTrace* o : {&left, &second}) {
        o->worldSize = o->origWorldSize = 10;
        for (int k = 0; k < o->nFrames; ++k) {
            o->frameActive[k] = 1;
            o->pos[k] = o == &left ? TrueCamera(k) : vecops::Add(TrueCamera(k), {0.3, 0, 0});
            RfromTPR(o->rot[k], {0.9, 0.1 * k, 0}, 0);
        }
    }
    for (int i = 0; i < n; ++i) {
        left.points[i]->active = 1;
        left.points[i]->cur = TruePoints()[i];
        left.points[i]->lockPos = TruePoints()[i];
        left.points[i]->axisLock = i == 5 ? kAll : i == 6 ? kLockY | kLockZ : i < kGround ? kLockZ : 0;
    }
    for (ObjTrace* o : {&left, &second}) o->ApplyAlign(3.7, seed);
    std::vector<std::string> texts;
    s.app.messageCallback = [&](const std::string& text) { texts.push_back(text); };

    ASSERT_EQ(PreAlignObject(run, 0, 0), 1);
    for (int i = 0; i < n; ++i)
        SolvedScene::ExpectNear(left.points[i]->cur, TruePoints()[i], 1e-3, "tracker", i);
    for (int k = 0; k < left.nFrames; ++k) {
        SolvedScene::ExpectNear(left.pos[k], TrueCamera(k), 1e-3, "left", k);
        SolvedScene::ExpectNear(second.pos[k], vecops::Add(TrueCamera(k), {0.3, 0, 0}), 1e-3, "right", k);
    }
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back().rfind(std::string(second.name.Text()) + ": Pre-alignment error", 0), 0u);
}

// An upright result wins however poor; an upside-down one is taken only when no upright one exists;
// the lowest thread wins a tie.
TEST(PreAlign, UprightResultsComeFirst) {
    SolvedScene scene;
    PALGroup group(scene.run.get(), 0, 0);
    PreAlignTask task(group, {}, Similarity({0, 0, 0}, {0, 0, 0}), 0, 0, 0, 2);
    EXPECT_GT(task.Best().fom, 1e20) << "nothing refined";
    task.bestAny[1].fom = 0.5;
    EXPECT_EQ(&task.Best(), &task.bestAny[1]);
    task.bestUpright[1].fom = task.bestUpright[0].fom = 3;
    EXPECT_EQ(&task.Best(), &task.bestUpright[0]);
}

}  // namespace
