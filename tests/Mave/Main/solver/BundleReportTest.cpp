/*
 * Checks the two kinds of text a solver run produces: progress messages and rows of a timing file.
 * The message test sets lens and object traces by hand, so no solve is needed to get known
 * figures. The timing test collects named values, writes them as rows in a temporary folder and
 * compares the entire file.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Mave/Base/Folders.h"
#include "Mave/Main/solver/Crank.h"
#include "SolverScene.h"

namespace {

TEST(BundleReport, IterationMessages) {
    SolverScene s;
    s.AddTracker(0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    Crank run(&s.phase, &s.stop);
    std::vector<std::string> seen;
    s.app.messageCallback = [&seen](const std::string& m) { seen.push_back(m); };
    run.IterMessage(0, 0, 0, 0, 0);
    EXPECT_TRUE(seen.empty());  // no lens in use

    LensTrace& lens = *run.lenses[0];
    lens.inUse = 1;
    std::fill(lens.focalActive.begin(), lens.focalActive.end(), 0);
    lens.focalActive[0] = 1;
    lens.focalScale = 1;
    // The field of view is 2 atan(1 / focal), so this focal gives exactly 1 radian.
    lens.focal[0] = 1 / std::tan(0.5);  // 57.3 degrees
    lens.focal[9] = 1;
    ObjTrace& cam = *run.objects[0];
    cam.isSolved = 1;
    cam.hpixError = 0.456;
    // The third argument picks the form: 0 opens the line, 1 rewrites it after a carriage return,
    // 2 reports completion. Runaways are mentioned only when there are some.
    run.IterMessage(0, 0, 0, 0, 0);
    run.IterMessage(3, 0, 1, 2, 0);
    // Once frame 9 is active its focal of 1 gives 2 atan(1) = 90 degrees, shown in place of frame
    // 0's 57.3.
    lens.focalActive[9] = 1;
    run.IterMessage(7, 0, 2, 0, 5);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], "0 Iterations, RMS error 0.46 hpix (FOV 57.3 deg)");
    EXPECT_EQ(seen[1], "\r3 Iterations, 2 runaways, RMS error 0.46 hpix (FOV 57.3 deg)");
    EXPECT_EQ(seen[2], "\rOptimization complete, 7 iterations (5\u2193), RMS error 0.46 hpix (FOV 90.0 deg)");
}

TEST(BundleReport, TimingFileRowsAndHeaders) {
    // A writable array is required because mkdtemp replaces the six X characters in place.
    char folder[] = "/tmp/qv-timing-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    char* savedFolder = home_app_dir;
    home_app_dir = folder;
    const std::string path = std::string(folder) + "/timing.txt";
    {
        SolverScene s;
        Crank run(&s.phase, &s.stop);
        run.TimingMark("ZerBun");
        run.WriteTimingRow();
        EXPECT_TRUE(run.timingNames.empty());
        EXPECT_FALSE(std::ifstream(path).good());  // timing off: no file

        run.timingOn = 1;
        for (int row = 0; row < 2; ++row) {
            // Names and values stay after a row is written, so each new row has to start by
            // clearing them.
            run.timingNames.clear();
            run.timingValues.clear();
            run.TimingValue("NBlk", 3);
            run.TimingValue("a", 0.25);
            run.TimingValue("b", 12.34);
            run.WriteTimingRow();
        }
        // Added to the three values left from the last row, this makes a fourth column. The
        // changed names bring a second header, whereas the repeated row above got none.
        run.TimingValue("c", NAN);
        run.WriteTimingRow();
    }
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "NBlk\ta\tb\n3\t0.250\t12.3\n3\t0.250\t12.3\nNBlk\ta\tb\tc\n3\t0.250\t12.3\tnan\n");
    // The file goes first because remove deletes a directory only when it is empty.
    remove(path.c_str());
    remove(folder);
    home_app_dir = savedFolder;
}

}  // namespace
