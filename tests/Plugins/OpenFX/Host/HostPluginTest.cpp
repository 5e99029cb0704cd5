// The host against the test plug-in: loading, describing, the action sequence, parameters, edits and
// undo, renders of every image format and layout, and plug-ins that fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "HostTestUtil.h"
#include "Plugins/OpenFX/Api/ofxMessage.h"
#include "Plugins/OpenFX/Host/Bundle.h"
#include "Plugins/OpenFX/Host/HostSuites.h"
#include "Plugins/OpenFX/Host/Instance.h"

namespace ofxhost {
namespace {

// Loads the test bundle through the host's own classes and checks what the plug-ins see and what
// the host gets back. The fixture loads the bundle and finds the Copy plug-in before each test;
// create() then makes an instance and connects a source image, which gives a render its size,
// depth and pixel aspect. Tests set parameters, render, and compare the output with the source
// pixels or read the instance's log of actions and messages. The HostBundle tests at the end work
// without the fixture, because they check loading and unloading themselves.
class HostPluginTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        bundle = Bundle::Load(TestBundle(), &error);
        ASSERT_TRUE(bundle) << error;
        plugin = bundle->find("com.quorvista.test.Copy");
        ASSERT_TRUE(plugin);
    }

    std::unique_ptr<Instance> create(const HostImage& source, double pixelAspect = 1.0) {
        std::string error;
        auto instance = plugin->createInstance(kOfxImageEffectContextFilter, &error);
        // ASSERT_TRUE can't be used in a function that returns a value, so a failed creation is
        // recorded here and the instance, possibly null, still goes back to the caller.
        EXPECT_TRUE(instance && instance->createStatus() == kOfxStatOK) << error;
        if (instance) instance->connectSource(source, pixelAspect);
        return instance;
    }

    std::unique_ptr<Bundle> bundle;
    std::shared_ptr<Plugin> plugin;
};

// Keeps the order of the log, so a comparison checks the sequence of actions as well as their
// presence.
std::vector<std::string> actionNames(const MessageLog& log) {
    std::vector<std::string> names;
    for (const ActionRecord& a : log.actions()) names.push_back(a.action);
    return names;
}

// Turns rectangles of either integer or floating-point corners into doubles, so that one form of
// expected value serves for both.
template <class Rect>
std::vector<double> corners(const Rect& r) {
    return {double(r.x1), double(r.y1), double(r.x2), double(r.y2)};
}

// Picks out one type of message, so that errors and plain log lines can be checked apart.
std::vector<std::string> messageTexts(const MessageLog& log, const std::string& type) {
    std::vector<std::string> texts;
    for (const Message& m : log.messages())
        if (m.type == type) texts.push_back(m.text);
    return texts;
}

TEST_F(HostPluginTest, LoadsDescribesAndSkipsOtherApis) {
    // Of the five plug-ins in the bundle, Copy, FailingCreate and Crop are usable, the one at
    // index 2 is skipped for its API and FailingContext at index 3 fails. FailingCreate counts as
    // usable because it describes well and fails only when an instance is made.
    ASSERT_EQ(bundle->plugins().size(), 3u);
    ASSERT_EQ(bundle->skipped().size(), 1u);
    EXPECT_NE(bundle->skipped()[0].find("not an image-effect plug-in"), std::string::npos);
    ASSERT_EQ(bundle->failed().size(), 1u);
    EXPECT_EQ(bundle->failed()[0].index, 3);
    EXPECT_EQ(bundle->failed()[0].identifier, "com.quorvista.test.FailingContext");
    EXPECT_EQ(bundle->failed()[0].error,
              "plug-in 'com.quorvista.test.FailingContext' could not be described in any context this host "
              "offers; OfxImageEffectContextFilter: describe in context failed (kOfxStatErrFatal)");
    EXPECT_EQ(plugin->versionMajor(), 1u);
    EXPECT_EQ(plugin->versionMinor(), 2u);
    const PropertySet& d = plugin->descriptor().props();
    EXPECT_EQ(d.getString(kOfxPropLabel), "Test Copy");
    EXPECT_EQ(d.getInts(kOfxPropVersion), (std::vector<int>{1, 2}));
    EXPECT_EQ(d.getString(kOfxPluginPropFilePath), TestBundle());
    EXPECT_EQ(plugin->contexts(),
              (std::vector<std::string>{kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral}));
    // The plug-in is described once, then once more for each of its two contexts. These actions go
    // to the plug-in's log, not to that of an instance.
    EXPECT_EQ(actionNames(plugin->log()), (std::vector<std::string>{kOfxActionLoad, kOfxActionDescribe,
                                                                    kOfxImageEffectActionDescribeInContext,
                                                                    kOfxImageEffectActionDescribeInContext}));

    const Effect* filter = plugin->contextDescriptor(kOfxImageEffectContextFilter);
    ASSERT_TRUE(filter);
    std::vector<std::string> names;
    for (const auto& p : filter->params().params()) names.push_back(p->name());
    // The list holds entries without a value too, such as the group extras and the button press.
    EXPECT_EQ(names, (std::vector<std::string>{"Main", "label", "press", "count", "size", "gain", "centre",
                                               "mode", "grow", "extras", "hidden"}));
    const Param* hidden = filter->params().find("hidden");
    EXPECT_EQ(hidden->props().getString(kOfxParamPropParent), "extras");
    EXPECT_EQ(hidden->props().getInt(kOfxParamPropSecret), 1);
    EXPECT_EQ(filter->params().find("size")->defaultValue().numbers, (std::vector<double>{4, 5}));
    EXPECT_EQ(filter->params().find("label")->defaultValue().text, "hello");
    EXPECT_EQ(filter->findClip("Source")->props().getStrings(kOfxImageEffectPropSupportedComponents).size(),
              2u);
}

TEST_F(HostPluginTest, RunsTheActionSequenceOfAFrame) {
    auto instance = create(PatternImage(8, 6, 4, PixelDepth::Byte));
    RenderOptions options;
    options.time = 3;
    const RenderResult result = instance->render(options);
    ASSERT_TRUE(result.ok) << result.error;
    // The log starts with the creation in create() and holds no load or describe. The regions are
    // asked for before the identity question, and the render action comes only after that, between
    // the begin and end of the sequence.
    EXPECT_EQ(actionNames(instance->log()),
              (std::vector<std::string>{
                  kOfxActionCreateInstance, kOfxImageEffectActionGetClipPreferences,
                  kOfxImageEffectActionBeginSequenceRender, kOfxImageEffectActionGetRegionOfDefinition,
                  kOfxImageEffectActionGetRegionsOfInterest, kOfxImageEffectActionIsIdentity,
                  kOfxImageEffectActionRender, kOfxImageEffectActionEndSequenceRender}));
    EXPECT_EQ(result.imagesNotReleased, 0);
    EXPECT_FALSE(result.identity);
}

TEST_F(HostPluginTest, CopyRenderIsByteExactForEveryFormatAndLayout) {
    const struct {
        const char* name;
        // The first member turns on negative row bytes, the second adds padding to the rows.
        ImageLayout layout;
    } kLayouts[] = {{"bottom-up", {false, 0}},
                    {"negative row bytes", {true, 0}},
                    {"padded", {false, 12}},
                    {"negative padded", {true, 20}}};
    for (PixelDepth depth : {PixelDepth::Byte, PixelDepth::Short, PixelDepth::Half, PixelDepth::Float})
        for (int channels : {3, 4})
            for (const auto& l : kLayouts) {
                SCOPED_TRACE(std::string(DepthName(depth)) + " x" + std::to_string(channels) + " " + l.name);
                // An odd size helps to show mistakes in row arithmetic: a row of 7 pixels with 3
                // byte channels takes 21 bytes, which is no multiple of 4.
                const HostImage source = PatternImage(7, 5, channels, depth);
                auto instance = create(source);
                RenderOptions options;
                options.layout = l.layout;
                const RenderResult result = instance->render(options);
                ASSERT_TRUE(result.ok) << result.error;
                EXPECT_EQ(result.output.depth, depth);
                EXPECT_EQ(result.output.channels, channels);
                // The layout concerns just the buffers the plug-in sees. The result comes back in
                // the row order of the source image without padding, so the two vectors can be
                // compared directly.
                EXPECT_EQ(result.output.pixels, source.pixels);
            }
}

TEST_F(HostPluginTest, HalfSourcesReachThePluginAsFloat) {
    auto instance = create(PatternImage(4, 4, 4, PixelDepth::Half));
    const PropertySet& clip = instance->effect().findClip("Source")->props();
    EXPECT_EQ(clip.getString(kOfxImageEffectPropPixelDepth), kOfxBitDepthFloat);
    // The unmapped depth keeps what the source really is, while the clip's pixel depth tells the
    // plug-in what it will receive. Float holds any half value exactly, which is why the copy test
    // above can expect the same bytes back.
    EXPECT_EQ(clip.getString(kOfxImageClipPropUnmappedPixelDepth), kOfxBitDepthHalf);
}

TEST_F(HostPluginTest, RenderScaleAndPixelAspect) {
    const HostImage source = PatternImage(8, 6, 3, PixelDepth::Byte);
    auto instance = create(source, 2.0);
    RenderOptions options;
    options.renderScale = 0.5;
    const RenderResult result = instance->render(options);
    ASSERT_TRUE(result.ok) << result.error;
    // The region of definition is in canonical units, where the pixel aspect widens x: 8 pixels *
    // 2 = 16 across and 6 up. Render scale plays no part in it.
    EXPECT_EQ(result.regionOfDefinition.x2, 16.0);
    EXPECT_EQ(result.regionOfDefinition.y2, 6.0);
    // Bounds are in pixels at the render scale: 16 * 0.5 / 2 = 4 across and 6 * 0.5 = 3 up.
    EXPECT_EQ(result.outputBounds.x2, 4);
    EXPECT_EQ(result.outputBounds.y2, 3);
    ASSERT_EQ(result.output.width, 4);
    ASSERT_EQ(result.output.height, 3);
    // Proxy pixel (x, y) is source pixel (2x + 1, 2y + 1) counted from the bottom left.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) {
            // Rows of a host image count from the top, y from the bottom. Output row 0 is y = 2,
            // which is source y = 5 and so source row 0; output row 2 is y = 0, source y = 1 and
            // source row 4.
            const int y = 2 - r, sourceRow = 5 - (2 * y + 1);
            EXPECT_EQ(0,
                      std::memcmp(result.output.row(r) + c * 3, source.row(sourceRow) + (2 * c + 1) * 3, 3));
        }
}

TEST_F(HostPluginTest, RegionsOfDefinitionAndInterestComeFromThePlugin) {
    const HostImage source = PatternImage(6, 4, 4, PixelDepth::Float);
    auto instance = create(source);
    std::string error;
    ASSERT_TRUE(instance->setFromText("grow", "1", &error)) << error;
    const RenderResult result = instance->render(RenderOptions());
    ASSERT_TRUE(result.ok) << result.error;
    // With grow on, the 6 x 4 source gains 10 on every side: x runs from -10 to 16 and y from -10
    // to 14, hence an output of 26 x 24. The plug-in asks for 2 more around that as its region of
    // interest, -12 to 18 in x.
    EXPECT_EQ(result.outputBounds.x1, -10);
    EXPECT_EQ(result.outputBounds.y2, 14);
    EXPECT_EQ(result.sourceRegionOfInterest.x1, -12.0);
    EXPECT_EQ(result.sourceRegionOfInterest.x2, 18.0);
    ASSERT_EQ(result.output.width, 26);
    ASSERT_EQ(result.output.height, 24);
    // The source sits in the middle; the rest is cleared.
    EXPECT_EQ(0, std::memcmp(result.output.row(10) + 10 * 16, source.row(0), source.rowBytes()));
    EXPECT_EQ(result.output.row(0)[0], 0);
}

TEST_F(HostPluginTest, IdentityCopiesTheSource) {
    const HostImage source = PatternImage(5, 5, 3, PixelDepth::Short);
    auto instance = create(source);
    std::string error;
    // A count of 0 makes the test plug-in answer that it is an identity.
    ASSERT_TRUE(instance->setValue("count", {{0}, ""}, &error)) << error;
    std::string clip;
    // Starts at a time the call would not give, so the check below shows that it was filled in.
    double time = -1;
    EXPECT_TRUE(instance->isIdentity(2, 1, &clip, &time));
    EXPECT_EQ(clip, "Source");
    EXPECT_EQ(time, 2.0);
    const RenderResult result = instance->render(RenderOptions());
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(result.identity);
    // An identity render still has to deliver an image, with the pixels of the clip the plug-in
    // named.
    EXPECT_EQ(result.output.pixels, source.pixels);
    EXPECT_EQ(result.imagesNotReleased, 0);
}

// Renders of one size reuse the host's buffers: the source is made once per connected image, and a
// reused output shows nothing of the render before, by copy or by identity.
TEST_F(HostPluginTest, ReusedBuffersKeepNoStalePixels) {
    const HostImage big = PatternImage(26, 24, 4, PixelDepth::Float);
    const HostImage small = PatternImage(6, 4, 4, PixelDepth::Float);
    auto instance = create(big);
    // Moved to -10, -10, the 26 x 24 image covers the same area as the small one grown by 10, so
    // all renders in this test have equal output bounds and can share a buffer.
    instance->connectSource(big, 1.0, -10, -10);
    RenderResult result;
    for (int i = 0; i < 2; ++i) {
        // This form of render fills a result that the caller keeps, so the second pass and the
        // renders further down meet the buffers of the one before.
        instance->render(RenderOptions(), &result);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.output.pixels, big.pixels);
    }
    EXPECT_EQ(result.sourceImageSeconds, 0.0);  // the second render made no source image

    // The small source at the origin, grown by 10 on every side: the same output bounds.
    instance->connectSource(small);
    std::string error;
    ASSERT_TRUE(instance->setFromText("grow", "1", &error)) << error;
    // The pattern only serves to get an image of the right size and depth; its pixels are set to
    // zero and the small source is then copied into rows 10 to 13, 10 pixels in.
    HostImage expected = PatternImage(26, 24, 4, PixelDepth::Float);
    std::fill(expected.pixels.begin(), expected.pixels.end(), 0);
    for (int r = 0; r < small.height; ++r)
        std::memcpy(expected.row(10 + r) + 10 * small.pixelBytes(), small.row(r), small.rowBytes());
    // The identity goes first, straight after the renders of the big image. Pixels of that image
    // would show in the border around the small one if the buffer were not cleared.
    for (int count : {0, 1}) {
        SCOPED_TRACE(count ? "copy" : "identity");
        ASSERT_TRUE(instance->setValue("count", {{double(count)}, ""}, &error)) << error;
        instance->render(RenderOptions(), &result);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.identity, count == 0);
        EXPECT_EQ(result.output.pixels, expected.pixels);
    }
}

TEST_F(HostPluginTest, EditBlocksKeysAndUndo) {
    auto instance = create(PatternImage(2, 2, 4, PixelDepth::Byte));
    std::string error;
    // The button press has no value of its own, so an empty one is passed. The 5 is the time of
    // the edit, which the plug-in repeats in its error message.
    ASSERT_TRUE(instance->edit("press", ParamValue(), 5, &error)) << error;
    const std::vector<EditBlock> blocks = instance->editBlocks();
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].name, "Test Edit");
    EXPECT_TRUE(blocks[0].closed);
    // One press changes three parameters, and they are gathered in a single block so that one undo
    // takes them all back.
    EXPECT_EQ(blocks[0].params, (std::vector<std::string>{"gain", "count", "label"}));
    EXPECT_EQ(instance->keyTimes("gain"), (std::vector<double>{1, 3}));
    // Time 2 lies between the two keys and gives a value in between; time 0 lies before the first
    // key.
    EXPECT_EQ(instance->value("gain", 2).numbers, (std::vector<double>{3}));
    EXPECT_EQ(instance->value("gain", 0).numbers, (std::vector<double>{2}));
    EXPECT_EQ(instance->value("count", 0).numbers, (std::vector<double>{7}));
    EXPECT_EQ(instance->value("label", 0).text, "pressed");
    EXPECT_EQ(instance->param("gain")->props().getInt(kOfxParamPropIsAnimating), 1);
    EXPECT_EQ(messageTexts(instance->log(), kOfxMessageError), (std::vector<std::string>{"pressed at 5"}));

    // Keys the host sets itself are no part of the plug-in's block.
    ASSERT_TRUE(instance->setKey("centre", 2, {{0.1, 0.2}, ""}, &error)) << error;
    // The choice parameter mode does not animate, so a key is refused with a message and no
    // change.
    EXPECT_FALSE(instance->setKey("mode", 2, {{1}, ""}, &error));
    EXPECT_EQ(error, "parameter 'mode' does not animate");

    ASSERT_TRUE(instance->undo());
    // The key at 2 was set by the host after the press and survives the undo; time 9 lies past it
    // and gets its value.
    EXPECT_EQ(instance->value("centre", 9).numbers, (std::vector<double>{0.1, 0.2}));
    EXPECT_TRUE(instance->keyTimes("gain").empty());
    EXPECT_EQ(instance->value("gain", 2).numbers, (std::vector<double>{1}));
    EXPECT_EQ(instance->value("count", 0).numbers, (std::vector<double>{3}));
    EXPECT_EQ(instance->value("label", 0).text, "hello");
    // An undone block stays in the list and is only marked. With no other block left to take back,
    // a second undo returns false.
    EXPECT_TRUE(instance->editBlocks()[0].undone);
    EXPECT_FALSE(instance->undo());
}

TEST_F(HostPluginTest, PluginChangesDuringAUserEditAreSentBack) {
    auto instance = create(PatternImage(2, 2, 4, PixelDepth::Byte));
    std::string error;
    ASSERT_TRUE(instance->editFromText("count", "4", 0, &error)) << error;
    // Size starts as 4, 5. The plug-in answers the user's change of count by writing 4 into size,
    // and the host then reports that change to the plug-in in turn, with the plug-in as its
    // reason, so two log lines appear in this order.
    EXPECT_EQ(instance->value("size", 0).numbers, (std::vector<double>{4, 4}));
    EXPECT_EQ(messageTexts(instance->log(), kOfxMessageLog),
              (std::vector<std::string>{"count OfxChangeUserEdited", "size OfxChangePluginEdited"}));
    // A plain set sends nothing.
    ASSERT_TRUE(instance->setFromText("count", "5", &error)) << error;
    // The number of log lines is still that from the edit above: setting a value does not run the
    // plug-in's change action, and editing does.
    EXPECT_EQ(messageTexts(instance->log(), kOfxMessageLog).size(), 2u);
}

TEST_F(HostPluginTest, ParameterValuesFromText) {
    auto instance = create(PatternImage(2, 2, 4, PixelDepth::Byte));
    const struct {
        const char* name;
        const char* text;
        // A pair is written as x,y without a label, and a choice can be given by its option label
        // or by its index.
        std::vector<double> numbers;
    } kGood[] = {
        {"count", "10", {10}},       {"size", "3,-2", {3, -2}},
        {"gain", "2.5", {2.5}},      {"centre", "0.25,1e-3", {0.25, 0.001}},
        {"mode", "Leak image", {2}}, {"mode", "1", {1}},
        {"grow", "1", {1}},
    };
    std::string error;
    for (const auto& c : kGood) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.text);
        EXPECT_TRUE(instance->setFromText(c.name, c.text, &error)) << error;
        EXPECT_EQ(instance->value(c.name, 0).numbers, c.numbers);
    }
    const struct {
        const char* name;
        const char* text;
        // Part of the message expected. The cases cover an unknown name, a number out of range or
        // of the wrong kind, a missing second value, a choice index past the last option, and
        // parameters that hold no value.
        const char* message;
    } kBad[] = {
        {"nothing", "1", "unknown parameter 'nothing'"},
        {"count", "11", "outside its range 0 to 10"},
        {"count", "1.5", "expected an integer"},
        {"size", "3", "expected two integers as x,y"},
        {"gain", "x", "expected a number"},
        {"mode", "9", "give an option label or an index from 0 to 4"},
        {"grow", "2", "expected 0 or 1"},
        {"press", "1", "has no value"},
        {"extras", "1", "has no value"},
    };
    for (const auto& c : kBad) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.text);
        // Without this, the message of the case before could satisfy the check when the new one is
        // not set.
        error.clear();
        EXPECT_FALSE(instance->setFromText(c.name, c.text, &error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

TEST_F(HostPluginTest, PluginsThatFailOrMisbehave) {
    const HostImage source = PatternImage(3, 3, 4, PixelDepth::Byte);
    auto instance = create(source);
    std::string error;
    // One instance goes through all the modes, so the test also shows that a failed render does
    // not stop the next one from working.
    ASSERT_TRUE(instance->setFromText("mode", "Fail render", &error));
    RenderResult result = instance->render(RenderOptions());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "the render action failed (kOfxStatFailed)");

    ASSERT_TRUE(instance->setFromText("mode", "Throw", &error));
    result = instance->render(RenderOptions());
    EXPECT_FALSE(result.ok);
    // An exception in the plug-in comes back as a failed status, not as an exception out of
    // render().
    EXPECT_EQ(result.error, "the render action failed (kOfxStatErrUnknown)");

    ASSERT_TRUE(instance->setFromText("mode", "Leak image", &error));
    result = instance->render(RenderOptions());
    // An image the plug-in does not release is counted but does not fail the render.
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.imagesNotReleased, 1);

    // Parameter changes from render actions are refused.
    ASSERT_TRUE(instance->setFromText("mode", "Set in render", &error));
    result = instance->render(RenderOptions());
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(messageTexts(instance->log(), kOfxMessageLog), (std::vector<std::string>{"1"}));
    // The count keeps its default of 3, so the value the plug-in tried to set during the render
    // was dropped, while the render itself went through.
    EXPECT_EQ(instance->value("count", 0).numbers, (std::vector<double>{3}));
}

TEST_F(HostPluginTest, AbortSkipsTheWork) {
    auto instance = create(PatternImage(4, 64, 4, PixelDepth::Byte));
    RenderOptions options;
    options.abort = true;
    const RenderResult result = instance->render(options);
    ASSERT_TRUE(result.ok) << result.error;
    // An aborted render counts as ok but leaves the output at zero. The source has a pattern, so
    // copied rows would show.
    EXPECT_EQ(result.output.pixels, std::vector<unsigned char>(result.output.pixels.size(), 0));
}

TEST_F(HostPluginTest, SeveralRendersOfOneInstanceAtOnce) {
    const HostImage source = PatternImage(33, 47, 4, PixelDepth::Float);
    auto instance = create(source);
    std::vector<std::thread> threads;
    // Sized before the threads start: each thread writes its own element, so no lock is needed and
    // the vector never moves its storage under them.
    std::vector<RenderResult> results(4);
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            RenderOptions options;
            options.time = i;
            // Even and odd renders use different layouts, so a buffer shared between two renders
            // by mistake would give wrong pixels.
            options.layout.negativeRowBytes = i % 2;
            results[i] = instance->render(options);
        });
    // The results may be read only once all four threads have finished.
    for (std::thread& t : threads) t.join();
    for (const RenderResult& r : results) {
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.output.pixels, source.pixels);
    }
}

TEST_F(HostPluginTest, PluginsAreChosenByIdentifierOrIndex) {
    const struct {
        // An empty name picks Copy, the first plug-in. An index counts all plug-ins of the bundle,
        // also those skipped or failed, so Crop is 4 and not 2. The number with eleven digits does
        // not fit a 32-bit int and has to be refused like any unknown name.
        const char* name;
        const char* identifier;  // null: refused with that message
        const char* message;
    } kCases[] = {
        {"", "com.quorvista.test.Copy", nullptr},
        {"1", "com.quorvista.test.FailingCreate", nullptr},
        {"com.quorvista.test.Crop", "com.quorvista.test.Crop", nullptr},
        {"4", "com.quorvista.test.Crop", nullptr},
        {"3", nullptr, "could not be described in any context"},
        {"com.quorvista.test.FailingContext", nullptr, "could not be described in any context"},
        {"2", nullptr, "holds no image-effect plug-in '2'"},
        {"99999999999", nullptr, "holds no image-effect plug-in '99999999999'"},
        {"com.quorvista.test.None", nullptr,
         "holds no image-effect plug-in 'com.quorvista.test.None' (usable: com.quorvista.test.Copy, "
         "com.quorvista.test.FailingCreate, com.quorvista.test.Crop)"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::string error;
        const std::shared_ptr<Plugin> chosen = bundle->select(c.name, &error);
        if (c.identifier) {
            ASSERT_TRUE(chosen) << error;
            EXPECT_EQ(chosen->identifier(), c.identifier);
        } else {
            EXPECT_FALSE(chosen);
            EXPECT_NE(error.find(c.message), std::string::npos) << error;
        }
    }
}

TEST_F(HostPluginTest, NormalisedSpatialDefaultsFollowTheProject) {
    std::string error;
    std::shared_ptr<Plugin> crop = bundle->find("com.quorvista.test.Crop");
    ASSERT_TRUE(crop);
    // The project size is given at creation, before any source is connected, so that normalised
    // defaults can be turned into canonical values in time for the create action: 0.25 * 16 = 4
    // and 0.5 * 6 = 3 for the origin.
    auto instance = crop->createInstance(kOfxImageEffectContextFilter, &error, {16, 6});
    ASSERT_TRUE(instance && instance->createStatus() == kOfxStatOK) << error;
    // The plug-in reads canonical values from its create-instance action on.
    EXPECT_EQ(messageTexts(instance->log(), kOfxMessageLog), (std::vector<std::string>{"origin 4,3"}));
    const struct {
        const char* name;
        // Expected values in a 16 x 6 and a 20 x 10 project. Size is half the width and a quarter
        // of the height, 8 by 1.5 and then 10 by 2.5; top follows the height alone and margin the
        // width, 16 / 8 = 2 and 20 / 8 = 2.5. The last three do not depend on the project.
        std::vector<double> in16x6, in20x10;
    } kParams[] = {
        {"origin", {4, 3}, {5, 5}},
        {"size", {8, 1.5}, {10, 2.5}},
        {"top", {3}, {5}},
        {"margin", {2}, {2.5}},
        {"pixels", {3, 4}, {3, 4}},
        {"legacy", {0.5, 0.5}, {0.5, 0.5}},
        {"plain", {0.5, 0.5}, {0.5, 0.5}},
    };
    for (const auto& p : kParams) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(instance->value(p.name, 0).numbers, p.in16x6);
        EXPECT_EQ(instance->param(p.name)->defaultValue().numbers, p.in16x6);
    }
    // The default was converted, so the property that names its coordinate system has to say
    // canonical too; otherwise a reader would scale it a second time.
    EXPECT_EQ(instance->param("origin")->props().getString(kOfxParamPropDefaultCoordinateSystem),
              kOfxParamCoordinatesCanonical);

    // A new project moves the defaults; a value the user set stays.
    ASSERT_TRUE(instance->setFromText("margin", "7", &error)) << error;
    // Connecting a source of another size changes the project to 20 x 10, and the defaults are
    // worked out again from their normalised form.
    instance->connectSource(PatternImage(20, 10, 4, PixelDepth::Byte));
    for (const auto& p : kParams) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(instance->value(p.name, 0).numbers,
                  std::string(p.name) == "margin" ? std::vector<double>{7} : p.in20x10);
    }
}

TEST_F(HostPluginTest, InfiniteRegionsStopAtTheProjectExtent) {
    std::string error;
    auto instance =
        bundle->find("com.quorvista.test.Crop")->createInstance(kOfxImageEffectContextFilter, &error);
    ASSERT_TRUE(instance) << error;
    // Eight pixels with an aspect of 2 make a project of 16 x 6 canonical units.
    instance->connectSource(PatternImage(8, 6, 4, PixelDepth::Byte), 2.0);
    RenderResult result = instance->render(RenderOptions());
    ASSERT_TRUE(result.ok) << result.error;
    // Origin 4, 3 plus size 8, 1.5 gives the far corner 12, 4.5. In pixels that is 8 / 2 = 4
    // across, and rows 3 to 4.5, which round out to 2.
    EXPECT_EQ(corners(result.regionOfDefinition), (std::vector<double>{4, 3, 12, 4.5}));
    EXPECT_EQ(result.output.width, 4);
    EXPECT_EQ(result.output.height, 2);

    ASSERT_TRUE(instance->setFromText("infinite", "1", &error)) << error;
    RenderOptions half;
    half.renderScale = 0.5;
    result = instance->render(half);
    ASSERT_TRUE(result.ok) << result.error;
    // The infinite region is cut to the project, which stays in canonical units whatever the
    // render scale; the bounds below are 16 * 0.5 / 2 = 4 by 6 * 0.5 = 3 pixels.
    EXPECT_EQ(corners(result.regionOfDefinition), (std::vector<double>{0, 0, 16, 6}));
    EXPECT_EQ(corners(result.outputBounds), (std::vector<double>{0, 0, 4, 3}));
}

TEST_F(HostPluginTest, FailedCreateIsReportedAndNotDestroyed) {
    std::string error;
    auto instance = bundle->find("com.quorvista.test.FailingCreate")
                        ->createInstance(kOfxImageEffectContextFilter, &error);
    // When the plug-in's create action fails, the instance is still returned and carries the
    // status, so callers need to check both. A context that was never described gives a null
    // pointer instead, as the check further down shows.
    ASSERT_TRUE(instance);
    EXPECT_EQ(instance->createStatus(), kOfxStatErrFatal);
    EXPECT_NE(error.find("failed to create an instance (kOfxStatErrFatal)"), std::string::npos);
    instance.reset();
    EXPECT_FALSE(plugin->createInstance("OfxImageEffectContextPaint", &error));
    EXPECT_NE(error.find("not described in context"), std::string::npos);
}

TEST(HostBundle, MissingSuitesAndBundlesAreReported) {
    std::string error;
    HideSuite(kOfxMessageSuite, true);
    EXPECT_FALSE(Bundle::Load(TestBundle(), &error));
    // The hidden suite affects the whole process, so it is shown again before anything else is
    // loaded.
    HideSuite(kOfxMessageSuite, false);
    EXPECT_NE(error.find("failed to load (kOfxStatErrMissingHostFeature)"), std::string::npos) << error;
    EXPECT_FALSE(Bundle::Load("/nonexistent/X.ofx.bundle", &error));
    EXPECT_EQ(error, "no bundle at '/nonexistent/X.ofx.bundle'");
    // A directory that exists but is not laid out as a bundle gets a message of its own, different
    // from that for a missing path.
    EXPECT_FALSE(Bundle::Load(ScratchDir(), &error));
    EXPECT_NE(error.find("is not a bundle"), std::string::npos);
}

TEST(HostBundle, UnloadRunsWhenTheLastUserGoes) {
    // The global log is shared by all tests of the process, and messages from earlier bundles
    // would upset the counts below.
    GlobalLog().clear();
    std::string error;
    auto bundle = Bundle::Load(TestBundle(), &error);
    ASSERT_TRUE(bundle) << error;
    auto instance = bundle->plugins()[0]->createInstance(kOfxImageEffectContextGeneral, &error);
    ASSERT_TRUE(instance);
    // The instance still uses the plug-in's code, so it has to keep the binary loaded after the
    // bundle is gone.
    bundle.reset();
    EXPECT_TRUE(GlobalLog().messages().empty());
    // Releasing the last user triggers the unload. Its message is read from the global log, since
    // the instance and its own log no longer exist by then.
    instance.reset();
    ASSERT_EQ(GlobalLog().messages().size(), 1u);
    EXPECT_EQ(GlobalLog().messages()[0].text, "unloaded");
}

}  // namespace
}  // namespace ofxhost
