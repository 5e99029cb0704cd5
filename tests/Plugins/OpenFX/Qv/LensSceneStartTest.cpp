// A scene load that has to start the core, through the host, when the core cannot start: the user is
// told why, and a later load starts it. The core starts once per process, so this program holds only
// this test.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Plugins/OpenFX/Api/ofxMessage.h"
#include "Plugins/OpenFX/Host/Bundle.h"
#include "Plugins/OpenFX/Host/Instance.h"
#include "tests/Rin/ScratchFolder.h"
#include "tests/libquorvista/SceneFixture.h"

// As in the scene-load tests: the leak checker misreads the bundle's thread-local storage.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_options() { return "use_tls=0"; }

namespace {

using namespace scenefixture;
using ofxhost::ParamValue;

TEST(LensSceneStart, CoreThatCannotStartIsReportedAndTriedAgain) {
    const std::string folder = ScratchFolder();
    const std::string notAFolder = folder + "/user";
    std::ofstream(notAFolder) << "a file";
    setenv("QUORVISTA_USER_FOLDER", notAFolder.c_str(), 1);
    FacetScene made;
    AddCamera(made, 1000, 500, 0, 0, 2.0);
    SetDouble(made, -0.03, 3, 0, objf::kDistort);
    const std::string scene = folder + "/scene.qvs";
    WriteScene(made, scene);

    std::string error;
    const std::unique_ptr<ofxhost::Bundle> bundle = ofxhost::Bundle::Load(QV_BUNDLE_PATH, &error);
    ASSERT_NE(bundle, nullptr) << error;
    const std::unique_ptr<ofxhost::Instance> instance =
        bundle->plugins().at(0)->createInstance(kOfxImageEffectContextFilter, &error);
    ASSERT_TRUE(instance) << error;

    // The change action fails, after telling the user why.
    ASSERT_TRUE(instance->edit("sceneFile", ParamValue{{}, scene}, 0, &error)) << error;
    const std::vector<ofxhost::Message> messages = instance->log().messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].type, kOfxMessageError);
    EXPECT_NE(messages[0].text.find(notAFolder + "/LUTs"), std::string::npos) << messages[0].text;
    bool changeFailed = false;
    for (const ofxhost::ActionRecord& a : instance->log().actions())
        changeFailed |= a.action == kOfxActionInstanceChanged && a.status == kOfxStatFailed;
    EXPECT_TRUE(changeFailed);
    ASSERT_EQ(instance->editBlocks().size(), 1u);
    EXPECT_TRUE(instance->editBlocks()[0].closed);

    // With a usable folder the next load starts the core; shot 1 is read again, as nothing is loaded.
    setenv("QUORVISTA_USER_FOLDER", folder.c_str(), 1);
    instance->log().clear();
    ASSERT_TRUE(instance->edit("shot", ParamValue{{1}, ""}, 0, &error)) << error;
    EXPECT_TRUE(instance->log().messages().empty());
    EXPECT_EQ(instance->value("classicQuadratic", 0).numbers, std::vector<double>{-0.03});
}

}  // namespace
