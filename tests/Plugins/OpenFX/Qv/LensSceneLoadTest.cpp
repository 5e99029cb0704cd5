// Scene loading of the built bundle through the host: typed paths and shot changes fill the lens
// parameters inside one undo block, animated lenses are keyed per frame, and bad files leave every
// parameter as it was with an error message.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Plugins/OpenFX/Api/ofxMessage.h"
#include "Plugins/OpenFX/Host/Bundle.h"
#include "Plugins/OpenFX/Host/Instance.h"
#include "tests/Rin/ScratchFolder.h"
#include "tests/libquorvista/SceneFixture.h"

// The leak checker misreads the dynamic thread-local storage of the threads the loaded bundle starts
// (its log and worker pool) and crashes at exit; it checks everything but those areas.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_options() { return "use_tls=0"; }

namespace {

using namespace scenefixture;
using ofxhost::ParamValue;

// Drives the plugin the way a user would: a test writes a scene file, types its path or picks a
// shot, then reads parameters, keys, undo blocks and messages back from the host. The bundle is
// shared by the suite, while every test starts with a new instance and so with an empty log and
// untouched parameters.
class LensSceneLoad : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        UseScratchUserFolder();
        std::string error;
        bundle_ = ofxhost::Bundle::Load(QV_BUNDLE_PATH, &error).release();
        ASSERT_NE(bundle_, nullptr) << error;
    }
    static void TearDownTestSuite() {
        delete bundle_;
        bundle_ = nullptr;
    }
    void SetUp() override {
        folder_ = ScratchFolder();
        std::string error;
        instance_ = bundle_->plugins().at(0)->createInstance(kOfxImageEffectContextFilter, &error);
        ASSERT_TRUE(instance_) << error;
    }

    // Returns the path so that it can be typed straight away. Tests that need several files at
    // once pass different names, because the default name always gives the same path within a
    // test.
    std::string write(const Scene& scene, const char* name = "scene.qvs") {
        const std::string path = folder_ + "/" + name;
        WriteScene(scene, path);
        return path;
    }

    // Goes through the host's edit call and not setValue, so the plugin reacts as it does to a
    // user's change. Loading a scene depends on that reaction.
    void edit(const std::string& name, ParamValue value) {
        std::string error;
        ASSERT_TRUE(instance_->edit(name, std::move(value), 0, &error)) << name << ": " << error;
    }
    void typePath(const std::string& path) { edit("sceneFile", ParamValue{{}, path}); }

    std::vector<double> at(const std::string& name, double time = 0) {
        return instance_->value(name, time).numbers;
    }
    // Collects errors since the log was last cleared, in order. Tests with several cases clear the
    // log between them.
    std::vector<std::string> errors() {
        std::vector<std::string> texts;
        for (const ofxhost::Message& m : instance_->log().messages())
            if (m.type == kOfxMessageError) texts.push_back(m.text);
        return texts;
    }
    // Every parameter's value and keys.
    std::map<std::string, ofxhost::ParamState> snapshot() {
        // Holds copies of the states, so a snapshot stays as it was while the instance changes.
        std::map<std::string, ofxhost::ParamState> states;
        for (const auto& p : instance_->effect().params().params()) states[p->name()] = p->state();
        return states;
    }
    // The parameters whose state differs between a and b, "sceneFile" left out.
    static std::vector<std::string> changed(const std::map<std::string, ofxhost::ParamState>& a,
                                            const std::map<std::string, ofxhost::ParamState>& b) {
        std::vector<std::string> names;
        for (const auto& p : a) {
            // Both snapshots must come from the same set of parameters, as at() throws on a
            // missing name. The path is left out because it is the user's edit and stays in place
            // when a load fails or is undone.
            const ofxhost::ParamState& other = b.at(p.first);
            if (p.first != "sceneFile" && !(p.second.value == other.value && p.second.keys == other.keys))
                names.push_back(p.first);
        }
        return names;
    }
    const ofxhost::PropertySet& shotProps() { return instance_->param("shot")->props(); }

    static ofxhost::Bundle* bundle_;
    std::string folder_;
    // Destroyed with the fixture after each test, and so before the bundle it came from is
    // deleted.
    std::unique_ptr<ofxhost::Instance> instance_;
};

ofxhost::Bundle* LensSceneLoad::bundle_ = nullptr;

// A still standard radial lens on a padded workflow-1 shot.
void BuildStillRadialScene(FacetScene& made) {
    const Pint camera = AddCamera(made, 1920, 1080, 0, 9, 16.0 / 9);
    SetAdvancedModel(made, camera, kLensStdRadial4);
    // Set at frame 0 alone, so the lens doesn't change over the shot and the load should create no
    // keys.
    made.SetObjAdvLensParm(0, camera, 0, -0.05);
    made.SetObjAdvLensParm(6, camera, 0, 0.01);
    SetText(made, "1", 1, 0, 121);
    SetDouble(made, 0.1, 1, 0, 29);
    SetDouble(made, 0.1, 1, 0, 31);
    // This scale gives the undistorted size the load test expects: 1920 * 1.25 = 2400 by 1080 *
    // 1.25 = 1350.
    made.SetShotPreScale(0, 0, 1.25);
}

TEST_F(LensSceneLoad, TypedPathFillsTheParametersInOneUndoBlock) {
    std::string error;
    // These keys exist before the load. A still lens has to remove them, and undo has to bring
    // them back, which is why the snapshot is taken after them.
    ASSERT_TRUE(instance_->setKey("r4C2", 3, ParamValue{{0.2}, ""}, &error)) << error;
    ASSERT_TRUE(instance_->setKey("r4C2", 5, ParamValue{{0.3}, ""}, &error)) << error;
    const auto before = snapshot();
    FacetScene made;
    BuildStillRadialScene(made);
    typePath(write(made));

    EXPECT_TRUE(errors().empty());
    const std::vector<ofxhost::EditBlock> blocks = instance_->editBlocks();
    // Asserted because the lines below index the first block.
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].name, "Load Quorvista Scene");
    EXPECT_TRUE(blocks[0].closed);
    EXPECT_EQ(at("lensModel"), std::vector<double>{3});
    EXPECT_EQ(at("workflow"), std::vector<double>{2});
    EXPECT_EQ(at("distortedSize"), (std::vector<double>{1920, 1080}));
    EXPECT_EQ(at("undistortedSize"), (std::vector<double>{2400, 1350}));
    EXPECT_EQ(at("paddedSize"), (std::vector<double>{2304, 1080}));
    EXPECT_EQ(at("pixelAspect"), std::vector<double>{1});
    EXPECT_EQ(at("r4C2"), std::vector<double>{-0.05});
    EXPECT_TRUE(instance_->keyTimes("r4C2").empty());
    EXPECT_EQ(at("lensCentre"), (std::vector<double>{0.01, 0}));
    EXPECT_TRUE(instance_->keyTimes("lensCentre").empty());
    // With a single shot there is nothing to choose, so the control's maximum is 1 and it is
    // disabled.
    EXPECT_EQ(shotProps().getInt(kOfxParamPropMax), 1);
    EXPECT_EQ(shotProps().getInt(kOfxParamPropEnabled), 0);

    // One undo step takes back the whole load (the typed path is the user's own edit).
    EXPECT_FALSE(changed(before, snapshot()).empty());
    // The check just above shows that the load changed something, so finding no difference after
    // the undo means it was really taken back.
    ASSERT_TRUE(instance_->undo());
    EXPECT_EQ(changed(before, snapshot()), std::vector<std::string>{});
}

TEST_F(LensSceneLoad, AnimatedLensIsKeyedPerFrameAndShotsFollowTheControl) {
    FacetScene made;
    const Pint ana = AddCamera(made, 1920, 1080, 10, 14, 16.0 / 9);
    SetAdvancedModel(made, ana, kLensAnamorphic6);
    // Has one value for the whole shot, so it must load as a plain value even though another
    // coefficient of the same lens is animated.
    made.SetObjAdvLensParm(0, ana, 10, -0.02);
    // Runs from 0.01 at frame 10 to 0.03 at frame 14. Halfway, at frame 12, it is 0.02, and the
    // load must write a key on each of the five frames.
    made.SetObjAdvLensParm(2, ana, 10, 0.01);
    made.SetObjAdvLensParm(2, ana, 14, 0.03);
    made.SetObjAdvLensParm(22, ana, 10, 0.05);  // rotation, which is never keyed
    made.SetObjAdvLensParm(22, ana, 14, 0.07);
    const Pint classic = AddCamera(made, 1000, 500, 0, 3, 2.0);
    SetDouble(made, -0.03, 3, classic, objf::kDistort);
    typePath(write(made));

    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(at("lensModel"), std::vector<double>{6});
    EXPECT_EQ(instance_->keyTimes("a6CX04"), (std::vector<double>{10, 11, 12, 13, 14}));
    EXPECT_NEAR(at("a6CX04", 12)[0], 0.02, 1e-12);
    EXPECT_EQ(at("a6CX04", 14), std::vector<double>{0.03});
    EXPECT_TRUE(instance_->keyTimes("a6CX02").empty());
    EXPECT_EQ(at("a6CX02"), std::vector<double>{-0.02});
    EXPECT_TRUE(instance_->keyTimes("a6Rotation").empty());
    // The rotation differs between frames 10 and 14 in the scene, yet a single value is loaded:
    // the one from the shot's first frame.
    EXPECT_EQ(at("a6Rotation"), std::vector<double>{0.05});
    EXPECT_TRUE(instance_->keyTimes("lensCentre").empty());
    EXPECT_EQ(shotProps().getInt(kOfxParamPropMax), 2);
    EXPECT_EQ(shotProps().getInt(kOfxParamPropEnabled), 1);

    // Shots are counted from 1, so 2 is the classic camera. Its load adds a second undo block.
    edit("shot", ParamValue{{2}, ""});
    EXPECT_EQ(at("lensModel"), std::vector<double>{0});
    EXPECT_EQ(at("classicQuadratic"), std::vector<double>{-0.03});
    EXPECT_EQ(instance_->editBlocks().size(), 2u);
    edit("shot", ParamValue{{2}, ""});  // the shot already loaded: nothing is read
    EXPECT_EQ(instance_->editBlocks().size(), 2u);

    // A new path always reads the first shot.
    typePath(write(made, "again.qvs"));
    EXPECT_EQ(at("shot"), std::vector<double>{1});
    EXPECT_EQ(at("lensModel"), std::vector<double>{6});
}

TEST_F(LensSceneLoad, UnusableFilesChangeNothingAndSayWhy) {
    const std::string damaged = folder_ + "/damaged.qvs";
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is loaded.
    std::ofstream(damaged) << "not a scene";
    const std::string fifo = folder_ + "/fifo.qvs";
    // Opening a FIFO for reading normally blocks until a writer appears. The loader has to reject
    // it by its file type, or this test would hang.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    FacetScene noShots;
    noShots.SetTree(nullptr, 1);
    noShots.Sprout(1);
    FacetScene endless;
    // Both ends fit in 32 bits but the length doesn't: 2000000000 + 2000000000 + 1 = 4000000001
    // frames, the number in the expected message.
    const Pint camera = AddCamera(endless, 100, 50, -2000000000, 2000000000, 2.0);
    SetAdvancedModel(endless, camera, kLensStdRadial4);
    endless.SetObjAdvLensParm(0, camera, 0, -0.05);
    // The second, different value makes the lens animated. Without it no frame would need a key
    // and the length of the shot wouldn't matter.
    endless.SetObjAdvLensParm(0, camera, 9, 0.05);
    FacetScene notANumber;
    SetDouble(notANumber, std::nan(""), 3, AddCamera(notANumber, 100, 50, 0, 0, 2.0), objf::kDistort);

    const struct {
        std::string path;
        std::string message;
    } kCases[] = {
        {damaged, "could not read scene " + damaged},
        {folder_ + "/missing.qvs", "There is no file at\n\n" + folder_ + "/missing.qvs"},
        {folder_, "There is no file at\n\n" + folder_ + ": Is a directory"},
        {fifo, "There is no file at\n\n" + fifo + ": Is a FIFO"},
        {write(noShots, "none.qvs"), "This scene contains no shots."},
        {write(endless, "endless.qvs"), "This shot has too many frames to key its lens (4000000001)."},
        {write(notANumber, "nan.qvs"), "This scene's lens holds a value that is not a finite number."},
    };
    // A usable scene is loaded first, so the parameters hold loaded values that a failing load
    // could visibly damage.
    FacetScene good;
    BuildStillRadialScene(good);
    typePath(write(good, "good.qvs"));
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.path);
        instance_->log().clear();
        // Taken anew for each case, after the log is cleared, so a failure is reported for the
        // file that caused it.
        const auto before = snapshot();
        typePath(c.path);
        EXPECT_EQ(errors(), std::vector<std::string>{c.message});
        EXPECT_EQ(instance_->value("sceneFile", 0).text, c.path);
        EXPECT_EQ(changed(before, snapshot()), std::vector<std::string>{});
        // The loaded shot is forgotten: choosing shot 1 again reads once more.
        const size_t blocks = instance_->editBlocks().size();
        // The control already shows 1, and choosing a loaded shot again would read nothing. The
        // extra block therefore shows that the failed load was not remembered. It is counted even
        // though the path still names the bad file.
        edit("shot", ParamValue{{1}, ""});
        EXPECT_EQ(instance_->editBlocks().size(), blocks + 1);
    }
}

TEST_F(LensSceneLoad, EmptyPathAndBrowseButton) {
    FacetScene made;
    BuildStillRadialScene(made);
    typePath(write(made));
    const auto loaded = snapshot();
    // Clearing the path isn't an error and doesn't reset the lens: the values from the last load
    // stay.
    typePath("");
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(changed(loaded, snapshot()), std::vector<std::string>{});
    EXPECT_EQ(shotProps().getInt(kOfxParamPropEnabled), 0);

    // Pressing the button carries no value. The chooser can't be shown here, so the plugin must
    // report that and point the user to typing the path.
    edit("browseScene", ParamValue{});
    EXPECT_EQ(errors(),
              std::vector<std::string>{"The file chooser could not be shown. Type the path in instead."});
}

}  // namespace
