// The lens reader on scenes written by the scene writer, and the core start-up it triggers.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "Mave/Base/Folders.h"
#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/prefs/ConfigDB.h"
#include "Mave/Main/prefs/PrefsPreset.h"
#include "SceneFixture.h"
#include "libquorvista/CoreTables.h"
#include "libquorvista/LensReader.h"
#include "tests/Rin/ScratchFolder.h"

namespace {

using namespace QuorvistaLib;
using namespace scenefixture;

// These tests build a scene in memory, write it to a scratch folder and read it back through
// LensReaderImpl, so each expected value can be worked out from what the test put in. Shots are
// addressed by index, in the order the cameras were added. The shot data gives sizes, workflow and
// frame range, while the lens itself is asked for by frame because its parameters can be keyed. A
// reader holds the process-wide core for its lifetime, so a test must let go of one before it
// makes the next.
class LensReaderTest : public testing::Test {
  protected:
    // The user folder is redirected before a reader exists, because making a reader starts the
    // core, which puts its log in that folder.
    void SetUp() override {
        UseScratchUserFolder();
        folder = ScratchFolder();
    }

    // Returns the path so that calls can be nested as read(write(made)). A test that needs two
    // scene files at once has to pass different names.
    std::string write(const Scene& scene, const char* name = "scene.qvs") {
        const std::string path = folder + "/" + name;
        WriteScene(scene, path);
        return path;
    }

    // The callbacks are left empty, so a failed load shows in loaded() and not as a test failure
    // here. The caller owns the reader and with it the core's application object; dropping the
    // pointer frees it for the next read.
    static std::unique_ptr<LensReaderImpl> read(const std::string& path) {
        return std::make_unique<LensReaderImpl>(path, Callbacks());
    }

    std::string folder;
};

// Two shots in one scene: a static classic lens with padding and scale under workflow 1, and a
// keyed anamorphic lens under workflow 2. Together they show that settings of one shot do not leak
// into the other.
TEST_F(LensReaderTest, DescribesClassicAndAnimatedAdvancedShots) {
    FacetScene made;
    const Pint classic = AddCamera(made, 2000, 1000, 10, 14, 2.2);
    SetDouble(made, -0.03, 3, classic, objf::kDistort);
    SetDouble(made, 0.01, 3, classic, objf::kCubic);
    const double centre[2] = {0.02, -0.01};
    made.Set(DT_PNT, centre, sizeof centre, 3, classic, objf::kCentre);
    // Field 121 holds the shot notes; the text 1 selects workflow 1, under which the padded size
    // is filled in.
    SetText(made, "1", 1, 0, 121);
    SetText(made, "plate.%04d.exr", 1, 0, shotf::kFileName);
    // Padding is a fraction of the plate for each side. Fields 29 and 31 add to the width, 2000 *
    // (1 + 0.05 + 0.05) = 2200, and 30 and 32 to the height, 1000 * (1 + 0.1 + 0.1) = 1200.
    for (const auto& pad : {std::make_pair(29, 0.05), {30, 0.1}, {31, 0.05}, {32, 0.1}})
        SetDouble(made, pad.second, 1, 0, pad.first);
    // The scale applies to the undistorted size alone: 2000x1000 times 1.2 is 2400x1200, while the
    // padded size stays based on the plate.
    made.SetShotPreScale(0, 10, 1.2);

    const Pint ana = AddCamera(made, 1920, 1080, 10, 14, 16.0 / 9);
    SetAdvancedModel(made, ana, kLensAnamorphic6);
    // Two keys with different values on advanced parameter 2 are what makes this shot count as
    // animated.
    made.SetObjAdvLensParm(2, ana, 10, 0.01);
    made.SetObjAdvLensParm(2, ana, 14, 0.03);
    SetDouble(made, 2.0, 1, 1, shotf::kPixelAspect);

    const auto reader = read(write(made));
    ASSERT_TRUE(reader->loaded());
    ASSERT_EQ(reader->shotCount(), 2);

    const std::optional<ShotLens> first = reader->shot(0, LensSource::Solved);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->shotFile, "plate.%04d.exr");
    EXPECT_EQ(first->model, LensModel::Classic);
    EXPECT_EQ(first->workflow, LensWorkflow::RemoveWF1);
    EXPECT_EQ(first->geometry.distortedSize, (PixelSize{2000, 1000}));
    EXPECT_EQ(first->geometry.undistortedSize, (PixelSize{2400, 1200}));
    EXPECT_EQ(first->geometry.paddedSize, (PixelSize{2200, 1200}));
    // The camera's image aspect 2.2 divided by the plate's 2000 / 1000 gives 1.1.
    EXPECT_DOUBLE_EQ(first->geometry.pixelAspect, 1.1);
    EXPECT_EQ(first->geometry.zoomFactor, 1.0);
    EXPECT_EQ(first->firstFrame, 10);
    EXPECT_EQ(first->lastFrame, 14);
    EXPECT_FALSE(first->animated);
    const std::optional<LensDistortion> lens = reader->lensAtFrame(0, 12, LensSource::Solved);
    ASSERT_TRUE(lens);
    EXPECT_EQ(lens->model, LensModel::Classic);
    EXPECT_EQ(lens->coefficient(0), -0.03);
    EXPECT_EQ(lens->coefficient(1), 0.01);
    EXPECT_EQ(lens->coefficient(kLensParamCentreX), 0.02);
    EXPECT_EQ(lens->coefficient(kLensParamCentreY), -0.01);

    const std::optional<ShotLens> second = reader->shot(1, LensSource::Solved);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->model, LensModel::Anamorphic6);
    EXPECT_EQ(second->workflow, LensWorkflow::RemoveWF2);
    EXPECT_EQ(second->geometry.paddedSize, (PixelSize{0, 0}));
    EXPECT_EQ(second->geometry.undistortedSize, (PixelSize{1920, 1080}));
    EXPECT_TRUE(second->animated);
    // Frame 12 lies halfway between the keys at 10 and 14, so it gets the mean of 0.01 and 0.03.
    // Frame 20 is past the last key and keeps that key's value.
    for (const auto& at : {std::make_pair(10, 0.01), {12, 0.02}, {14, 0.03}, {20, 0.03}}) {
        SCOPED_TRACE(at.first);
        const std::optional<LensDistortion> frame = reader->lensAtFrame(1, at.first, LensSource::Solved);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->model, LensModel::Anamorphic6);
        EXPECT_NEAR(*frame->coefficient(26), at.second, 1e-12);  // X coefficient of order 04: advanced 2
        // The squeeze comes from the pixel aspect stored on the shot, not from the aspect worked
        // out of the plate size, which is 1 here.
        EXPECT_EQ(frame->squeeze, 2.0);
    }

    // The valid indices are 0 and 1; one step beyond either end yields an empty optional, not an
    // exception.
    for (int outside : {-1, 2}) {
        EXPECT_FALSE(reader->shot(outside, LensSource::Solved));
        EXPECT_FALSE(reader->lensAtFrame(outside, 10, LensSource::Solved));
    }
}

// Plain notes select workflow 1 when they begin with 1. Notes with the JSON prefix need an object
// whose workflow is the number 1: a fraction, a string, an array or a cut-off text all fall back
// to workflow 2.
TEST_F(LensReaderTest, WorkflowComesFromTheShotNotes) {
    const struct {
        const char* notes;
        LensWorkflow workflow;
    } kCases[] = {
        {"1", LensWorkflow::RemoveWF1},
        {"1 and more", LensWorkflow::RemoveWF1},
        {"JSON:{\"workflow\": 1, \"other\": 2}", LensWorkflow::RemoveWF1},
        {"JSON:{\"workflow\": 1.5}", LensWorkflow::RemoveWF2},
        {"JSON:{\"workflow\": \"1\"}", LensWorkflow::RemoveWF2},
        {"JSON:[1]", LensWorkflow::RemoveWF2},
        {"JSON:{\"workflow\": 1", LensWorkflow::RemoveWF2},
        {"2", LensWorkflow::RemoveWF2},
        {"", LensWorkflow::RemoveWF2},
    };
    FacetScene made;
    for (size_t i = 0; i < std::size(kCases); ++i) {
        AddCamera(made, 100, 50, 0, 0, 2.0);
        // The case index doubles as the shot index, which holds because each AddCamera call adds
        // one shot to a scene that began without cameras.
        SetText(made, kCases[i].notes, 1, int(i), 121);
    }
    const auto reader = read(write(made));
    for (size_t i = 0; i < std::size(kCases); ++i) {
        SCOPED_TRACE(kCases[i].notes);
        EXPECT_EQ(reader->shot(int(i), LensSource::Solved)->workflow, kCases[i].workflow);
    }
}

TEST_F(LensReaderTest, GeometryEdgeCases) {
    FacetScene made;
    AddCamera(made, 1000, 500, 0, 9, 2.0);
    // The scale is 0 at the first frame and 1.5 at the last. The expected 1500x750 is 1.5 times
    // the plate, so the zero key must not collapse the size to nothing.
    made.SetShotPreScale(0, 0, 0.0);
    made.SetShotPreScale(0, 9, 1.5);
    // With a width of 0 the plate has no usable aspect to divide by, so the pixel aspect has to
    // fall back to 1 and the widths stay 0.
    AddCamera(made, 0, 500, 0, 9, 2.0);
    SetText(made, "1", 1, 1, 121);
    const auto reader = read(write(made));

    const ShotLens scaled = *reader->shot(0, LensSource::Solved);
    EXPECT_EQ(scaled.geometry.undistortedSize, (PixelSize{1500, 750}));
    const ShotLens empty = *reader->shot(1, LensSource::Solved);
    EXPECT_EQ(empty.geometry.pixelAspect, 1.0);
    EXPECT_EQ(empty.geometry.distortedSize, (PixelSize{0, 500}));
    EXPECT_EQ(empty.geometry.undistortedSize.width, 0);
    EXPECT_EQ(empty.geometry.paddedSize.width, 0);
}

// Sizes a damaged scene gives are held to the size parameters' range, 0..65536.
TEST_F(LensReaderTest, SizesAreHeldToTheParameterRange) {
    // The limit applies to each axis and each result separately. A scale of 1e12 makes a width of
    // 1e15, which no int holds, so clamping has to come before the conversion. Padding of -2 on
    // both sides gives 1000 * (1 - 2 - 2) = -3000, held to 0; a scale that is not a number also
    // ends at 0.
    const struct {
        const char* name;
        int width, height;
        double scale, pad;
        PixelSize distorted, undistorted, padded;
    } kCases[] = {
        {"huge plate", 100000, 40000, 1, 0, {65536, 40000}, {65536, 40000}, {65536, 40000}},
        {"huge scale", 1000, 500, 1e12, 0, {1000, 500}, {65536, 65536}, {1000, 500}},
        {"negative scale", 1000, 500, -2, 0, {1000, 500}, {0, 0}, {1000, 500}},
        {"scale not a number", 1000, 500, std::nan(""), 0, {1000, 500}, {0, 0}, {1000, 500}},
        {"huge padding", 1000, 500, 1, 1e9, {1000, 500}, {1000, 500}, {65536, 65536}},
        {"negative padding", 1000, 500, 1, -2, {1000, 500}, {1000, 500}, {0, 0}},
    };
    FacetScene made;
    for (const auto& c : kCases) {
        // The shot index is read back from the new camera, since scale, padding and notes belong
        // to the shot and not to the camera.
        const ShInt shot = made.GetI(3, AddCamera(made, c.width, c.height, 0, 0, 2.0), objf::kShot);
        made.SetShotPreScale(shot, 0, c.scale);
        for (int field = 29; field <= 32; ++field) SetDouble(made, c.pad, 1, shot, field);
        SetText(made, "1", 1, shot, 121);
    }
    const auto reader = read(write(made));
    for (size_t i = 0; i < std::size(kCases); ++i) {
        SCOPED_TRACE(kCases[i].name);
        const LensGeometry g = reader->shot(int(i), LensSource::Solved)->geometry;
        EXPECT_EQ(g.distortedSize, kCases[i].distorted);
        EXPECT_EQ(g.undistortedSize, kCases[i].undistorted);
        EXPECT_EQ(g.paddedSize, kCases[i].padded);
    }
}

// The preprocessor lens is stored on the shot and keyed there, apart from the camera's solved
// lens. It has no centre of its own, so both centre coefficients are present and 0.
TEST_F(LensReaderTest, PreprocessorLensAndShotsWithoutCamera) {
    FacetScene made;
    AddCamera(made, 100, 50, 0, 4, 2.0);
    SetInt(made, kLensClassic, 1, 0, shotf::kLensModel);
    made.SetShotPreDistort(0, 0, -0.04);
    made.SetShotPreDistort(0, 4, 0.02);
    const ShInt lonely = made.NewShot();
    const auto reader = read(write(made));

    const ShotLens pre = *reader->shot(0, LensSource::Preprocessor);
    EXPECT_EQ(pre.model, LensModel::Classic);
    EXPECT_TRUE(pre.animated);
    const LensDistortion lens = *reader->lensAtFrame(0, 0, LensSource::Preprocessor);
    EXPECT_EQ(lens.model, LensModel::Classic);
    EXPECT_EQ(lens.coefficient(0), -0.04);
    EXPECT_EQ(lens.coefficient(kLensParamCentreX), 0.0);
    EXPECT_EQ(lens.coefficient(kLensParamCentreY), 0.0);

    // Without a camera the shot is still described, with the classic model and no animation, but
    // there is no solved lens to return for a frame.
    const ShotLens none = *reader->shot(lonely, LensSource::Solved);
    EXPECT_EQ(none.model, LensModel::Classic);
    EXPECT_FALSE(none.animated);
    EXPECT_FALSE(reader->lensAtFrame(lonely, 0, LensSource::Solved));
}

// The pass over a range must equal asking frame by frame, for both sources, so a change to one
// path has to be made in the other.
TEST_F(LensReaderTest, APassOverFramesReadsWhatEachFrameReads) {
    FacetScene made;
    const Pint ana = AddCamera(made, 1920, 1080, 0, 40, 16.0 / 9);
    SetAdvancedModel(made, ana, kLensAnamorphic6);
    SetInt(made, kLensClassic, 1, 0, shotf::kLensModel);
    // Keys go to advanced parameters 0, 1 and 2 in turn, so each has keys 12 frames apart at
    // different frames: parameter 0 at 0, 12, 24 and 36, parameter 1 at 4, 16, 28 and 40.
    for (int f = 0; f <= 40; f += 4) {
        made.SetObjAdvLensParm(f % 3, ana, f, 0.001 * (f % 7));
        made.SetShotPreDistort(0, f, -0.002 * (f % 5));
    }
    const Pint lonely = made.NewShot();
    const auto reader = read(write(made));
    for (LensSource source : {LensSource::Solved, LensSource::Preprocessor}) {
        // The arguments are first frame and count: 47 frames from -3 end at 43, which covers
        // frames before the first key and after the last.
        const std::vector<LensDistortion> lenses = reader->lensOverFrames(0, -3, 47, source);
        ASSERT_EQ(lenses.size(), 47u);
        for (int j = 0; j < 47; ++j) EXPECT_TRUE(lenses[j] == *reader->lensAtFrame(0, j - 3, source)) << j;
        // Entries 5 and 9 are frames 2 and 6. The check keeps the comparison above from passing on
        // a lens that stays constant.
        EXPECT_TRUE(lenses[5] != lenses[9]) << "the lens changes between keys";
    }
    EXPECT_TRUE(reader->lensOverFrames(0, 0, 0, LensSource::Solved).empty());
    EXPECT_TRUE(reader->lensOverFrames(lonely, 0, 5, LensSource::Solved).empty()) << "no camera";
    // The range stops at the largest int: only INT_MAX - 1 and INT_MAX remain of the five frames,
    // and the frame counter must not overflow.
    EXPECT_EQ(reader->lensOverFrames(0, INT_MAX - 1, 5, LensSource::Solved).size(), 2u);
}

// A file that cannot be read does not make the constructor throw; it leaves a reader with no shots
// and reports once.
TEST_F(LensReaderTest, DamagedFileReportsThroughTheErrorCallback) {
    const std::string path = folder + "/damaged.qvs";
    std::ofstream(path) << "this is no scene file";
    int calls = 0;
    Callbacks callbacks;
    callbacks.error = [&](ErrorCode code, const std::string& text) {
        ++calls;
        EXPECT_EQ(code, 4);
        EXPECT_EQ(text, "could not read scene " + path);
    };
    const LensReader reader(std::make_unique<LensReaderImpl>(path, callbacks));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(reader.impl()->loaded());
    EXPECT_EQ(reader.impl()->shotCount(), 0);
    EXPECT_FALSE(reader.impl()->shot(0, LensSource::Solved));
    // The public wrapper returns a plain ShotLens, so where the implementation gives an empty
    // optional it hands out defaults. The next line expects the same of a wrapper with no
    // implementation at all.
    EXPECT_EQ(reader.shot(0, LensSource::Solved).model, LensModel::Classic);
    EXPECT_EQ(LensReader(nullptr).shot(0, LensSource::Solved).geometry.pixelAspect, 1.0);
}

TEST_F(LensReaderTest, OneReaderAtATime) {
    FacetScene made;
    AddCamera(made, 100, 50, 0, 4, 2.0);
    const std::string path = write(made);
    auto first = read(path);
    try {
        // The exception comes from the constructor while first is still alive, even though both
        // use the same file.
        read(path);
        ADD_FAILURE() << "a second reader was made";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Can't access quorvista object.");
    }
    // Destroying the first reader gives the core back; without this the read below would throw as
    // well.
    first.reset();
    EXPECT_EQ(read(path)->shotCount(), 1);
}

TEST_F(LensReaderTest, StartsTheCoreAndLeavesAnEmptySceneBehind) {
    FacetScene made;
    AddCamera(made, 100, 50, 0, 4, 2.0);
    AddCamera(made, 100, 50, 0, 4, 2.0);
    // The reader is a temporary and dies at the end of this statement, so everything below checks
    // what remains after it is gone.
    read(write(made));

    ASSERT_NE(direct_qvs, nullptr);
    // The file held two cameras, each with its shot; a count of 1 for both shows that the loaded
    // scene was replaced by a fresh one.
    EXPECT_EQ(direct_qvs->GetCount(1), 1);
    EXPECT_EQ(direct_qvs->GetCount(3), 1);
    EXPECT_EQ(direct_qvs->undoSuppress, 0);
    ASSERT_NE(prefs, nullptr);
    EXPECT_EQ(SecureGetI(prefs, 27), 1);
    EXPECT_EQ(prefs->intGetI(19), 1);
    EXPECT_EQ(prefs->intGetI(344), 0);
    EXPECT_EQ(prefs->intGetI(70), 0);
    EXPECT_NE(task_server, nullptr);
    EXPECT_GT(config.Count(), 0u);
    EXPECT_TRUE(std::filesystem::exists(std::string(home_app_dir_logs) + "/Quorvista.log"));
    EXPECT_EQ(std::string(home_app_dir), getenv("QUORVISTA_USER_FOLDER"));

    ASSERT_NE(flinear_filter, nullptr);
    // The table has 64 by 64 entries of four bilinear weights. Row 32 is a fraction of 1/2 and
    // column 16 one of 1/4, so the weights are 0.5 * 0.75 = 0.375 and 0.5 * 0.25 = 0.125, twice,
    // and sum to 1.
    const float* entry = flinear_filter + (32 * 64 + 16) * 4;
    EXPECT_EQ(entry[0], 0.375f);
    EXPECT_EQ(entry[1], 0.125f);
    EXPECT_EQ(entry[2], 0.375f);
    EXPECT_EQ(entry[3], 0.125f);
    ASSERT_NE(identity_lut, nullptr);
    // The table is indexed by the bits of a 16-bit half float and gives an 8-bit value: 255 times
    // the input, rounded and held to 0..255.
    EXPECT_EQ(identity_lut[0x3C00], 255);  // 1.0
    EXPECT_EQ(identity_lut[0x3800], 128);  // 0.5 gives 127.5
    EXPECT_EQ(identity_lut[0x4000], 255);  // 2.0
    EXPECT_EQ(identity_lut[0xBC00], 0);    // -1.0
    EXPECT_EQ(identity_lut[0x7E00], 0);    // NaN
    EXPECT_GT(oglcache_count, 0);
}

}  // namespace
