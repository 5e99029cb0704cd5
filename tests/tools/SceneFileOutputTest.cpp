/*
 * Checks that writing a scene file replaces only what it should, first through direct calls and
 * then by running the qvs-solve command. A table of cases puts something at or beside the output
 * path, lists the folder, makes the write, and compares the folder, the input's bytes and the
 * error text with what the case expects. The second test repeats the two sharpest cases, an input
 * named OUT.partial and a FIFO as output, through the shell. Order matters throughout: each
 * listing or copy of the input is taken after the setup and before the write it guards.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "RunTool.h"
#include "SceneFiles.h"
#include "SolveSceneBuilder.h"
#include "tools/SceneFileOutput.h"

namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<unsigned char>;

// Plain bytes, not a scene: the cases compare them and never load them, so a single changed byte
// shows.
const Bytes kInput = {'i', 'n', 'p', 'u', 't'};

// symlink_status looks at the link itself; fs::status would follow it and describe the target
// instead.
bool IsLink(const std::string& path) { return fs::is_symlink(fs::symlink_status(path)); }

// The names in folder.
std::vector<std::string> Names(const std::string& folder) {
    // Lists one level only, so a case that makes a subfolder has to list that itself. The
    // iteration order is unspecified, hence the sort before lists are compared.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Whether the file at path holds the tree of scene.
bool HoldsTree(const std::string& path, const Scene& scene) {
    // Loads the file again and compares trees rather than bytes. A path that is a link is
    // followed, so this also covers a write through a link.
    Scene loaded;
    std::string why;
    return loaded.Load(path.c_str()) == 0 && scenefiles::SameTree(scene.root, loaded.root, &why);
}

// Every case checks and then writes folder/out.qvs next to the input folder/in.qvs; the input, and every
// file at a name the case made, must be as the case left them afterwards.
TEST(SceneFileOutput, NeverLosesWhatIsAtOrBesideThePath) {
    Scene scene;
    scenefiles::BuildSampleTree(scene);
    // make runs before the folder is listed, check after everything else and may be null. out is
    // joined to the folder, and only the last case overrides it.
    const struct {
        const char* name;
        std::function<void(const std::string& folder)> make;
        const char* says;  // null: the write succeeds
        std::function<void(const std::string& folder)> check;
        const char* out = "/out.qvs";
    } kCases[] = {
        {"a new file", [](const std::string&) {}, nullptr, nullptr},
        {"an existing file keeps its permissions",
         [](const std::string& f) {
             scenefiles::WriteFile(f + "/out.qvs", {'o', 'l', 'd'}, nullptr);
             // Set explicitly so that the result does not depend on the umask; a new file put in
             // its place with default permissions would normally differ from 0640.
             fs::permissions(f + "/out.qvs", fs::perms(0640));
         },
         nullptr,
         [](const std::string& f) { EXPECT_EQ(fs::status(f + "/out.qvs").permissions(), fs::perms(0640)); }},
        {"the input named as OUT.partial is left alone",
         [](const std::string& f) { scenefiles::WriteFile(f + "/out.qvs.partial", kInput, nullptr); },
         nullptr,
         [](const std::string& f) { EXPECT_EQ(scenefiles::ReadFile(f + "/out.qvs.partial"), kInput); }},
        {"OUT.partial a link to the input",
         [](const std::string& f) { fs::create_symlink(f + "/in.qvs", f + "/out.qvs.partial"); }, nullptr,
         [](const std::string& f) { EXPECT_TRUE(IsLink(f + "/out.qvs.partial")); }},
        {"a link to a regular file is written through",
         [](const std::string& f) {
             // The target gets a folder of its own, so a temporary file left beside it shows in
             // that folder's listing, which the listing of the outer folder would miss.
             fs::create_directory(f + "/real");
             scenefiles::WriteFile(f + "/real/target.qvs", {'o', 'l', 'd'}, nullptr);
             fs::create_symlink(f + "/real/target.qvs", f + "/out.qvs");
         },
         nullptr,
         [](const std::string& f) {
             // Renaming a finished file onto out.qvs would replace the link itself; it must still
             // be a link.
             EXPECT_TRUE(IsLink(f + "/out.qvs"));
             EXPECT_EQ(Names(f + "/real"), std::vector<std::string>{"target.qvs"});
         }},
        {"a FIFO", [](const std::string& f) { ASSERT_EQ(mkfifo((f + "/out.qvs").c_str(), 0644), 0); },
         "out.qvs: it is not a regular file",
         [](const std::string& f) { EXPECT_TRUE(fs::is_fifo(f + "/out.qvs")); }},
        {"a link to a device", [](const std::string& f) { fs::create_symlink("/dev/null", f + "/out.qvs"); },
         "it is not a regular file", [](const std::string& f) { EXPECT_TRUE(IsLink(f + "/out.qvs")); }},
        {"a link to the input's folder", [](const std::string& f) { fs::create_symlink(f, f + "/out.qvs"); },
         "it is a folder", nullptr},
        {"a dangling link", [](const std::string& f) { fs::create_symlink(f + "/gone", f + "/out.qvs"); },
         "a symbolic link to nothing", [](const std::string& f) { EXPECT_TRUE(IsLink(f + "/out.qvs")); }},
        {"a missing folder", [](const std::string&) {},
         "none/out.qvs: no temporary file beside it: No such file", nullptr, "/none/out.qvs"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string folder = scenefiles::TestFolder();
        scenefiles::WriteFile(folder + "/in.qvs", kInput, nullptr);
        c.make(folder);
        std::vector<std::string> before = Names(folder);  // and the new file where the write succeeds
        const std::string out = folder + c.out;
        // A successful write adds out.qvs unless an entry of that name was there already. With
        // out.qvs.partial present the new name lands after it, so the list is sorted again to
        // match Names.
        if (!c.says && !fs::exists(fs::symlink_status(out))) before.push_back("out.qvs");
        std::sort(before.begin(), before.end());
        std::string checked, error;
        // Both calls see the same setup, check first, and must agree on the result and on the
        // exact message.
        const bool writable = SceneFileCanBeWritten(out, &checked);
        const bool written = WriteSceneFile(*scene.root, out, &error);
        EXPECT_EQ(writable, written);  // the check before a run refuses what the write would
        EXPECT_EQ(checked, error);
        // Where out.qvs.partial links to the input, writing through that name would show up here.
        EXPECT_EQ(scenefiles::ReadFile(folder + "/in.qvs"), kInput);
        if (c.says) {
            EXPECT_FALSE(written);
            EXPECT_NE(error.find(c.says), std::string::npos) << error;
        } else {
            EXPECT_TRUE(written) << error;
            EXPECT_TRUE(HoldsTree(out, scene));
        }
        EXPECT_EQ(Names(folder), before);  // no temporary file left, nothing else touched
        if (c.check) c.check(folder);
    }
}

// qvs-solve writes through WriteSceneFile: its input named like the old temporary file survives, and an
// output that is not a regular file is refused as not written.
TEST(SceneFileOutput, QvsSolveKeepsItsInputAndRefusesAFifo) {
    const std::string folder = scenefiles::TestFolder();
    SolveSceneSpec spec;
    spec.frames = 30;
    spec.trackers = 20;
    SolveSceneTruth truth;
    ASSERT_TRUE(WriteSolveScene(spec, folder + "/x.qvs.partial", truth));
    // Read once before either run, so both runs are held to the same bytes.
    const Bytes input = scenefiles::ReadFile(folder + "/x.qvs.partial");
    ASSERT_EQ(mkfifo((folder + "/fifo.qvs").c_str(), 0644), 0);
    const struct {
        const char* out;
        int status;
        const char* says;
    } kCases[] = {{"x.qvs", 0, ""}, {"fifo.qvs", 2, "fifo.qvs: it is not a regular file"}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.out);
        std::string out;
        // The single quotes keep each path one word for the shell. RunTool adds the error stream
        // to out, and returns -1 when the tool did not exit normally, so a crash matches neither
        // expected status.
        EXPECT_EQ(RunTool("HOME='" + folder + "' " + QVS_SOLVE + " '" + folder + "/x.qvs.partial' '" +
                              folder + "/" + c.out + "'",
                          &out),
                  c.status);
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
        EXPECT_EQ(scenefiles::ReadFile(folder + "/x.qvs.partial"), input);
    }
    EXPECT_TRUE(fs::is_regular_file(folder + "/x.qvs"));
    EXPECT_TRUE(fs::is_fifo(folder + "/fifo.qvs"));
}

}  // namespace
