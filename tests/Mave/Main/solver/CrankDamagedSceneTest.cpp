/*
 * Builds solver runs from scenes with broken references, odd frame ranges and circular links, and
 * checks that construction copes with them. Each test damages the scene first, because Crank reads
 * it in its constructor. Bad entries are left out or their object becomes passive, in some cases
 * with a message that DamagedScene records.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Mave/Main/solver/Crank.h"
#include "SolverScene.h"

namespace {

// The callback captures this, so an instance must stay where it was built. It is installed after
// the object is added, and so records what comes later, such as messages from building a run.
struct DamagedScene : SolverScene {
    DamagedScene() {
        object = AddTrackedObject(&tracker);
        app.messageCallback = [this](const std::string& m) { messages.push_back(m); };
    }
    bool Said(const std::string& part) const {
        for (const auto& m : messages)
            if (m.find(part) != std::string::npos) return true;
        return false;
    }
    Pint object;
    TkInt tracker;
    std::vector<std::string> messages;
};

TEST(CrankDamagedScene, TrackerIndicesOutsideTheSceneAreLeftOut) {
    DamagedScene s;
    for (int bad : {99, -5}) {
        // The current count is the index just past the end, so each write appends to the object's
        // list and leaves the valid tracker in place.
        const int element = s.app.GetCount(3, s.object, 8);
        s.app.Set(DT_INT, &bad, 4, 3, s.object, 8, element);
    }
    s.SetI(2, s.tracker, 24, 500);
    const TkInt lost = s.AddTracker(0, kEveryFrame);
    s.SetI(2, s.tracker, 24, lost);
    s.SetI(2, lost, 13, 77);
    const TkInt outside = s.AddTracker(0, kEveryFrame);
    s.SetI(2, outside, 24, 1 << 30);
    Crank run(&s.phase, &s.stop);
    EXPECT_EQ(run.objects[s.object]->nPoints, 1);
    // An index far outside the scene resolves to no link at all: a null trace and object -1.
    EXPECT_EQ(run.trackerPoints[outside]->linkTrace, nullptr);
    EXPECT_EQ(run.trackerPoints[outside]->linkObj, -1);
}

TEST(CrankDamagedScene, AnObjectWithoutACameraIsPassiveWithAMessage) {
    for (int camera : {42, -3, 1}) {
        SCOPED_TRACE(camera);
        DamagedScene s;
        // The value 1 stands for a third kind of damage: an index that exists but belongs to an
        // object instead of a camera.
        s.SetI(3, s.object, 1, camera == 1 ? s.app.NewObj(1) : camera);
        Crank run(&s.phase, &s.stop);
        const ObjTrace& o = *run.objects[s.object];
        EXPECT_EQ(o.isPassive, 1);
        EXPECT_EQ(o.nFrames, 0);
        EXPECT_TRUE(o.points.empty());
        EXPECT_TRUE(s.Said("camera is missing"));
        EXPECT_EQ(run.lenses[0]->nObjs, camera == 1 ? 2 : 1)
            << "the camera, and the object named as a camera";
        // A passive object has no frames or points; these calls only have to return without
        // touching any.
        run.CheckWorldScale(s.object);
        run.ToEstimateFormat(-1, -1);
        run.Save();
        run.Restore();
    }
}

TEST(CrankDamagedScene, FrameStepsBelowOneCountAsOneAndNegativeFramesAreLeftOut) {
    const struct {
        int step, first, last;
        int frames;
        bool warned;
    } kCases[] = {{0, 0, 9, 10, false}, {-3, 0, 9, 10, false}, {2, 0, 9, 5, false}, {1, -5, 4, 5, true}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.step);
        DamagedScene s;
        s.SetI(1, 0, 122, c.step);
        s.Range(0, c.first, c.last);
        Crank run(&s.phase, &s.stop);
        const LensTrace& lens = *run.lenses[0];
        EXPECT_EQ(lens.nFrames, c.frames);
        EXPECT_GE(lens.frames.front(), 0);
        EXPECT_EQ(s.Said("before frame 0"), c.warned);
    }
}

TEST(CrankDamagedScene, AShotWithoutFramesLeavesItsObjectsPassive) {
    DamagedScene s;
    // The first frame lies after the last, which makes the range empty.
    s.Range(0, 8, 3);
    Crank run(&s.phase, &s.stop);
    EXPECT_EQ(run.lenses[0]->nFrames, 0);
    for (const auto& o : run.objects) {
        EXPECT_EQ(o->isPassive, 1);
        EXPECT_EQ(o->distanceScale, 0);
    }
    EXPECT_EQ(run.lenses[0]->lensMode, kLensKnown);
}

TEST(CrankDamagedScene, MutualIndirectLinksEndAsAChain) {
    DamagedScene s;
    const Pint other = s.AddObject();
    const TkInt back = s.AddTracker(other, kEveryFrame);
    s.Mode(s.object, kSolveIndirectly);
    s.Mode(other, kSolveIndirectly);
    // Each object's tracker links to the other's, so following the links would go round forever
    // unless the search ends itself.
    s.SetI(2, s.tracker, 24, back);
    s.SetI(2, back, 24, s.tracker);
    s.SetI(3, other, 51, 99);
    Crank run(&s.phase, &s.stop);
    // Both directions must give the same result, whichever object the search starts from.
    EXPECT_EQ(run.LinkMaster(s.object), -3);
    EXPECT_EQ(run.LinkMaster(other), -3);
    // The stereo partner 99 set above does not exist and is stored as none.
    EXPECT_EQ(run.objects[other]->otherStereo, -1);
}

}  // namespace
