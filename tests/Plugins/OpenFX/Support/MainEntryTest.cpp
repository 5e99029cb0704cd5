// The support layer's entry points inside the built bundle, driven the way careless or limited hosts do.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "Plugins/OpenFX/Host/Bundle.h"
#include "Plugins/OpenFX/Host/HostSuites.h"
#include "Plugins/OpenFX/Host/Instance.h"

namespace {

// Path of the shared library itself, as dlopen needs it. The host's own loader and Effect get
// QV_BUNDLE_PATH instead.
const char kBinary[] = QV_BUNDLE_BINARY;

// A host that offers only the suites named in `offered`, forwarding them to the real host.
const char* const* gOffered = nullptr;
// A host's fetch function carries no pointer to test data, so the list has to sit in the global
// gOffered. The list ends at a null entry, and a null list offers nothing. A suite that is not
// listed gives null whatever version is asked for, and a listed one is fetched with the version
// passed on unchanged.
const void* fetchOffered(OfxPropertySetHandle, const char* name, int version) {
    for (const char* const* s = gOffered; s && *s; ++s)
        if (!std::strcmp(*s, name))
            return ofxhost::HostRecord()->fetchSuite(ofxhost::HostRecord()->host, name, version);
    return nullptr;
}

// Opens the plug-in binary directly and keeps the record of plug-in 0, so that a test can send any
// action with any handle or argument set, in any order, without the host's classes in between.
// Each test gets a fresh fixture and sets the host it needs before it sends a load action.
class MainEntry : public testing::Test {
  protected:
    void SetUp() override {
        library_ = dlopen(kBinary, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library_, nullptr) << dlerror();
        using Count = int (*)();
        using Get = OfxPlugin* (*)(int);
        count_ = reinterpret_cast<Count>(dlsym(library_, "OfxGetNumberOfPlugins"));
        get_ = reinterpret_cast<Get>(dlsym(library_, "OfxGetPlugin"));
        ASSERT_TRUE(count_ && get_);
        plugin_ = get_(0);
        ASSERT_NE(plugin_, nullptr);
    }
    // This also runs after an ASSERT in SetUp has failed, hence the two null checks. The host must
    // be set before dlclose, because plugin_ points into the library. The hosts made by the tests
    // are locals of the test bodies and no longer exist here.
    void TearDown() override {
        if (plugin_) plugin_->setHost(ofxhost::HostRecord());  // leave it with the real host again
        if (library_) dlclose(library_);
    }

    // Arguments left out go to the plug-in as null, which is what the tests of bad handles rely
    // on.
    OfxStatus call(const char* action, const void* handle = nullptr, OfxPropertySetHandle in = nullptr,
                   OfxPropertySetHandle out = nullptr) {
        return plugin_->mainEntry(action, handle, in, out);
    }

    void* library_ = nullptr;
    int (*count_)() = nullptr;
    OfxPlugin* (*get_)(int) = nullptr;
    OfxPlugin* plugin_ = nullptr;
};

TEST_F(MainEntry, PluginRecord) {
    EXPECT_EQ(count_(), 1);
    // The one valid index is 0. An index at the count or below zero must give null, and asking
    // again for index 0 must give the same record, not a copy.
    EXPECT_EQ(get_(1), nullptr);
    EXPECT_EQ(get_(-1), nullptr);
    EXPECT_EQ(get_(0), plugin_);
    EXPECT_STREQ(plugin_->pluginApi, "OfxImageEffectPluginAPI");
    EXPECT_EQ(plugin_->apiVersion, 1);
    EXPECT_EQ(plugin_->pluginVersionMajor, 1u);
    EXPECT_EQ(plugin_->pluginVersionMinor, 0u);
    EXPECT_TRUE(plugin_->setHost && plugin_->mainEntry);
}

TEST_F(MainEntry, HostWithoutRequiredSuitesIsRefused) {
    static const char* const kNone[] = {nullptr};
    gOffered = kNone;
    // Keeps the real host's property set and replaces just the function that hands out suites.
    OfxHost host{ofxhost::HostRecord()->host, fetchOffered};
    plugin_->setHost(&host);
    EXPECT_EQ(call(kOfxActionLoad), kOfxStatErrMissingHostFeature);
    // Property and image effect suites are present this time, so the refusal must come from the
    // missing parameter suite.
    static const char* const kNoParams[] = {"OfxPropertySuite", "OfxImageEffectSuite", nullptr};
    gOffered = kNoParams;
    plugin_->setHost(&host);  // the suites are fetched again
    EXPECT_EQ(call(kOfxActionLoad), kOfxStatErrMissingHostFeature);
}

TEST_F(MainEntry, DescribesWithoutOptionalSuites) {
    // The same list with the parameter suite added is enough for load, describe and
    // describe-in-context to succeed.
    static const char* const kRequired[] = {"OfxPropertySuite", "OfxImageEffectSuite", "OfxParameterSuite",
                                            nullptr};
    gOffered = kRequired;
    OfxHost host{ofxhost::HostRecord()->host, fetchOffered};
    plugin_->setHost(&host);
    // An ASSERT, because describing makes no sense once the load has been refused.
    ASSERT_EQ(call(kOfxActionLoad), kOfxStatOK);
    // Declared before both effects that are given its address, so it is destroyed after them.
    ofxhost::MessageLog log;
    ofxhost::Effect descriptor(QV_BUNDLE_PATH, &log);
    EXPECT_EQ(call(kOfxActionDescribe, descriptor.handle()), kOfxStatOK);
    EXPECT_EQ(descriptor.props().getString(kOfxPropLabel), "Quorvista Lens Distortion");
    // Built from the descriptor that the describe action has just filled in, so the order of the
    // two actions matters.
    ofxhost::Effect context(descriptor, ofxhost::EffectKind::ContextDescriptor, kOfxImageEffectContextFilter,
                            &log);
    ofxhost::PropertySet in;
    in.defineString(kOfxImageEffectPropContext, {kOfxImageEffectContextFilter});
    EXPECT_EQ(call(kOfxImageEffectActionDescribeInContext, context.handle(), in.handle()), kOfxStatOK);
    EXPECT_EQ(context.params().params().size(), 76u);  // the page and its 75 parameters
    EXPECT_EQ(call(kOfxActionUnload), kOfxStatOK);
}

TEST_F(MainEntry, BadHandlesAndUnknownActionsGiveStatuses) {
    plugin_->setHost(ofxhost::HostRecord());
    ASSERT_EQ(call(kOfxActionLoad), kOfxStatOK);
    // An unknown action is not an error: this status tells the host to go on with its default
    // behaviour.
    EXPECT_EQ(call("OfxActionNoSuchThing"), kOfxStatReplyDefault);
    EXPECT_NE(call(nullptr), kOfxStatOK);
    EXPECT_NE(call(kOfxActionDescribe, nullptr), kOfxStatOK);  // a descriptor call that raises inside
    EXPECT_NE(call(kOfxActionCreateInstance, nullptr), kOfxStatOK);
    // Unlike describe and create, destroying nothing counts as success.
    EXPECT_EQ(call(kOfxActionDestroyInstance, nullptr), kOfxStatOK);
    EXPECT_EQ(call(kOfxActionUnload), kOfxStatOK);
}

// Takes a working instance, hides its instance data and sends it the actions a host might still
// send. Render must report failure, destroy must succeed, and the others must leave the host to
// its defaults.
TEST_F(MainEntry, InstanceActionsWithoutInstanceData) {
    std::string error;
    std::unique_ptr<ofxhost::Bundle> bundle = ofxhost::Bundle::Load(QV_BUNDLE_PATH, &error);
    ASSERT_TRUE(bundle) << error;
    // Declared after the bundle, so it is destroyed first, while the bundle it came from still
    // exists.
    std::unique_ptr<ofxhost::Instance> instance =
        bundle->plugins().at(0)->createInstance(kOfxImageEffectContextFilter, &error);
    ASSERT_TRUE(instance) << error;
    ofxhost::PropertySet& props = instance->effect().props();
    // Kept so that it can be put back at the end; the ASSERT shows that there was something to
    // hide.
    void* data = props.getPointer(kOfxPropInstanceData);
    ASSERT_NE(data, nullptr);
    props.setPointer(kOfxPropInstanceData, 0, nullptr);  // as after a failed create-instance

    const void* handle = instance->effect().handle();
    ofxhost::PropertySet in, out;
    EXPECT_EQ(call(kOfxImageEffectActionRender, handle, in.handle(), out.handle()), kOfxStatFailed);
    for (const char* action :
         {kOfxImageEffectActionGetRegionOfDefinition, kOfxImageEffectActionGetRegionsOfInterest,
          kOfxImageEffectActionIsIdentity, kOfxActionInstanceChanged, kOfxActionBeginInstanceChanged,
          kOfxActionEndInstanceChanged})
        EXPECT_EQ(call(action, handle, in.handle(), out.handle()), kOfxStatReplyDefault) << action;
    EXPECT_EQ(call(kOfxActionDestroyInstance, handle), kOfxStatOK);

    props.setPointer(kOfxPropInstanceData, 0, data);  // the host destroys it properly
}

// Here the instance data is intact, but the argument set holds no properties at all.
// Instance-changed and is-identity then fall back to the host's default, while render returns OK,
// in contrast to the failure it gives without instance data.
TEST_F(MainEntry, ActionArgumentsAHostLeftOut) {
    std::string error;
    std::unique_ptr<ofxhost::Bundle> bundle = ofxhost::Bundle::Load(QV_BUNDLE_PATH, &error);
    ASSERT_TRUE(bundle) << error;
    std::unique_ptr<ofxhost::Instance> instance =
        bundle->plugins().at(0)->createInstance(kOfxImageEffectContextFilter, &error);
    ASSERT_TRUE(instance) << error;
    const void* handle = instance->effect().handle();
    ofxhost::PropertySet empty, out;
    EXPECT_EQ(call(kOfxActionInstanceChanged, handle, empty.handle(), out.handle()), kOfxStatReplyDefault);
    EXPECT_EQ(call(kOfxImageEffectActionIsIdentity, handle, empty.handle(), out.handle()),
              kOfxStatReplyDefault);
    EXPECT_EQ(call(kOfxImageEffectActionRender, handle, empty.handle(), out.handle()), kOfxStatOK);
}

}  // namespace
