/*
 * Checks how the objects of a run are grouped into solve stages and in which order the stages
 * come. A camera is solved before the objects that depend on it, and a linked object after its
 * master; a loop of links has no valid order and is reported as a failure. Build turns the stages
 * into plain lists of object indices, so an expected plan can be written as a literal.
 */
#include "Mave/Main/solver/SolveStages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Mave/Main/solver/Crank.h"
#include "SolverScene.h"

namespace {

struct StageScene {
    StageScene() {
        s.app.messageCallback = [this](const std::string& m) { messages.push_back(m); };
        s.AddTracker(0, kEveryFrame);
    }
    Pint AddMoving(int mode) {
        const Pint o = s.AddObject();
        s.AddTracker(o, kEveryFrame);
        s.Mode(o, mode);
        return o;
    }
    // Each stage as its members' object indices, with -1 after the members of a refining stage.
    std::vector<std::vector<int>> Build(Crank& run, bool* ordered = nullptr) {
        // The result of BuildSolveStages is passed on only through the optional pointer; a caller
        // that leaves it out does not notice a failed ordering.
        std::vector<SolveStage> stages;
        const bool ok = BuildSolveStages(run, stages);
        if (ordered) *ordered = ok;
        std::vector<std::vector<int>> out;
        for (const auto& st : stages) {
            out.emplace_back();
            for (const ObjTrace* m : st.members) out.back().push_back(m->objIndex);
            // The marker cannot be mistaken for a member, since object indices start at 0. For
            // example {0, 1, -1} is camera 0 refined together with object 1.
            if (st.camerasRefined) out.back().push_back(-1);
        }
        return out;
    }
    bool Said(const std::string& text) const {
        return std::find(messages.begin(), messages.end(), text) != messages.end();
    }

    SolverScene s;
    std::vector<std::string> messages;
};

TEST(SolveStages, GroupsAndRefineSplits) {
    {
        StageScene one;
        Crank run(&one.s.phase, &one.s.stop);
        EXPECT_EQ(one.Build(run), (std::vector<std::vector<int>>{{0}}));
    }
    // A camera solved from scratch goes alone first, then is refined with its moving object; refining
    // the moving object of such a camera is worth a warning.
    const std::string warning =
        "*** Some moving objects are being refined, though their cameras are being solved from scratch. "
        "That's typically an error.";
    for (const int mode : {kSolveAuto, kSolveRefine}) {
        SCOPED_TRACE(mode);
        StageScene scene;
        const Pint o = scene.AddMoving(mode);
        Crank run(&scene.s.phase, &scene.s.stop);
        // The plan is the same for both modes; only the warning tells them apart, and it must be
        // missing for the auto mode.
        EXPECT_EQ(scene.Build(run), (std::vector<std::vector<int>>{{0}, {0, o, -1}}));
        EXPECT_EQ(scene.Said(warning), mode == kSolveRefine);
    }
}

TEST(SolveStages, LinkedObjectsFollowTheirMasterAndLoopsAreRefused) {
    StageScene scene;
    const Pint a = scene.AddMoving(kSolveAuto);
    const Pint b = scene.AddMoving(kSolveAuto);
    {
        Crank run(&scene.s.phase, &scene.s.stop);
        // Independent objects get stages of their own instead of joining a refinement with the
        // camera.
        run.objects[a]->independent = run.objects[b]->independent = 1;
        // Object a was added first but depends on b, so the expected order {0}, {b}, {a} can come
        // only from the link and not from the indices. A master of -1 means none.
        run.objects[a]->linkMasterCache = b;
        run.objects[b]->linkMasterCache = -1;
        EXPECT_EQ(scene.Build(run), (std::vector<std::vector<int>>{{0}, {b}, {a}}));
    }
    {
        Crank run(&scene.s.phase, &scene.s.stop);
        run.objects[a]->independent = run.objects[b]->independent = 1;
        // Each object now waits for the other, so only the failure flag is checked; the stage list
        // is ignored.
        run.objects[a]->linkMasterCache = b;
        run.objects[b]->linkMasterCache = a;
        bool ordered = true;
        scene.Build(run, &ordered);
        EXPECT_FALSE(ordered);
    }
}

// With its only camera disabled the run has no work, which counts as success: the result is 1 and
// the stop flag stays down.
TEST(SolveStages, ASolveWithNothingToSolveRunsNoStageAndSucceeds) {
    StageScene scene;
    scene.s.Mode(0, kSolveDisabled);
    Crank run(&scene.s.phase, &scene.s.stop);
    EXPECT_EQ(run.DoCrank(), 1);
    EXPECT_EQ(scene.s.stop, 0);
}

}  // namespace
