/*
 * Checks two edges of growing a solve: the text that lists newly added frames, and a Grow call
 * with no object left to extend. The first sets newFrames by hand and reads FrameListText; the
 * second watches the solver's messages.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Mave/Main/solver/Crank.h"
#include "SolverScene.h"

namespace {

TEST(Grow, FrameListTextRunsByFrameStepAndIsCut) {
    SolverScene s;
    s.AddTracker(0, kEveryFrame);
    Crank run(&s.phase, &s.stop);
    ObjTrace& cam = *run.objects[0];
    // The order given does not matter: the frames are sorted before runs are formed.
    cam.newFrames = {20, 12, 10, 11};
    EXPECT_EQ(run.FrameListText(), " Camera01 10-12, 20");
    cam.newFrames = {10, 12, 14};
    EXPECT_EQ(run.FrameListText(), " Camera01 10, 12, 14");
    // Neighbours are frames one frameStep apart, so 10, 12 and 14 now join into a single run.
    cam.lens->frameStep = 2;
    EXPECT_EQ(run.FrameListText(), " Camera01 10-14");
    cam.lens->frameStep = 1;
    // " Camera01" (9) " 10" (3) ", 12" (4) and forty singles ", 1000" ... ", 1078" (6 each): 256.
    cam.newFrames = {10, 12};
    for (int k = 0; k < 40; ++k) cam.newFrames.push_back(1000 + 2 * k);
    const std::string whole = run.FrameListText();
    EXPECT_EQ(whole.size(), 256u);
    EXPECT_EQ(whole.substr(whole.size() - 6), ", 1078");
    // The list filled 256 characters exactly without being cut. One more frame would pass that
    // length, so it is replaced by dots.
    cam.newFrames.push_back(1080);
    EXPECT_EQ(run.FrameListText(), whole + "...");
}

TEST(Grow, NothingToGrowEndsWithOneFinalRefine) {
    SolverScene s;
    std::vector<std::string> messages;
    s.app.messageCallback = [&messages](const std::string& m) { messages.push_back(m); };
    Crank run(&s.phase, &s.stop);
    // Passive objects offer nothing to grow, so Grow goes directly to the final refine and still
    // returns 1.
    for (auto& o : run.objects) o->isPassive = 1;
    EXPECT_EQ(run.Grow(), 1);
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Final refine passes:"), messages.end());
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Completed 1 refine passes"), messages.end());
}

}  // namespace
