// Loads the built bundle through the host, as an application would, and checks what the host sees.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "Plugins/OpenFX/Host/Bundle.h"
#include "Plugins/OpenFX/Host/Instance.h"
#include "tests/Plugins/OpenFX/Qv/ExpectedParams.h"

namespace {

using ofxhost::Param;
using ofxhost::ParamValue;
using ofxhost::PixelDepth;

// Loads the bundle once for the whole suite, since the tests only read its descriptions or make
// instances of their own. State set on an instance therefore does not carry over from one test to
// the next.
class LensDistortionBundle : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        std::string error;
        // The static raw pointer takes over ownership from the unique_ptr, and TearDownTestSuite
        // deletes it. Instances are locals of the tests, so they are gone before the bundle is.
        bundle_ = ofxhost::Bundle::Load(QV_BUNDLE_PATH, &error).release();
        ASSERT_NE(bundle_, nullptr) << error;
    }
    static void TearDownTestSuite() {
        delete bundle_;
        bundle_ = nullptr;
    }

    ofxhost::Plugin& plugin() { return *bundle_->plugins().at(0); }

    // Returns null when creation fails. ASSERT macros cannot be used in a function that returns a
    // value, so the failure is only recorded here and callers must test the pointer before using
    // it.
    std::unique_ptr<ofxhost::Instance> newInstance(const char* context = kOfxImageEffectContextFilter) {
        std::string error;
        std::unique_ptr<ofxhost::Instance> instance = plugin().createInstance(context, &error);
        EXPECT_NE(instance, nullptr) << error;
        if (instance) {
            EXPECT_EQ(instance->createStatus(), kOfxStatOK);
        }
        return instance;
    }

    static ofxhost::Bundle* bundle_;
};

ofxhost::Bundle* LensDistortionBundle::bundle_ = nullptr;

bool endsWith(const std::string& s, const std::string& tail) {
    // The size test must come first: with a tail longer than s, the unsigned subtraction would
    // wrap round to a huge position and compare would throw.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST_F(LensDistortionBundle, OnePluginWithItsIdentity) {
    ASSERT_EQ(bundle_->plugins().size(), 1u);
    EXPECT_TRUE(endsWith(plugin().identifier(), ".LensDistortion")) << plugin().identifier();
    EXPECT_EQ(plugin().versionMajor(), 1u);
    EXPECT_EQ(plugin().versionMinor(), 0u);
    const ofxhost::PropertySet& d = plugin().descriptor().props();
    EXPECT_EQ(d.getString(kOfxPropLabel), "Quorvista Lens Distortion");
    EXPECT_EQ(d.getString(kOfxPropVersionLabel), "2026.12.6805");
    EXPECT_EQ(d.getInts(kOfxPropVersion), std::vector<int>{1});
    EXPECT_EQ(d.getString(kOfxImageEffectPluginPropGrouping), "Quorvista");
    // rfind with position 0 can match only at the very start, so a result of 0 means that the
    // description begins with this text. What follows is left open.
    EXPECT_EQ(
        d.getString(kOfxPropPluginDescription).rfind("Quorvista Lens Distortion 2026.12.6805\n\nRemoves", 0),
        0u);
    // The lists are compared as vectors, so the order in which contexts and depths are declared
    // counts as well.
    EXPECT_EQ(d.getStrings(kOfxImageEffectPropSupportedContexts),
              (std::vector<std::string>{kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral}));
    EXPECT_EQ(d.getStrings(kOfxImageEffectPropSupportedPixelDepths),
              (std::vector<std::string>{kOfxBitDepthByte, kOfxBitDepthShort, kOfxBitDepthFloat}));
    EXPECT_EQ(d.getString(kOfxImageEffectPluginRenderThreadSafety), kOfxImageEffectRenderFullySafe);
    EXPECT_EQ(d.getInt(kOfxImageEffectPropSupportsTiles), 0);
    EXPECT_EQ(d.getInt(kOfxImageEffectPropSupportsMultiResolution), 1);
    EXPECT_EQ(d.getInt(kOfxImageEffectPropTemporalClipAccess), 0);
    EXPECT_EQ(d.getInt(kOfxImageEffectPluginPropFieldRenderTwiceAlways), 0);
    EXPECT_EQ(d.getInt(kOfxImageEffectPropSupportsMultipleClipPARs), 0);
}

// Every property of a set, as text, so that two descriptions compare as a whole.
std::string dump(const ofxhost::PropertySet& props) {
    // Writes one line per property, such as "name=1;2;". The type of a property is not looked up,
    // so all three typed getters are asked for each name.
    std::string out;
    for (const std::string& name : props.names()) {
        out += name + "=";
        for (const std::string& s : props.getStrings(name)) out += s + ";";
        for (double v : props.getDoubles(name)) out += std::to_string(v) + ";";
        for (int v : props.getInts(name)) out += std::to_string(v) + ";";
        out += "\n";
    }
    return out;
}

TEST_F(LensDistortionBundle, BothContextsDescribeTheSameClipsAndParameters) {
    ASSERT_EQ(plugin().contexts(),
              (std::vector<std::string>{kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral}));
    const ofxhost::Effect* filter = plugin().contextDescriptor(kOfxImageEffectContextFilter);
    const ofxhost::Effect* general = plugin().contextDescriptor(kOfxImageEffectContextGeneral);
    ASSERT_TRUE(filter && general);
    // Each context is first held against fixed values. The dumps compared afterwards also catch a
    // difference in a property that is not listed here.
    for (const ofxhost::Effect* context : {filter, general}) {
        ASSERT_EQ(context->clips().size(), 2u);
        const ofxhost::Clip* source = context->findClip("Source");
        const ofxhost::Clip* output = context->findClip("Output");
        ASSERT_TRUE(source && output);
        const std::vector<std::string> components{kOfxImageComponentRGBA, kOfxImageComponentRGB};
        EXPECT_EQ(source->props().getStrings(kOfxImageEffectPropSupportedComponents), components);
        EXPECT_EQ(output->props().getStrings(kOfxImageEffectPropSupportedComponents), components);
        EXPECT_EQ(source->props().getInt(kOfxImageEffectPropTemporalClipAccess), 0);
        EXPECT_EQ(source->props().getInt(kOfxImageEffectPropSupportsTiles), 0);
        EXPECT_EQ(source->props().getInt(kOfxImageClipPropIsMask), 0);
        EXPECT_EQ(output->props().getInt(kOfxImageEffectPropSupportsTiles), 0);
    }
    for (const char* clip : {"Source", "Output"})
        EXPECT_EQ(dump(filter->findClip(clip)->props()), dump(general->findClip(clip)->props())) << clip;
    const auto& a = filter->params().params();
    const auto& b = general->params().params();
    // The loop indexes b by the size of a, so a difference in length must stop the test here.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i]->name(), b[i]->name());
        EXPECT_EQ(dump(a[i]->props()), dump(b[i]->props())) << a[i]->name();
    }
}

// Compares one host parameter with its row of the expected table. Type, label, hint and parent are
// checked for each row; empty options or defaults and a zero digits or increment mean that the row
// makes no demand there.
void checkParam(const Param& param, const expected::Param& e) {
    SCOPED_TRACE(e.name);
    const ofxhost::PropertySet& p = param.props();
    EXPECT_EQ(ofxhost::ParamTypeName(param.kind()), e.type);
    EXPECT_EQ(p.getString(kOfxPropLabel), e.label);
    EXPECT_EQ(p.getString(kOfxParamPropHint), e.hint);
    EXPECT_EQ(p.getString(kOfxParamPropParent), e.parent);
    // Groups and push buttons carry no value, so the animation flag is not checked for them.
    const bool isValue = e.type != "OfxParamTypeGroup" && e.type != "OfxParamTypePushButton";
    if (e.type == "OfxParamTypeGroup") {
        // The last argument is what comes back when the property is missing. With -1, a property
        // that was never set fails the check instead of passing as 0.
        EXPECT_EQ(p.getInt(kOfxParamPropGroupOpen, 0, -1), 0);
    }
    if (isValue) {
        EXPECT_EQ(p.getInt(kOfxParamPropAnimates, 0, -1), e.animates ? 1 : 0);
    }
    if (e.type == "OfxParamTypeString") {
        EXPECT_EQ(p.getString(kOfxParamPropDefault, 0, "?"), "");
        EXPECT_EQ(p.getString(kOfxParamPropStringMode), kOfxParamStringIsSingleLine);
    }
    if (!e.options.empty()) {
        EXPECT_EQ(p.getStrings(kOfxParamPropChoiceOption), e.options);
    }
    const bool isInteger = e.type == "OfxParamTypeInteger" || e.type == "OfxParamTypeInteger2D" ||
                           e.type == "OfxParamTypeChoice";
    // The table keeps its numbers as doubles, while integer and choice parameters store ints.
    // Widening the ints lets one comparison serve both kinds.
    auto numbers = [&](const char* name) {
        if (!isInteger) return p.getDoubles(name);
        std::vector<double> out;
        for (int v : p.getInts(name)) out.push_back(v);
        return out;
    };
    if (!e.defaults.empty()) {
        EXPECT_EQ(numbers(kOfxParamPropDefault), e.defaults);
    }
    // A row holds one limit for all components, repeated here once per default. A 2D parameter
    // with two defaults and a minimum of 0 must report {0, 0}.
    const size_t n = e.defaults.size();
    if (e.hasRange) {
        EXPECT_EQ(numbers(kOfxParamPropMin), std::vector<double>(n, e.minimum));
        EXPECT_EQ(numbers(kOfxParamPropMax), std::vector<double>(n, e.maximum));
    }
    if (e.hasDisplay) {
        EXPECT_EQ(numbers(kOfxParamPropDisplayMin), std::vector<double>(n, e.displayMinimum));
        EXPECT_EQ(numbers(kOfxParamPropDisplayMax), std::vector<double>(n, e.displayMaximum));
    }
    if (e.digits) {
        EXPECT_EQ(p.getInt(kOfxParamPropDigits), e.digits);
    }
    if (e.increment) {
        EXPECT_EQ(p.getDouble(kOfxParamPropIncrement), e.increment);
    }
}

TEST_F(LensDistortionBundle, ParameterPage) {
    const std::vector<expected::Param> table = expected::params();
    // The number of rows is fixed too, so adding or removing a parameter means changing both the
    // table and this count.
    ASSERT_EQ(table.size(), 75u);
    const ofxhost::Effect* context = plugin().contextDescriptor(kOfxImageEffectContextFilter);
    ASSERT_NE(context, nullptr);
    std::vector<const Param*> params;
    const Param* page = nullptr;
    // The page is itself in the parameter list but has no row in the table. It is set aside so
    // that the remaining parameters line up with the table by position.
    for (const auto& p : context->params().params()) {
        if (p->kind() == ofxhost::ParamKind::Page)
            page = p.get();
        else
            params.push_back(p.get());
    }
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->name(), "Controls");
    // Must hold before the loop, which uses one index for both lists.
    ASSERT_EQ(params.size(), table.size());
    std::vector<std::string> names;
    for (size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(params[i]->name(), table[i].name) << "position " << i;
        checkParam(*params[i], table[i]);
        names.push_back(table[i].name);
    }
    // The page must list the same names in the same order as the parameters, with groups and
    // buttons included.
    EXPECT_EQ(page->props().getStrings(kOfxParamPropPageChild), names);
}

// Whether each coefficient group and its members are hidden, keyed by group.
void expectOnlyGroupShown(ofxhost::Instance& instance, const std::string& shown) {
    // Walks the expected table rather than the instance, so a parameter that the instance lacks is
    // reported by name.
    const std::vector<expected::Param> table = expected::params();
    for (const expected::Param& e : table) {
        // A group row stands for itself and any other row for its parent, so a group's header and
        // its members are held to the same visibility.
        const std::string& group = e.type == "OfxParamTypeGroup" ? e.name : e.parent;
        // Top-level rows and the geometry group do not depend on the lens model. Four of them are
        // checked below to be visible.
        if (group.empty() || group == "geometry") continue;
        const Param* param = instance.param(e.name);
        ASSERT_NE(param, nullptr) << e.name;
        EXPECT_EQ(param->props().getInt(kOfxParamPropSecret, 0, -1), group == shown ? 0 : 1) << e.name;
    }
    for (const char* fixed : {"sceneFile", "lensModel", "geometry", "zoomFactor"})
        EXPECT_EQ(instance.param(fixed)->props().getInt(kOfxParamPropSecret, 0, -1), 0) << fixed;
}

TEST_F(LensDistortionBundle, NewInstanceWithoutScene) {
    // Creation alone, with no edit made, must already leave the shot control disabled at 1 and
    // show only the group of the default lens model.
    for (const char* context : {kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral}) {
        SCOPED_TRACE(context);
        std::unique_ptr<ofxhost::Instance> instance = newInstance(context);
        ASSERT_TRUE(instance);
        const ofxhost::PropertySet& shot = instance->param("shot")->props();
        EXPECT_EQ(shot.getInt(kOfxParamPropEnabled, 0, -1), 0);
        EXPECT_EQ(shot.getInt(kOfxParamPropMin), 1);
        EXPECT_EQ(shot.getInt(kOfxParamPropMax), 1);
        EXPECT_EQ(instance->value("shot", 0).numbers, std::vector<double>{1});
        expectOnlyGroupShown(*instance, "radial4Coefficients");
    }
}

TEST_F(LensDistortionBundle, LensModelShowsItsGroup) {
    std::unique_ptr<ofxhost::Instance> instance = newInstance();
    ASSERT_TRUE(instance);
    std::string error;
    // Set before the models are stepped through, so that the check after the loop can tell whether
    // hiding a group resets its values.
    ASSERT_TRUE(instance->setValue("r4C2", ParamValue{{0.125}, ""}, &error)) << error;
    for (size_t m = 0; m < expected::kModelGroups.size(); ++m) {
        SCOPED_TRACE(expected::kModelLabels[m]);
        // m is the choice index and also the position in kModelGroups, so that table must keep the
        // order of the lensModel options. The groups are checked right after the edit, so they
        // must have switched by the time it returns.
        ASSERT_TRUE(instance->edit("lensModel", ParamValue{{double(m)}, ""}, 0, &error)) << error;
        expectOnlyGroupShown(*instance, expected::kModelGroups[m]);
    }
    EXPECT_EQ(instance->value("r4C2", 0).numbers, std::vector<double>{0.125});  // hidden values stay
    // Switching groups must leave no edit block recorded on the instance.
    EXPECT_TRUE(instance->editBlocks().empty());
}

// Fills an image with a repeatable pattern in which neighbouring samples differ, so a shifted row
// or swapped channels would show up in a comparison.
ofxhost::HostImage patterned(int width, int height, int channels, PixelDepth depth) {
    ofxhost::HostImage image;
    std::string error;
    EXPECT_TRUE(ofxhost::AllocateImage(width, height, channels, depth, &image, &error)) << error;
    if (depth == PixelDepth::Float) {
        // pixels is an array of bytes, so a float sample takes four of them, and memcpy writes it
        // without relying on alignment. The values run from -0.3 at i = 0 to about 1.36 at i = 96
        // and then repeat. Arbitrary bytes could form NaNs, which this avoids.
        for (size_t i = 0; i < image.pixels.size() / 4; ++i) {
            const float v = float(i % 97) * 0.0173f - 0.3f;  // includes negatives and values above 1
            std::memcpy(&image.pixels[i * 4], &v, 4);
        }
    } else {
        // The multiplier is odd, so the byte takes all 256 values before it repeats: 7, 138, 13
        // and so on. For 16-bit images this fills the two bytes of a sample separately.
        for (size_t i = 0; i < image.pixels.size(); ++i)
            image.pixels[i] = static_cast<unsigned char>(i * 131 + 7);
    }
    return image;
}

TEST_F(LensDistortionBundle, IdentitySetUpCopiesExactly) {
    // Each depth appears with 3 and 4 channels, once with positive and once with negative row
    // bytes. Padding varies as well, so code that assumes tightly packed rows running in one
    // direction fails on some row.
    const struct {
        PixelDepth depth;
        int channels;
        bool negativeRowBytes;
        int padding;
    } kCases[] = {
        {PixelDepth::Byte, 4, false, 0},  {PixelDepth::Byte, 3, true, 5},    {PixelDepth::Short, 4, true, 0},
        {PixelDepth::Short, 3, false, 6}, {PixelDepth::Float, 4, false, 16}, {PixelDepth::Float, 3, true, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << ofxhost::DepthName(c.depth) << " x" << c.channels);
        std::unique_ptr<ofxhost::Instance> instance = newInstance();
        ASSERT_TRUE(instance);
        // Width and height differ and are both odd, so mixing them up or rounding to an even size
        // would change the result.
        const ofxhost::HostImage source = patterned(37, 23, c.channels, c.depth);
        instance->connectSource(source, 1.0, 3, -2);
        ofxhost::RenderOptions options;
        // The layout only changes how rows lie in memory during the render. The returned image is
        // expected to match the source whatever the layout.
        options.layout.negativeRowBytes = c.negativeRowBytes;
        options.layout.rowPaddingBytes = c.padding;
        const ofxhost::RenderResult result = instance->render(options);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.output.depth, c.depth);
        EXPECT_EQ(result.output.channels, c.channels);
        EXPECT_EQ(result.output.width, source.width);
        EXPECT_EQ(result.output.height, source.height);
        // Equality is exact, also for floats below 0 and above 1, so a default set-up may neither
        // clamp nor resample. The default filter is Lanczos2, and even a rounding error in the
        // last bit would fail here.
        EXPECT_TRUE(result.output.pixels == source.pixels);
        // Each image that the plugin fetches must have been released by the end of the render.
        EXPECT_EQ(result.imagesNotReleased, 0);
    }
}

TEST_F(LensDistortionBundle, UnconnectedSourceClearsTheOutput) {
    std::unique_ptr<ofxhost::Instance> instance = newInstance();
    ASSERT_TRUE(instance);
    // A source is connected first and then taken away, so the instance has seen real pixels that
    // must not turn up in the output.
    instance->connectSource(patterned(8, 5, 4, PixelDepth::Byte));
    instance->setSourceConnected(false);
    const ofxhost::RenderResult result = instance->render(ofxhost::RenderOptions());
    // A host may refuse to render without a source. That says nothing about the plugin, so the
    // test is skipped rather than failed.
    if (!result.ok) GTEST_SKIP() << "host renders nothing without a source: " << result.error;
    // Clearing includes alpha, so all four channels must be 0. ASSERT stops at the first wrong
    // byte instead of reporting each one.
    for (unsigned char b : result.output.pixels) ASSERT_EQ(b, 0);
}

}  // namespace
