/*
 * Runs the tracker tool on images drawn with a known motion and measures the recorded positions
 * against that motion. Footage draws a random path and writes the frames as it is constructed;
 * WriteScene saves a scene keyed on the true positions, the tool turns it into a second scene, and
 * Errors or TrackedValues read that back. The path lives in the Footage object, so one object has
 * to serve for the frames, the scene and the judging. The failure tests spoil the scene or the
 * frames before the run and check the status, the message and which frames are lost.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Mave/Main/facets/KeyAccessor.h"
#include "Mave/Main/facets/QvoI.h"
#include "RunTool.h"
#include "SceneFiles.h"
#include "SequenceFiles.h"
#include "tests/Mave/Main/tracker/SearchAccuracy.h"

namespace {

using namespace sequencefiles;

constexpr int kW = 128, kH = 96, kFrames = 10;

// Runs qvs-track with the arguments: its exit status and what it printed.
int RunTrack(const std::string& arguments, std::string* out) {
    return RunTool(std::string(QVS_TRACK) + " " + arguments, out);
}

// The sample type decides the file extension and the rounding of the samples. The enumerator's
// number also names a subfolder in the test that goes through the formats.
enum class Format { Png8, Png16, ExrFloat };

// A footage of kFrames frames of a texture moved by known sub-pixel steps, and a scene whose camera tracks
// it with pattern trackers keyed at the first or last frame.
struct Footage {
    // Writes all frames at once. path[0] is (0, 0), so a feature's listed place is its true place
    // at frame 0, and each later frame moves by at most 1.2 pixels per axis. Over the nine steps
    // that is at most 10.8 pixels, which keeps the features and the planar corners inside the
    // image.
    Footage(const std::string& folder, Format format, unsigned seed)
        : folder(folder), random(seed), texture(random, 0.3) {
        std::uniform_real_distribution<double> step(-1.2, 1.2);
        QvPoint at{0, 0};
        for (int f = 0; f < kFrames; ++f) {
            // The position is stored before the frame is written, because WriteFrame reads
            // path[f].
            path.push_back(at);
            at = {at.x + step(random), at.y + step(random)};
            EXPECT_TRUE(WriteFrame(format, f));
        }
    }
    // File numbers start at 1 while frames start at 0: frame 4 is shot_005, which is the name the
    // messages in the damage test carry.
    std::string FramePath(Format format, int f) const {
        char name[64];
        std::snprintf(name, sizeof name, "/shot_%03d.%s", f + 1, format == Format::ExrFloat ? "exr" : "png");
        return folder + name;
    }
    bool WriteFrame(Format format, int f) {
        // Sampling at x - path[f].x moves the picture by plus path[f].x: with a path of 1.5, pixel
        // 10 shows the texture at 8.5, so what was at 8.5 is now at 10. Truth adds the path for
        // the same reason. The samples are clamped to 0..1, which keeps the integer conversions
        // below in range.
        std::vector<double> values;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                for (int c = 0; c < 3; ++c)
                    values.push_back(std::min(1.0, std::max(0.0, texture(x - path[f].x, y - path[f].y))));
        if (format == Format::ExrFloat)
            return WriteExrFloat(FramePath(format, f), kW, kH, 3, {values.begin(), values.end()});
        if (format == Format::Png8) {
            std::vector<uint8_t> bytes;
            for (double v : values) bytes.push_back(static_cast<uint8_t>(std::lround(v * 255)));
            return WritePng8(FramePath(format, f), kW, kH, 3, bytes);
        }
        std::vector<uint16_t> words;
        for (double v : values) words.push_back(static_cast<uint16_t>(std::lround(v * 65535)));
        return WritePng16(FramePath(format, f), kW, kH, 3, words);
    }
    // The scene file: shot 0 on the footage, trackers keyed at keyFrame at the features' places and, with
    // planar set, a translating planar tracker over kQuad after them.
    std::string WriteScene(Format format, int keyFrame, const std::vector<QvPoint>& features, bool planar = false) {
        QvoI app(1, nullptr);
        app.NewScene();
        ++app.undoSuppress;
        const std::string file = FramePath(format, 0);
        app.Set(DT_STR, file.c_str(), static_cast<int>(file.size() + 1), 1, 0, 0);
        // The last frame is inclusive, so 10 images go with a last frame of 9.
        const int last = kFrames - 1, count = kFrames;
        app.Set(DT_INT, &last, 4, 1, 0, 3);
        app.Set(DT_INT, &count, 4, 1, 0, 68);
        for (const QvPoint& p : features) {
            const TkInt t = app.NewTracker(0);
            const int kind = kTrackerPattern;
            app.Set(DT_INT, &kind, 4, 2, t, kTrkKind);
            app.SetTrackerEnable(t, keyFrame, 1);
            // The key goes where the feature is at keyFrame, not at its listed place; the two
            // differ when the key is on the last frame.
            const QvPoint at = Truth(p, keyFrame);
            // Turns pixels into coordinates from -1 to 1 across the image; the 0.5 is there
            // because whole numbers are pixel centres. For x = 40.3 and a width of 128 this is 2 *
            // 40.8 / 128 - 1 = -0.3625. PixelOf takes the recorded positions back to pixels.
            app.SetTrackerKey(t, keyFrame, {2 * (at.x + 0.5) / kW - 1, 2 * (at.y + 0.5) / kH - 1}, 1);
            // Dividing by each axis's own length gives the same extent in pixels both ways: 16
            // becomes 0.125 across and about 0.167 down.
            KeyAccessor(2, &app, 2, t, kTrkSizeChannel).SetKeyPt(0, {16.0 / kW, 16.0 / kH});
            KeyAccessor(2, &app, 2, t, kTrkSearchChannel).SetKeyPt(0, {12.0 / kW, 12.0 / kH});
        }
        // The planar tracker has to be added last: the tests take its index to be the number of
        // features, and the features to be trackers 0 upward.
        if (planar) AddPlanar(app, keyFrame);
        const std::string path = folder + "/in.qvs";
        EXPECT_TRUE(scenefiles::SaveTree(*app.root, path));
        return path;
    }
    QvPoint Truth(const QvPoint& p, int f) const { return {p.x + path[f].x, p.y + path[f].y}; }
    // Pixel corners of the planar tracker, in the planar order.
    static constexpr double kQuad[4][2] = {{24.2, 18.7}, {100.6, 18.7}, {24.2, 76.1}, {100.6, 76.1}};
    // Adds a planar tracker that is given four corner keys in place of the position key and size
    // of a pattern tracker. The corners are keyed at their true places at keyFrame, so the key
    // itself adds no error.
    void AddPlanar(QvoI& app, int keyFrame) const {
        const TkInt t = app.NewTracker(0);
        const int kind = kTrackerPlanar, translationOnly = 0, refine = 1;
        app.Set(DT_INT, &kind, 4, 2, t, kTrkKind);
        app.Set(DT_INT, &translationOnly, 4, 2, t, kTrkPlanarFlags);
        app.Set(DT_INT, &refine, 4, 2, t, kTrkRefinement);
        app.SetTrackerEnable(t, keyFrame, 1);
        KeyAccessor(2, &app, 2, t, kTrkSearchChannel).SetKeyPt(0, {16.0 / kW, 16.0 / kH});
        // The corners go row by row, not around the outline: the two with the smaller y first, and
        // the smaller x first in each pair. The test of the written corners reads them by the same
        // index.
        for (int i = 0; i < 4; ++i) {
            const QvPoint at = Truth({kQuad[i][0], kQuad[i][1]}, keyFrame);
            app.SetPlanarKeyCorner(i, t, keyFrame, {2 * (at.x + 0.5) / kW - 1, 2 * (at.y + 0.5) / kH - 1});
        }
    }

    std::string folder;
    // Members are initialised in the order they are declared, and texture draws from random, so
    // random has to stay above it. The steps of the path come from the same generator afterwards,
    // so the seed fixes both.
    std::mt19937 random;
    Texture texture;
    std::vector<QvPoint> path;
};

// None of the places is on a whole pixel, so a tracker that only finds whole pixels shows an error
// even at the key frame.
const std::vector<QvPoint> kFeatures = {{40.3, 30.6}, {80.7, 52.2}, {60.1, 64.8}};

// The errors in pixels of the trackers of the scene at path over the frames; 99 where none was recorded.
std::vector<double> Errors(const std::string& path, const Footage& footage, int first, int last) {
    // The errors come tracker by tracker, with last - first + 1 entries for each; callers that
    // cover all frames recover the tracker as i / kFrames and the frame as i % kFrames. The 99 is
    // far above the limits used: a single one among 30 values already lifts the mean to 3.3
    // pixels.
    Scene scene;
    EXPECT_EQ(scene.Load(path.c_str()), 0);
    std::vector<double> errors;
    for (int t = 0; t < static_cast<int>(kFeatures.size()); ++t)
        for (int f = first; f <= last; ++f) {
            // Zeroed first, so a frame without a stored history has status 0 and counts as not
            // recorded.
            TrackerHistory h{};
            const void* stored = scene.GetQuickListPtr(DT_SN_HIST, sizeof h, 2, t, kTrkHistory, f);
            if (stored) std::memcpy(&h, stored, sizeof h);
            const QvPoint at = PixelOf({h.u, h.v}, kW, kH), truth = footage.Truth(kFeatures[t], f);
            errors.push_back((h.status & 4) ? std::hypot(at.x - truth.x, at.y - truth.y) : 99);
        }
    return errors;
}

TEST(QvsTrack, FollowsFeaturesThroughEveryFootageDepth) {
    const struct {
        const char* name;
        Format format;
    } kCases[] = {
        {"8-bit PNG", Format::Png8}, {"16-bit PNG", Format::Png16}, {"float EXR", Format::ExrFloat}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // A folder for each format keeps the two PNG footages, which use the same file names,
        // apart.
        const std::string folder =
            scenefiles::TestFolder() + "/" + std::to_string(static_cast<int>(c.format));
        std::filesystem::create_directories(folder);
        Footage footage(folder, c.format, 21);
        const std::string in = footage.WriteScene(c.format, 0, kFeatures);
        std::string out;
        ASSERT_EQ(RunTrack(in + " " + folder + "/out.qvs --threads 3", &out), 0) << out;
        // The count on the last frame shows that no tracker was lost there; the error limits below
        // cover the frames before it.
        EXPECT_NE(out.find("frame 9: 3 tracked, 0 lost"), std::string::npos) << out;
        const ErrorStats stats = StatsOf(Errors(folder + "/out.qvs", footage, 0, kFrames - 1));
        EXPECT_LT(stats.mean, 0.05);
        EXPECT_LT(stats.p95, 0.15);
    }
}

// Three pattern trackers and one planar tracker run together, hence the 4 tracked. The corners are
// judged in pixels, with limits twice those of the pattern trackers.
TEST(QvsTrack, RunsPlanarTrackersWithTheRestAndWritesTheirCorners) {
    const std::string folder = scenefiles::TestFolder() + "/planar";
    std::filesystem::create_directories(folder);
    Footage footage(folder, Format::Png16, 5);
    const std::string in = footage.WriteScene(Format::Png16, 0, kFeatures, true);
    std::string out;
    ASSERT_EQ(RunTrack(in + " " + folder + "/out.qvs --threads 3", &out), 0) << out;
    EXPECT_NE(out.find("frame 9: 4 tracked, 0 lost"), std::string::npos) << out;
    Scene scene;
    ASSERT_EQ(scene.Load((folder + "/out.qvs").c_str()), 0);
    const TkInt planar = static_cast<TkInt>(kFeatures.size());
    std::vector<double> errors;
    // Frame 0 is left out because its corners were keyed, not tracked, and would lower the mean.
    for (int f = 1; f < kFrames; ++f)
        for (int i = 0; i < 4; ++i) {
            const auto* c = static_cast<const Vector*>(
                scene.GetQuickListPtr(DT_VEC, sizeof(Vector), 2, planar, kTrkCorners + i, f));
            // The pointer is read on the next line, so a missing corner has to end the test here.
            ASSERT_NE(c, nullptr) << f;
            const QvPoint at = PixelOf({c->x, c->y}, kW, kH);
            const QvPoint truth = footage.Truth({Footage::kQuad[i][0], Footage::kQuad[i][1]}, f);
            errors.push_back(std::hypot(at.x - truth.x, at.y - truth.y));
        }
    const ErrorStats stats = StatsOf(errors);
    EXPECT_LT(stats.mean, 0.1);
    EXPECT_LT(stats.p95, 0.3);
}

// The histories of every tracker and the planar corners of tracker planar, frame by frame.
std::vector<double> TrackedValues(const std::string& path, int trackers, TkInt planar) {
    Scene scene;
    EXPECT_EQ(scene.Load(path.c_str()), 0);
    std::vector<double> values;
    for (int f = 0; f < kFrames; ++f) {
        for (TkInt t = 0; t < trackers; ++t) {
            // A missing history still adds its four values, as zeros, whereas a missing corner
            // below adds nothing. A lost corner therefore shows in the length of the result.
            TrackerHistory h{};
            const void* stored = scene.GetQuickListPtr(DT_SN_HIST, sizeof h, 2, t, kTrkHistory, f);
            if (stored) std::memcpy(&h, stored, sizeof h);
            values.insert(values.end(), {static_cast<double>(h.status), h.u, h.v, h.fom});
        }
        for (int i = 0; i < 4; ++i) {
            const auto* c = static_cast<const Vector*>(
                scene.GetQuickListPtr(DT_VEC, sizeof(Vector), 2, planar, kTrkCorners + i, f));
            if (c) values.insert(values.end(), {c->x, c->y, c->z});
        }
    }
    return values;
}

// A frame with fewer trackers than threads gives its planar tracker's search the idle threads: the same
// histories and corners on one thread and on fifteen.
TEST(QvsTrack, PlanarTrackersGiveTheSameResultOnAnyThreadCount) {
    const struct {
        const char* name;
        std::vector<QvPoint> features;
    } kCases[] = {{"a lone planar tracker", {}}, {"a planar tracker after pattern trackers", kFeatures}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string folder = scenefiles::TestFolder() + "/planar-threads";
        std::filesystem::create_directories(folder);
        Footage footage(folder, Format::Png16, 6);
        const std::string in = footage.WriteScene(Format::Png16, 0, c.features, true);
        // The planar tracker is the one added to the features, so its index is trackers - 1: 0
        // when it is alone, 3 after the pattern trackers.
        const int trackers = static_cast<int>(c.features.size()) + 1;
        std::vector<std::vector<double>> results;
        // Both runs read the same scene file and write to files of their own.
        for (int threads : {1, 15}) {
            SCOPED_TRACE(threads);
            const std::string out = folder + "/out" + std::to_string(threads) + ".qvs";
            std::string printed;
            ASSERT_EQ(RunTrack(in + " " + out + " --threads " + std::to_string(threads), &printed), 0)
                << printed;
            EXPECT_NE(printed.find("frame 9: " + std::to_string(trackers) + " tracked, 0 lost"),
                      std::string::npos)
                << printed;
            results.push_back(TrackedValues(out, trackers, trackers - 1));
        }
        // Per frame there are 4 values for each tracker and 4 corners of 3 values: 160 in all for
        // the lone tracker, 280 with the three others. Without this check, two results lacking the
        // same corners would pass as equal.
        EXPECT_EQ(results[0].size(), static_cast<size_t>(kFrames * (4 * trackers + 12)));
        // Compared exactly, with no tolerance: the thread count may not change even the last bit.
        EXPECT_EQ(results[0], results[1]);
    }
}

TEST(QvsTrack, TracksBackwardOverTheFramesAskedFor) {
    const std::string folder = scenefiles::TestFolder();
    Footage footage(folder, Format::Png16, 22);
    // The key is on frame 9, the last one, since a backward run starts from the later end.
    const std::string in = footage.WriteScene(Format::Png16, kFrames - 1, kFeatures);
    std::string out;
    ASSERT_EQ(RunTrack(in + " " + folder + "/out.qvs --backward --frames 4-9", &out), 0) << out;
    // Frames 4 to 9 are judged, the range given with both its ends: 6 frames for each of 3
    // trackers, 18 errors.
    const ErrorStats stats = StatsOf(Errors(folder + "/out.qvs", footage, 4, kFrames - 1));
    EXPECT_LT(stats.p95, 0.15);
    Scene scene;
    ASSERT_EQ(scene.Load((folder + "/out.qvs").c_str()), 0);
    // The direction of the run is kept with the tracker in OUT: 1 after a backward run.
    EXPECT_EQ(scene.GetI(2, 0, kTrkDirection), 1);
    EXPECT_EQ(scene.GetI(2, 0, kTrkHistory, 3), 0);  // outside the frames asked for
}

TEST(QvsTrack, RefusesOrFailsWithAMessage) {
    const std::string folder = scenefiles::TestFolder();
    Footage footage(folder, Format::Png8, 23);
    const std::string in = footage.WriteScene(Format::Png8, 0, kFeatures);
    // The rows run in order on one footage, and what a row's before step does stays done. The row
    // that deletes the first frame therefore comes last; a row after it would find the footage
    // broken.
    const struct {
        const char* name;
        std::function<void()> before;
        std::string arguments;
        int status;
        std::string says;
        bool writesOut;
    } kCases[] = {
        {"no such scene", nullptr, folder + "/none.qvs " + folder + "/out.qvs", 2,
         "qvs-track: could not load the scene " + folder + "/none.qvs: no such file", false},
        {"not a scene", [&] { std::ofstream(folder + "/text.qvs") << "not a scene\n"; },
         folder + "/text.qvs " + folder + "/out.qvs", 2, "/text.qvs: not a scene file", false},
        {"OUT is IN", nullptr, in + " " + in, 1, "OUT must not be IN", false},
        {"a wrong call", nullptr, in, 1, "usage: qvs-track", false},
        {"a bad range", nullptr, in + " " + folder + "/out.qvs --frames 5-2", 1, "--frames takes", false},
        {"OUT a FIFO", [&] { ASSERT_EQ(mkfifo((folder + "/fifo.qvs").c_str(), 0644), 0); },
         in + " " + folder + "/fifo.qvs", 1, "fifo.qvs: it is not a regular file", false},
        {"missing footage", [&] { std::remove(footage.FramePath(Format::Png8, 0).c_str()); },
         in + " " + folder + "/out.qvs", 1, "could not be opened: cannot open the file: No such file", false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Removed before each row, so the check at the end is about this row's run alone.
        std::remove((folder + "/out.qvs").c_str());
        if (c.before) c.before();
        std::string out;
        EXPECT_EQ(RunTrack(c.arguments, &out), c.status) << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
        EXPECT_EQ(std::filesystem::exists(folder + "/out.qvs"), c.writesOut);
    }
}

// A frame that cannot be read, or holds samples that are not finite, is recorded lost for every tracker
// and the later frames are tracked; a key frame that cannot be read loses the frames seeded from it.
TEST(QvsTrack, ADamagedFrameIsRecordedLostAndTheRunGoesOn) {
    // Makes a step that overwrites a frame with one value in every sample. The value is captured
    // by copy because the returned function is called long after this one has returned. It needs
    // the float EXR footage, as integer samples cannot hold NaN or infinity.
    const auto nonFinite = [](float value) {
        return [value](const Footage& footage, Format format, int f) {
            ASSERT_TRUE(WriteExrFloat(footage.FramePath(format, f), kW, kH, 3,
                                      std::vector<float>(static_cast<size_t>(kW) * kH * 3, value)));
        };
    };
    const struct {
        const char* name;
        Format format;
        int frame;
        std::function<void(const Footage&, Format, int)> damage;
        const char* says;
    } kCases[] = {
        {"cut", Format::Png8, 4,
         [](const Footage& footage, Format format, int f) { Truncate(footage.FramePath(format, f), 80); },
         "shot_005.png: "},
        {"missing", Format::Png8, 4,
         [](const Footage& footage, Format format, int f) {
             std::remove(footage.FramePath(format, f).c_str());
         },
         "shot_005.png: cannot open the file"},
        {"a FIFO", Format::Png8, 4,
         [](const Footage& footage, Format format, int f) {
             std::remove(footage.FramePath(format, f).c_str());
             // The image has to be removed first, as mkfifo fails on an existing path. Plainly
             // opening a FIFO for reading waits for a writer, and here none comes, so the tool
             // must recognise the file type or it would hang.
             ASSERT_EQ(mkfifo(footage.FramePath(format, f).c_str(), 0644), 0);
         },
         "shot_005.png: not a regular file"},
        {"NaN samples", Format::ExrFloat, 4, nonFinite(NAN), "shot_005.exr: samples that are not finite"},
        {"infinite samples at the key", Format::ExrFloat, 0, nonFinite(INFINITY),
         "shot_001.exr: samples that are not finite"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string folder = scenefiles::TestFolder();
        Footage footage(folder, c.format, 24);
        const std::string in = footage.WriteScene(c.format, 0, kFeatures);
        // The damage is done after the footage is constructed, since the constructor writes all
        // the frames.
        c.damage(footage, c.format, c.frame);
        std::string out;
        // The status is 1 although OUT is written: the errors are read from it below.
        EXPECT_EQ(RunTrack(in + " " + folder + "/out.qvs", &out), 1) << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
        // The key frame keeps its keys; the frames seeded from its image are lost.
        const bool keyFrame = c.frame == 0;
        // A spoiled key image costs nothing on frame 0, where the keys stand, so the first loss to
        // look for is on frame 1; otherwise it is on the spoiled frame itself.
        EXPECT_NE(out.find("frame " + std::to_string(keyFrame ? 1 : c.frame) + ": 0 tracked, 3 lost"),
                  std::string::npos)
            << out;
        const std::vector<double> errors = Errors(folder + "/out.qvs", footage, 0, kFrames - 1);
        for (size_t i = 0; i < errors.size(); ++i) {
            const int f = static_cast<int>(i % kFrames);
            // With frame 4 spoiled, one entry in each tracker's ten is 99, for example i = 14,
            // tracker 1 at frame 4. With the key image spoiled it is the other way round: frame 0
            // alone keeps its position.
            if (keyFrame ? f != 0 : f == c.frame)
                EXPECT_EQ(errors[i], 99) << i;
            else
                EXPECT_LT(errors[i], 0.15) << i;
        }
    }
}

// Rewrites the scene file at path after edit has changed its tree.
void EditScene(const std::string& path, const std::function<void(Scene&)>& edit) {
    // A failed ASSERT leaves this function but not the test that called it; the scene file then
    // stays as it was before the edit.
    Scene scene;
    ASSERT_EQ(scene.Load(path.c_str()), 0);
    ++scene.undoSuppress;
    edit(scene);
    ASSERT_TRUE(scenefiles::SaveTree(*scene.root, path));
}

// Frame numbers, counts and keys from the file: the run stops at the end of the footage whatever the
// shot's last frame or image count, a shot's frames that are no range of frames from 0 on, or lie past the
// footage, are refused, and a key that is not a finite position is dropped (its tracker has no other key:
// lost at every frame).
TEST(QvsTrack, FramesAndKeysFromTheFileAreNotTrusted) {
    const std::string folder = scenefiles::TestFolder();
    Footage footage(folder, Format::Png8, 25);
    // status and lastFrameRun are independent: the row with the NaN key exits with 1 and still
    // runs to frame 9 and writes OUT, while the refused rows have -1 and write nothing.
    const struct {
        const char* name;
        int first, last;
        bool nanKey;
        const char* frames;  // the --frames argument
        int status;
        const char* says;
        int lastFrameRun;      // -1: none
        int images = kFrames;  // shot field 68
    } kCases[] = {
        {"last frame 2^30", 0, 1 << 30, false, nullptr, 0,
         "its footage ends at frame 9; tracking stops there", 9},
        {"every frame asked for", 0, kFrames - 1, false, "-2147483648-2147483647", 0, "over frames 0 to 9",
         9},
        {"frames INT_MIN to INT_MAX", INT_MIN, INT_MAX, false, nullptr, 1,
         "its frames -2147483648 to 2147483647 are not a range of frames from 0 on", -1},
        {"last before first", 5, 2, false, nullptr, 1, "its frames 5 to 2 are not a range", -1},
        {"past the footage", 20, INT_MAX, false, nullptr, 1,
         "begin after the footage: its footage ends at frame 9", -1},
        {"an image count of INT_MAX", 0, kFrames - 1, false, nullptr, 0, "over frames 0 to 9", 9, INT_MAX},
        {"a key that is not a number", 0, kFrames - 1, true, nullptr, 1,
         "tracker 1: its key at frame 0 is not a finite position and is dropped", 9},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // The scene is written anew for each row, so the edits of earlier rows are gone. The
        // images are not touched by any row and are drawn once.
        const std::string in = footage.WriteScene(Format::Png8, 0, kFeatures);
        EditScene(in, [&](Scene& scene) {
            // Fields 2 and 3 of shot 0 are its first and last frame, and field 68 its image count;
            // here they need not agree with the ten images on disk.
            scene.Set(DT_INT, &c.first, 4, 1, 0, 2);
            scene.Set(DT_INT, &c.last, 4, 1, 0, 3);
            scene.Set(DT_INT, &c.images, 4, 1, 0, 68);
            // Changes the stored key in place, through the pointer into the scene's own data. A
            // NaN in u alone makes the position unusable, even with a finite v.
            if (c.nanKey)
                static_cast<TrackerKey*>(scene.GetQuickListPtr(DT_SN_KEY, 12, 2, 1, kTrkKeys, 0))->u = NAN;
        });
        std::remove((folder + "/out.qvs").c_str());
        std::string out;
        const std::string frames = c.frames ? std::string(" --frames ") + c.frames : "";
        EXPECT_EQ(RunTrack(in + " " + folder + "/out.qvs" + frames, &out), c.status) << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
        // The footage ends at frame 9, so a line for frame 10 would mean that the run went past
        // it; this holds for the refused rows too.
        EXPECT_EQ(out.find("frame 10:"), std::string::npos) << out;
        if (c.lastFrameRun < 0) {
            EXPECT_FALSE(std::filesystem::exists(folder + "/out.qvs"));
            // A refused row has no OUT to load, so the checks on tracked frames are skipped.
            continue;
        }
        // The tracker whose only key was dropped does not count as tracked, so 2 of the 3 remain.
        EXPECT_NE(
            out.find("frame " + std::to_string(c.lastFrameRun) + ": " + (c.nanKey ? "2" : "3") + " tracked"),
            std::string::npos)
            << out;
        const std::vector<double> errors = Errors(folder + "/out.qvs", footage, 0, kFrames - 1);
        for (size_t i = 0; i < errors.size(); ++i) {
            // Entries 10 to 19 belong to tracker 1, the one with the spoiled key: lost at all ten
            // frames, while trackers 0 and 2 have to be as exact as in the other rows.
            if (c.nanKey && i / kFrames == 1)
                EXPECT_EQ(errors[i], 99) << i;
            else
                EXPECT_LT(errors[i], 0.15) << i;
        }
    }
}

}  // namespace
