/*
 * Runs the qvs-dump program on a good, a cut and a missing scene file and compares its whole
 * output and exit status. The good file is saved from a tree in memory, whose own dump text is the
 * expected output.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "RunTool.h"
#include "SceneFiles.h"

namespace {

using namespace scenefiles;

// Runs qvs-dump on path: its exit status and what it printed.
int RunDump(const std::string& path, std::string* out) {
    // The path is put in single quotes for the shell, so it may contain spaces but no single
    // quote.
    return RunTool(std::string(QVS_DUMP) + " '" + path + "'", out);
}

TEST(QvsDump, PrintsTheResultTheLogAndTheTree) {
    const std::string folder = TestFolder();
    Scene scene;
    BuildSampleTree(scene);
    ASSERT_TRUE(SaveTree(*scene.root, folder + "/sample.qvs"));
    std::string out;
    EXPECT_EQ(RunDump(folder + "/sample.qvs", &out), 0);
    EXPECT_EQ(out, "result 0\n" + DumpText(*scene.root));

    // A list cut short: the read lines come before what was read.
    Stream stream;
    // Ten 4-byte integers make 40 bytes, so the data ends at byte 40, where the list still needs
    // 12 more.
    stream.Int(2).Int(DT_INT).Int(4).Int(9).Int(DT_LIS).Int(DT_INT).Int(4).Int(3).Int(0).Int(1);
    WriteFile(folder + "/cut.qvs", stream.bytes);
    out.clear();
    EXPECT_EQ(RunDump(folder + "/cut.qvs", &out), 2);
    EXPECT_EQ(out, "qvs-dump: could not load the scene " + folder +
                       "/cut.qvs: damaged at byte 40\n"
                       "result 2\n"
                       "log: [Position 40]: ListHdr[size=3, type=DT_INT]: expected 12 bytes; read 0\n"
                       "log: [Position 40]: NodeTab[i=1/2]: failed to populate node (type DT_LIS)\n"
                       "NODE TABLE:\n"
                       "0\tint 9\n"
                       "1\tLIST(ty=3, len=4, cnt=1),\n"
                       "1\t0\tint 1\n");

    out.clear();
    // Nothing was read, so no log lines appear and the node table is empty.
    EXPECT_EQ(RunDump(folder + "/missing.qvs", &out), 2);
    EXPECT_EQ(out, "qvs-dump: could not load the scene " + folder +
                       "/missing.qvs: no such file\nresult 2\nNODE TABLE:\n");
}

}  // namespace
