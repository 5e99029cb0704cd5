// The ofxhost verbs: describe, render through the test plug-in, and bad input.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "HostTestUtil.h"
#include "Plugins/OpenFX/Api/ofxMessage.h"
#include "Plugins/OpenFX/Host/CommandLine.h"
#include "Plugins/OpenFX/Host/HostSuites.h"
#include "Plugins/OpenFX/Host/ImageFile.h"

namespace ofxhost {
namespace {

// Runs the command line in-process and checks its exit status, its report and its error text.
// run() passes the arguments to RunCommandLine with two string streams and hands back what came
// out, so a test can look at the status, the normal output and the errors apart. The render tests
// write a pattern image to a scratch directory, render it through the test bundle and read the
// result back. Status 0 means success, 1 a run that failed, and 2 a command line refused for its
// form. The last test starts the real program through the shell.
struct Outcome {
    int status;
    std::string out, err;
};

Outcome run(std::vector<std::string> args) {
    std::ostringstream out, err;
    const int status = RunCommandLine(args, out, err);
    return {status, out.str(), err.str()};
}

TEST(CommandLine, DescribeListsPluginsClipsAndParameters) {
    const Outcome r = run({"describe", TestBundle()});
    ASSERT_EQ(r.status, 0) << r.err;
    // Pieces of the report are looked up one by one, so text between them may change freely. A
    // plug-in that fails to describe gets an error entry in the report, yet the status stays 0
    // because others in the bundle are usable.
    for (const char* line : {
             "plugin com.quorvista.test.Copy\n  index: 0\n  version: 1.2\n",
             "  label: \"Test Copy\"\n",
             "  contexts: OfxImageEffectContextFilter,OfxImageEffectContextGeneral\n",
             "    clip Source: components=OfxImageComponentRGBA,OfxImageComponentRGB optional=0 tiles=1",
             "    param count: kind=Integer label=\"Count\" default=3 Min=0 Max=10 DisplayMin=0 DisplayMax=5 "
             "animates=1 parent=\"\" secret=0 enabled=1 hint=\"\"\n",
             "    param gain: kind=Double label=\"Gain\" default=1 Min=0 Max=4",
             " digits=3 increment=0.01 animates=1",
             "    param mode: kind=Choice label=\"Mode\" default=0 options=\"Copy\",\"Fail render\",",
             "    param hidden: kind=Double",
             "parent=\"extras\" secret=1",
             "    param extras: kind=Group label=\"Extras\" open=0",
             "plugin com.quorvista.test.FailingCreate\n",
             "plugin com.quorvista.test.FailingContext\n  index: 3\n  error: plug-in "
             "'com.quorvista.test.FailingContext' could not be described in any context this host offers; "
             "OfxImageEffectContextFilter: describe in context failed (kOfxStatErrFatal)\n",
             "plugin com.quorvista.test.Crop\n  index: 4\n",
             "skipped plug-in 2: not an image-effect plug-in of API version 1\n",
         })
        EXPECT_NE(r.out.find(line), std::string::npos) << line;
}

TEST(CommandLine, DescribeOnePlugin) {
    const struct {
        const char* plugin;
        int status;
        // FailingContext still gets its report when asked for by name, but the status is then 1
        // and the error goes to the error stream as well. An unknown name gives no report at all.
        const char* first;  // the report's first line
        const char* err;
    } kCases[] = {
        {"4", 0, "plugin com.quorvista.test.Crop", ""},
        {"com.quorvista.test.FailingCreate", 0, "plugin com.quorvista.test.FailingCreate", ""},
        {"3", 1, "plugin com.quorvista.test.FailingContext",
         "ofxhost: plug-in 'com.quorvista.test.FailingContext'"},
        {"nope", 1, "", "holds no image-effect plug-in 'nope'"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.plugin);
        const Outcome r = run({"describe", TestBundle(), "--plugin", c.plugin});
        EXPECT_EQ(r.status, c.status);
        // With no newline in the output, find gives npos and substr returns the whole string, so
        // an empty report compares equal to "".
        EXPECT_EQ(r.out.substr(0, r.out.find('\n')), c.first);
        EXPECT_EQ(r.out.find("plugin com.quorvista.test.Copy"), std::string::npos);
        // An empty expected text is found at position 0 in any string, so the cases with status 0
        // put no condition on the error output.
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
}

TEST(CommandLine, DescribeListsPluginsThatFailToLoad) {
    // The hidden suite is state shared by the whole process, so it is shown again straight after
    // the run, before any check. Left hidden, it would make later loads of the bundle fail.
    HideSuite(kOfxMessageSuite, true);
    const Outcome r = run({"describe", TestBundle()});
    HideSuite(kOfxMessageSuite, false);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(
        r.out.find("plugin com.quorvista.test.Crop\n  index: 4\n  error: plug-in 'com.quorvista.test.Crop' "
                   "failed to load (kOfxStatErrMissingHostFeature)\n"),
        std::string::npos)
        << r.out;
    // The report lists the load failure of Crop too, but the error stream names just one plug-in,
    // Copy.
    EXPECT_EQ(r.err,
              "ofxhost: plug-in 'com.quorvista.test.Copy' failed to load (kOfxStatErrMissingHostFeature)\n");
}

TEST(CommandLine, RenderThroughAChosenPlugin) {
    const std::string dir = ScratchDir();
    std::string error;
    ASSERT_TRUE(WriteImageFile(dir + "/in.png", PatternImage(16, 8, 4, PixelDepth::Byte), &error)) << error;
    const struct {
        std::vector<std::string> options;
        // Expected size of the output. In a 16 x 8 project an origin of 0.25, 0.5 becomes 4, 4 and
        // a size of 0.5, 0.25 becomes 8, 2. With infinite=1 the region stops at the project, so
        // the whole 16 x 8 comes out.
        int width, height;
    } kCases[] = {
        {{"--plugin", "com.quorvista.test.Crop"}, 8, 2},  // normalised defaults: origin 4,4 size 8,2
        {{"--plugin", "4", "--set", "infinite=1"}, 16, 8},
        {{"--plugin", "0"}, 16, 8},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.options[1]);
        std::vector<std::string> args = {"render",        TestBundle(), "--in",
                                         dir + "/in.png", "--out",      dir + "/out.png"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Outcome r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        // The cases share out.png, so it is read back before the next render replaces it.
        HostImage out;
        ASSERT_TRUE(ReadImageFile(dir + "/out.png", &out, &error)) << error;
        EXPECT_EQ(out.width, c.width);
        EXPECT_EQ(out.height, c.height);
    }
    const Outcome failed = run({"render", TestBundle(), "--in", dir + "/in.png", "--out", dir + "/out.png",
                                "--plugin", "com.quorvista.test.FailingContext"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.err.find("could not be described in any context"), std::string::npos) << failed.err;
}

TEST(CommandLine, ErrorsThePluginPostsFailTheRender) {
    const std::string dir = ScratchDir();
    const std::string in = dir + "/in.png", out = dir + "/out.png";
    std::string error;
    ASSERT_TRUE(WriteImageFile(in, PatternImage(4, 4, 3, PixelDepth::Byte), &error)) << error;
    const struct {
        // Edits are applied in order. Clearing label after naming a missing file lets the render
        // succeed, although the message posted by the first edit still shows in the error output.
        // The error from press has nothing to take it back, so the image is not written.
        std::vector<std::string> edits;
        int status;
        std::string err;  // how the error output begins
    } kCases[] = {
        {{"--edit", "press"},
         1,
         "ofxhost: plug-in message (OfxMessageError): pressed at 0\n"
         "ofxhost: the plug-in reported 1 error(s); '" +
             out + "' was not written\n"},
        {{"--edit", "label=missing.qvs"},
         1,
         "ofxhost: plug-in message (OfxMessageError): cannot read 'missing.qvs'\n"},
        {{"--edit", "label=missing.qvs", "--edit", "label="},
         0,
         "ofxhost: plug-in message (OfxMessageError)"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.edits.back());
        // An output file left by an earlier render would spoil the check below that a failed run
        // writes none.
        std::remove(out.c_str());
        std::vector<std::string> args = {"render", TestBundle(), "--in", in, "--out", out};
        args.insert(args.end(), c.edits.begin(), c.edits.end());
        const Outcome r = run(args);
        EXPECT_EQ(r.status, c.status);
        // Position 0 means the error output starts with the expected text; more may follow.
        EXPECT_EQ(r.err.find(c.err), 0u) << r.err;
        std::ifstream written(out);
        EXPECT_EQ(written.good(), c.status == 0);
    }
}

TEST(CommandLine, RenderKeepsFormatAndRows) {
    const std::string dir = ScratchDir();
    std::string error;
    for (const char* ext : {".png", ".tif", ".exr"}) {
        SCOPED_TRACE(ext);
        // OpenEXR is tested with half floats, the other two formats with 16-bit integers, so the
        // round trip has no change of depth to hide behind.
        const HostImage source =
            PatternImage(9, 4, 4, std::string(ext) == ".exr" ? PixelDepth::Half : PixelDepth::Short);
        ASSERT_TRUE(WriteImageFile(dir + "/in" + ext, source, &error)) << error;
        // These settings have to be accepted but do not alter the pixels: the test plug-in copies
        // its source, so the output is compared byte for byte below.
        const Outcome r =
            run({"render", TestBundle(), "--in", dir + "/in" + ext, "--out", dir + "/out" + ext, "--frame",
                 "12", "--set", "gain=2", "--set", "centre=0.1,0.2", "--edit", "count=4", "--threads", "3"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        HostImage out;
        ASSERT_TRUE(ReadImageFile(dir + "/out" + ext, &out, &error)) << error;
        EXPECT_EQ(out.depth, source.depth);
        EXPECT_EQ(out.pixels, source.pixels);
    }
    // Reads the in.png written by the first pass of the loop, which is 9 x 4 pixels.
    const Outcome half = run({"render", TestBundle(), "--in", dir + "/in.png", "--out", dir + "/half.png",
                              "--render-scale", "0.5", "--pixel-aspect", "2"});
    ASSERT_EQ(half.status, 0) << half.err;
    HostImage out;
    ASSERT_TRUE(ReadImageFile(dir + "/half.png", &out, &error)) << error;
    // Half of 9 pixels is 4.5, which rounds out to 5; half of 4 rows is 2. The pixel aspect does
    // not show in the width, as it widens the region and the pixels alike: 9 * 2 * 0.5 / 2 = 4.5.
    EXPECT_EQ(out.width, 5);
    EXPECT_EQ(out.height, 2);
}

// A text given with --set is not announced to the plug-in, so it reads no file: a note says so and names
// --edit, which does.
TEST(CommandLine, SettingATextNamesEdit) {
    const std::string dir = ScratchDir();
    std::string error;
    ASSERT_TRUE(WriteImageFile(dir + "/in.png", PatternImage(4, 4, 3, PixelDepth::Byte), &error)) << error;
    const Outcome set = run(
        {"render", TestBundle(), "--in", dir + "/in.png", "--out", dir + "/out.png", "--set", "label=a.qvs"});
    ASSERT_EQ(set.status, 0) << set.err;
    // The whole error output is compared, so the note has to be the only thing printed.
    EXPECT_EQ(set.err,
              "ofxhost: note: --set gives label its value without telling the plug-in, so a file it names (a "
              "scene, say) is not read; --edit label=a.qvs changes it as a user would\n");
    // The test plug-in reads the file an edited label names.
    const Outcome edit = run({"render", TestBundle(), "--in", dir + "/in.png", "--out", dir + "/out.png",
                              "--edit", "label=a.qvs"});
    EXPECT_EQ(edit.status, 1);
    EXPECT_EQ(edit.err.find("ofxhost: plug-in message (OfxMessageError): cannot read 'a.qvs'"), 0u)
        << edit.err;
}

TEST(CommandLine, GridWritesASampleImage) {
    const std::string path = ScratchDir() + "/grid.png";
    ASSERT_EQ(run({"grid", path, "320", "200"}).status, 0);
    HostImage grid;
    std::string error;
    ASSERT_TRUE(ReadImageFile(path, &grid, &error)) << error;
    EXPECT_EQ(grid.width, 320);
    EXPECT_EQ(grid.height, 200);
    EXPECT_EQ(grid.channels, 4);
    // Row 100 and column 160 are the middle of a 320 x 200 image; times 4 channels, the index
    // lands on the first channel of that pixel.
    EXPECT_EQ(grid.row(100)[160 * 4], 255);  // the centre cross
    EXPECT_EQ(run({"grid", path, "0", "200"}).status, 2);
}

TEST(CommandLine, BadInputGivesOneLineAndFails) {
    const std::string dir = ScratchDir();
    std::string error;
    ASSERT_TRUE(WriteImageFile(dir + "/in.png", PatternImage(4, 4, 3, PixelDepth::Byte), &error)) << error;
    const std::string in = dir + "/in.png", out = dir + "/out.png";
    const struct {
        std::vector<std::string> args;
        // Things that go wrong with a file, a plug-in or a parameter value give 1. A missing
        // option value, an unknown option or command, and a number the option does not take give
        // 2, as does --set without an equals sign.
        int status;
        const char* message;
    } kCases[] = {
        {{"describe", "/no/such.ofx.bundle"}, 1, "ofxhost: no bundle at '/no/such.ofx.bundle'"},
        {{"render", "/no/such.ofx.bundle", "--in", in, "--out", out}, 1, "ofxhost: no bundle at"},
        {{"render", TestBundle(), "--in", dir + "/none.png", "--out", out}, 1, "ofxhost: cannot open"},
        {{"render", TestBundle(), "--in", in, "--out", out, "--set", "nope=1"},
         1,
         "ofxhost: unknown parameter 'nope'"},
        {{"render", TestBundle(), "--in", in, "--out", out, "--set", "count=ten"},
         1,
         "ofxhost: bad value \"ten\" for 'count'"},
        {{"render", TestBundle(), "--in", in, "--out", out, "--edit", "gain=9"},
         1,
         "is outside its range 0 to 4"},
        {{"render", TestBundle(), "--in", in, "--out", out, "--set", "mode=Fail render"},
         1,
         "ofxhost: the render action failed (kOfxStatFailed)"},
        {{"render", TestBundle(), "--in", in, "--out", dir + "/out.exr"},
         1,
         "cannot write a 8-bit image as OpenEXR"},
        {{"render", TestBundle(), "--in", in, "--out", dir + "/out.jpg"}, 1, "unknown image type"},
        {{"render", TestBundle(), "--in"}, 2, "ofxhost: option --in needs a value"},
        {{"render", TestBundle(), "--in", in, "--out"}, 2, "needs a value"},
        {{"render", TestBundle(), "--out", out}, 2, "render needs --in FILE and --out FILE"},
        {{"render", TestBundle(), "--in", in, "--out", out, "--render-scale", "2"},
         2,
         "bad render scale '2'"},
        {{"render", TestBundle(), "--in", in, "--out", out, "--threads", "0"}, 2, "bad thread count"},
        {{"render", TestBundle(), "--in", in, "--out", out, "--set", "count"}, 2, "expected name=value"},
        {{"render", TestBundle(), "--in", in, "--out", out, "--bogus", "1"}, 2, "unknown option '--bogus'"},
        {{"explode"}, 2, "ofxhost: unknown command 'explode'"},
        {{}, 2, "ofxhost: no command given"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.message);
        const Outcome r = run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // The first newline must also be the last character, so a failed run prints exactly one
        // line. Usage errors are left out of this check, since their message may be followed by
        // more text.
        if (c.status == 1) {
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        }
    }
}

TEST(CommandLine, TheProgramExitsCleanlyOnBadInput) {
    // The shell drops the error text so that it does not clutter the test log; only the exit
    // status matters here.
    const std::string command =
        std::string(QV_OFXHOST) + " render /no/such.ofx.bundle --in a.png --out b.png 2>/dev/null";
    const int status = std::system(command.c_str());
    // std::system returns a wait status, which has to be decoded before use. A crash shows either
    // as an abnormal exit here or, when the shell reports it, as a status other than 1 below.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

}  // namespace
}  // namespace ofxhost
