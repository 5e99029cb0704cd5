/*
 * Checks how a solver run turns active frames, trackers and lens settings into the numbering of
 * unknowns for a bundle adjustment. The layout tests build a scene, construct a Crank from it,
 * switch frames and trackers on with ActivateAll, and then call LayoutBundle, so changes to the
 * traces must come between those last two calls. Pose and per-frame focal unknowns go into blocks,
 * while tracker coordinates and global unknowns form the reduced system. The later tests feed
 * cutset text and hand-set counts to the code that decides whether that reduced system is split
 * into parts.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ActiveRun.h"
#include "Mave/Main/solver/Crank.h"
#include "Mave/Main/solver/SortDouble.h"
#include "SolverScene.h"

namespace {

// The list's backing array lives as long as this namespace-scope object, so passing it to several
// AddTracker calls is valid.
const std::initializer_list<int> kEveryFrame = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
constexpr int kTrackerLinkField = 24;
constexpr int kObjectCameraField = 1;

TEST(BundleLayout, MovingObjectInTheCameraGetsBlocksOfItsOwnAfterTheCamera) {
    SolverScene s;
    const Pint o = s.AddObject();
    for (int i = 0; i < 3; ++i) s.AddTracker(0, kEveryFrame);
    s.AddTracker(o, kEveryFrame);
    s.AddTracker(o, kEveryFrame);
    Crank run(&s.phase, &s.stop);
    ActivateAll(run);
    ASSERT_TRUE(run.LayoutBundle());
    // Ten camera frames and ten object frames give 20 blocks, each with three rotation and three
    // position unknowns.
    ASSERT_EQ(run.blockCount, 20);
    for (int b = 0; b < 20; ++b) EXPECT_EQ(run.blockSizes[b], 6) << b;
    const ObjTrace& cam = *run.objects[0];
    const ObjTrace& obj = *run.objects[o];
    EXPECT_EQ(run.pointUnknowns, 15);
    // The camera's three trackers take columns 0 to 8, three each, so the object's two start at 9
    // and end at 14.
    for (auto& p : obj.points) EXPECT_GE(p->pointColumn, 9);
    for (int f = 0; f < 10; ++f) {
        EXPECT_EQ(cam.frameBlock[f], f);
        EXPECT_EQ(obj.frameBlock[f], 10 + f);
        EXPECT_EQ(obj.frameBlockCol[f], 0);
        // A member list holds the frame first and then the object whose pose is in the block.
        EXPECT_EQ(run.blockMembers[10 + f], (std::vector<int>{f, o}));
    }
    // First and last bound a half-open range of point columns: a camera block couples to [0, 9)
    // and an object block to [9, 15). The coupling matrix therefore needs only 15 - 9 = 6 columns
    // instead of all 15.
    EXPECT_EQ(run.blockFirstPoint[0], 0);
    EXPECT_EQ(run.blockLastPoint[0], 9);
    EXPECT_EQ(run.blockFirstPoint[10], 9);
    EXPECT_EQ(run.blockLastPoint[10], 15);
    EXPECT_EQ(run.blockPointCoupling[10].cols, 6);
    EXPECT_EQ(run.reducedMatrix.rows, run.reducedUnknowns);
    // The matrix storage must start on a 4096-byte boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(run.reducedMatrix.data) % 4096, 0u);
}

TEST(BundleLayout, ZoomingTripodBlocksHoldTheFocalUnknownAndIdleFramesMakeNoBlock) {
    SolverScene s;
    s.Mode(0, 2);
    s.SetI(3, 0, 11, 2);  // zoom lens
    s.AddTracker(0, kEveryFrame);
    s.AddTracker(0, kEveryFrame);
    Crank run(&s.phase, &s.stop);
    ActivateAll(run);
    ObjTrace& cam = *run.objects[0];
    cam.frameActive[4] = 0;  // focal active but no pose there
    // The active-frame count is stored apart from the flags, so clearing a flag by hand means
    // lowering the count too.
    --cam.nActiveFrames;
    ASSERT_TRUE(run.LayoutBundle());
    const LensTrace& lens = *run.lenses[0];
    EXPECT_EQ(lens.isZoom, 1);
    ASSERT_EQ(run.blockCount, 9);
    // A tripod has three rotation unknowns and no position; the zoom's focal unknown comes fourth,
    // at column 3.
    EXPECT_EQ(run.blockSizes[0], 4);
    EXPECT_EQ(lens.focalBlock[4], -1);
    // Blocks are numbered without gaps: frame 4 makes none, so frame 5 gets block 4 and not 5. The
    // idle frame is marked -1 in both the focal and the pose tables.
    EXPECT_EQ(lens.focalBlock[5], 4);
    EXPECT_EQ(lens.focalBlockCol[5], 3);
    EXPECT_EQ(cam.frameBlock[4], -1);
}

TEST(BundleLayout, AFrameWithoutTrackersAbortsTheBundle) {
    SolverScene s;
    const Pint o = s.AddObject();
    s.AddTracker(0, kEveryFrame);
    // The object is tracked in two of the ten frames, yet ActivateAll makes its other frames
    // active as well, which is the state LayoutBundle must refuse.
    s.AddTracker(o, {2, 3});
    Crank run(&s.phase, &s.stop);
    ActivateAll(run);
    std::vector<std::string> seen;
    // Installed after construction and activation so that only the messages of LayoutBundle are
    // counted.
    s.app.messageCallback = [&seen](const std::string& m) { seen.push_back(m); };
    EXPECT_FALSE(run.LayoutBundle());
    EXPECT_EQ(s.stop, 1);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], "*** CRUCIAL: Some active frames no longer have any trackers, abort. ****");
    EXPECT_EQ(seen[1], "Use 'Unsolve frames' on Advanced Solver Settings to fix this.");
}

TEST(BundleLayout, StereoPairSharesFrameBlocksAndLinkedTrackersShareColumns) {
    SolverScene s;
    const Pint right = s.app.NewCamera();
    s.Range(1, 0, 9);
    s.SetI(1, 0, 69, 1);
    s.SetI(1, 1, 69, 2);
    const Pint leftObj = s.AddObject();
    const Pint rightObj = s.AddObject();
    s.SetI(3, rightObj, kObjectCameraField, right);
    for (Pint o : {Pint(0), right, leftObj, rightObj}) s.AddTracker(o, kEveryFrame);
    const TkInt linked = s.AddTracker(rightObj, kEveryFrame);
    s.SetI(2, linked, kTrackerLinkField, 2);  // the tracker of the left eye's object
    Crank run(&s.phase, &s.stop);
    ActivateAll(run);
    ObjTrace& a = *run.objects[leftObj];
    ObjTrace& b = *run.objects[rightObj];
    // The pairing is written into the traces by hand, and must be there before LayoutBundle reads
    // it to merge the eyes' blocks.
    a.stereoMode = 1;
    a.otherStereo = rightObj;
    ASSERT_TRUE(run.LayoutBundle());
    EXPECT_EQ(a.stereoSolved, 1);
    EXPECT_EQ(run.lenses[0]->liveStereoPairs, 2) << "the cameras and the objects";
    ASSERT_EQ(run.blockCount, 10);  // one block per frame for both eyes
    // Both cameras and both objects share a frame's block: 4 poses x 6 unknowns = 24, with the
    // right object last at column 3 x 6 = 18.
    EXPECT_EQ(run.blockSizes[0], 24);
    EXPECT_EQ(run.objects[right]->frameBlock[4], 4);
    EXPECT_EQ(b.frameBlock[4], 4);
    EXPECT_EQ(b.frameBlockCol[4], 18);
    const PtTrace* shared = nullptr;
    for (auto& p : b.points)
        if (p->tracker == linked) shared = p.get();
    ASSERT_TRUE(shared && shared->linkTrace);
    EXPECT_EQ(shared->pointColumn, shared->linkTrace->pointColumn);
    EXPECT_EQ(run.pointUnknowns, 12);  // four points; the linked one has none of its own
}

TEST(BundleLayout, CutsetTexts) {
    SolverScene s;
    Crank run(&s.phase, &s.stop);
    EXPECT_EQ(run.cutsetGroups.size(), 5u);  // the default groups
    EXPECT_EQ(run.cutsetGroups[4].key, 24);
    EXPECT_EQ(run.cutsetGroups[4].pairs.back(), std::make_pair(1800, 280));
    // The star switches timing on and makes no pair. A key without pairs, like (7) here, leaves no
    // group, and a parse replaces the groups held before.
    run.ParseCutset("(6)  10/20\t*\n(7)");
    ASSERT_EQ(run.cutsetGroups.size(), 1u);
    EXPECT_EQ(run.cutsetGroups[0].key, 6);
    EXPECT_EQ(run.cutsetGroups[0].pairs, (std::vector<std::pair<int, int>>{{10, 20}}));
    EXPECT_EQ(run.timingOn, 1);
    // A pair ahead of any key belongs to no group, and the key after it has no pairs, so nothing
    // is left.
    run.ParseCutset("10/20 (6)");
    EXPECT_TRUE(run.cutsetGroups.empty());
}

TEST(BundleLayout, ReductionChoiceAndPartition) {
    SolverScene s;
    Crank run(&s.phase, &s.stop);
    const struct {
        const char* name;
        const char* cutset;
        int blocks, points, globals, pref;
        std::vector<int> starts;
    } kCases[] = {
        {"no group: always", "", 3, 100, 5, 48, {0, 48, 96, 100, 105}},
        {"no globals", "", 3, 96, 0, 48, {0, 48, 96}},
        {"preference 0", "", 3, 100, 5, 0, {}},
        {"below the first pair: its tracker threshold decides", "(6) 50/30 100/40", 10, 87, 1, 8, {}},
        {"enough trackers", "(6) 50/30 100/40", 10, 93, 0, 31, {0, 31, 62, 93}},
        {"the last pair reached", "(6) 5/30 8/40", 10, 93, 0, 31, {}},
        {"nearest key", "(12) 1/1 (7) 1/1000", 10, 93, 0, 31, {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // One run serves all cases, so the blocks of the previous case must go before new ones are
        // added.
        run.ReleaseBundle();
        run.ParseCutset(c.cutset);
        // Clearing explicitly keeps these cases free of groups whatever the parser does with an
        // empty text.
        if (*c.cutset == 0) run.cutsetGroups.clear();
        for (int b = 0; b < c.blocks; ++b) run.AddBlock(6);
        run.pointUnknowns = c.points;
        run.reducedUnknowns = c.points + c.globals;
        run.globalUnknowns = c.globals;
        run.reduceBlockPref = c.pref;
        run.ChooseReduction();
        EXPECT_EQ(run.reduceBlockSize, c.starts.empty() ? 0 : c.pref);
        EXPECT_EQ(run.reduceBlockStarts, c.starts);
        const size_t k = c.starts.empty() ? 0 : c.starts.size() - 1;
        // The map has one entry for each pair of parts: four parts in the first case give 16.
        EXPECT_EQ(run.reduceBlockMap.size(), k * k);
    }
}

TEST(BundleLayout, SortDoubleAscends) {
    // 2.5 and 3.0 differ by less than one, so a comparator that cut the difference to an int would
    // call them equal.
    double v[] = {3.0, -1.0, 2.5};
    qsort(v, 3, sizeof(double), SortDouble);
    EXPECT_EQ(std::vector<double>(v, v + 3), (std::vector<double>{-1.0, 2.5, 3.0}));
}

}  // namespace
