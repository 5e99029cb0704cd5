// The adapter through this program's support layer on the host's own objects.

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Plugins/OpenFX/Adapter/ImageCopy.h"
#include "Plugins/OpenFX/Adapter/ParamDescription.h"
#include "Plugins/OpenFX/Host/Effect.h"
#include "Plugins/OpenFX/Host/HostSuites.h"
#include "Plugins/OpenFX/Host/ImageBuffer.h"
#include "Plugins/OpenFX/Host/MessageLog.h"
#include "Plugins/OpenFX/Support/ImageEffect.h"
#include "Plugins/OpenFX/Support/Suites.h"

namespace {

using OfxAdapter::ParamKind;
using OfxAdapter::ParamSpec;

// The least that can be instantiated: an empty render satisfies the base class, and the inherited
// constructor attaches it to a host handle.
class Probe : public OFX::ImageEffect {
  public:
    using OFX::ImageEffect::ImageEffect;
    void render(const OFX::RenderArguments&) override {}
};

// The label differs from the name so that a mix-up of the two shows. Fields not set here keep the
// defaults of ParamSpec.
ParamSpec spec(ParamKind kind, const char* name, const char* parent = "") {
    ParamSpec s;
    s.kind = kind;
    s.name = name;
    s.label = std::string("L ") + name;
    s.parent = parent;
    return s;
}

// Plays both sides of the interface in one process: the plug-in side describes parameters through
// the support classes, and the tests read the resulting property sets straight from the host's
// objects.
class OfxAdapterTest : public testing::Test {
  protected:
    void SetUp() override {
        // The host record has to be in place before the suites are fetched through it. If fetching
        // fails, the fatal assertion keeps the test body from running.
        OFX::Private::setHost(ofxhost::HostRecord());
        ASSERT_TRUE(OFX::Private::fetchSuites());
    }

    // Describes specs into a fresh context descriptor.
    void describe(const std::vector<ParamSpec>& specs) {
        descriptor_ = std::make_unique<ofxhost::Effect>("", &log_);
        // The context descriptor is derived from the plain descriptor, so that one is created
        // first and kept as a member beside it.
        context_ = std::make_unique<ofxhost::Effect>(*descriptor_, ofxhost::EffectKind::ContextDescriptor,
                                                     kOfxImageEffectContextFilter, &log_);
        OFX::ImageEffectDescriptor desc(context_->handle());
        // The page must exist before the parameters are described, as they are entered on it as
        // its children.
        OFX::PageParamDescriptor* page = desc.definePageParam("Page");
        OfxAdapter::describeParams(desc, *page, specs);
    }

    // The result of find is used unchecked, so the name must be one that was described, or "Page".
    // The reference belongs to the current context and ends with it.
    const ofxhost::PropertySet& props(const char* name) { return context_->params().find(name)->props(); }

    // Declared first so that it is destroyed last; both effects are given its address.
    ofxhost::MessageLog log_;
    std::unique_ptr<ofxhost::Effect> descriptor_, context_;
};

TEST_F(OfxAdapterTest, DescribesEveryKind) {
    std::vector<ParamSpec> specs;
    ParamSpec orphan = spec(ParamKind::Double, "orphan", "later");  // its group comes after it
    orphan.minimum = -3;
    orphan.maximum = 5;
    orphan.digits = 3;
    orphan.animates = false;
    specs.push_back(orphan);
    ParamSpec flat = spec(ParamKind::Double, "flat");
    // Equal limits leave no range for a slider, so no display range may be derived from them.
    flat.minimum = flat.maximum = 2;
    specs.push_back(flat);
    ParamSpec group = spec(ParamKind::Group, "later");
    group.groupOpen = false;
    group.hint = "a group";
    specs.push_back(group);
    ParamSpec point = spec(ParamKind::Double2D, "point", "later");
    // Two-dimensional kinds take a default per component, but a single minimum, maximum and
    // display range that is applied to both.
    point.defaultValue = {0.5, -0.25};
    point.minimum = -1;
    point.maximum = 1;
    point.hasDisplayRange = true;
    point.displayMinimum = -0.5;
    point.displayMaximum = 0.75;
    point.increment = 0.01;
    specs.push_back(point);
    ParamSpec count = spec(ParamKind::Int, "count");
    count.defaultValue.x = 3.9;  // integers truncate
    // Limits are cut toward zero like the default, not rounded down: -2.7 becomes -2 and 10.2
    // becomes 10.
    count.minimum = -2.7;
    count.maximum = 10.2;
    specs.push_back(count);
    ParamSpec size = spec(ParamKind::Int2D, "size");
    size.defaultValue = {640, 480};
    size.maximum = 4096;
    size.hasDisplayRange = true;
    size.displayMaximum = 2048;
    specs.push_back(size);
    ParamSpec flag = spec(ParamKind::Boolean, "flag");
    // Any non-zero default has to arrive at the host as 1.
    flag.defaultValue.x = 2;
    specs.push_back(flag);
    ParamSpec pick = spec(ParamKind::Choice, "pick");
    // Each option pairs an internal name with the text shown to the user; the host must receive
    // only the text.
    pick.options = {{"firstName", "First"}, {"secondName", "Second"}};
    pick.defaultValue.x = 1;
    specs.push_back(pick);
    ParamSpec text = spec(ParamKind::String, "text");
    text.defaultString = "hello";
    text.stringType = OFX::eStringTypeFilePath;
    text.animates = false;
    specs.push_back(text);
    specs.push_back(spec(ParamKind::PushButton, "press", "later"));
    describe(specs);

    // A parent is set only if its group has already been described; otherwise the parameter stays
    // at the top level.
    EXPECT_EQ(props("orphan").getString(kOfxParamPropParent), "");
    // Without a display range of its own a parameter shows its full limits. Comparing whole
    // vectors also checks the number of components.
    EXPECT_EQ(props("orphan").getDoubles(kOfxParamPropDisplayMin), std::vector<double>{-3});
    EXPECT_EQ(props("orphan").getDoubles(kOfxParamPropDisplayMax), std::vector<double>{5});
    EXPECT_EQ(props("orphan").getInt(kOfxParamPropDigits), 3);
    EXPECT_EQ(props("orphan").getInt(kOfxParamPropAnimates), 0);
    EXPECT_EQ(props("orphan").getString(kOfxPropLabel), "L orphan");
    EXPECT_EQ(props("flat").getDouble(kOfxParamPropDisplayMin), -DBL_MAX);  // empty slider: none set
    EXPECT_EQ(props("flat").getInt(kOfxParamPropAnimates), 1);
    EXPECT_EQ(props("later").getInt(kOfxParamPropGroupOpen), 0);
    EXPECT_EQ(props("later").getString(kOfxParamPropHint), "a group");
    EXPECT_EQ(props("point").getString(kOfxParamPropParent), "later");
    EXPECT_EQ(props("point").getDoubles(kOfxParamPropDefault), (std::vector<double>{0.5, -0.25}));
    EXPECT_EQ(props("point").getDoubles(kOfxParamPropMin), (std::vector<double>{-1, -1}));
    EXPECT_EQ(props("point").getDoubles(kOfxParamPropDisplayMax), (std::vector<double>{0.75, 0.75}));
    EXPECT_EQ(props("point").getDouble(kOfxParamPropIncrement), 0.01);
    EXPECT_EQ(props("count").getInts(kOfxParamPropDefault), std::vector<int>{3});
    EXPECT_EQ(props("count").getInts(kOfxParamPropMin), std::vector<int>{-2});
    EXPECT_EQ(props("count").getInts(kOfxParamPropDisplayMax), std::vector<int>{10});
    EXPECT_EQ(props("size").getInts(kOfxParamPropDefault), (std::vector<int>{640, 480}));
    EXPECT_EQ(props("size").getInts(kOfxParamPropDisplayMax), (std::vector<int>{2048, 2048}));
    EXPECT_EQ(props("flag").getInt(kOfxParamPropDefault), 1);
    EXPECT_EQ(props("pick").getStrings(kOfxParamPropChoiceOption),
              (std::vector<std::string>{"First", "Second"}));
    EXPECT_EQ(props("pick").getInt(kOfxParamPropDefault), 1);
    EXPECT_EQ(props("text").getString(kOfxParamPropDefault), "hello");
    EXPECT_EQ(props("text").getString(kOfxParamPropStringMode), kOfxParamStringIsFilePath);
    EXPECT_EQ(props("text").getInt(kOfxParamPropAnimates), 0);
    EXPECT_EQ(props("press").getString(kOfxParamPropParent), "later");
    // The page lists everything in the order of the specs, including groups and the parameters
    // inside them.
    EXPECT_EQ(props("Page").getStrings(kOfxParamPropPageChild),
              (std::vector<std::string>{"orphan", "flat", "later", "point", "count", "size", "flag", "pick",
                                        "text", "press"}));
    for (const auto& p : context_->params().params())  // option names stay in the plug-in
        for (const std::string& name : p->props().names())
            for (const std::string& value : p->props().getStrings(name))
                EXPECT_EQ(value.find("Name"), std::string::npos) << p->name() << " " << name;
}

TEST_F(OfxAdapterTest, GroupSecretCoversNestedGroupsOnly) {
    // The tree is outer holding inner and a, inner holding b and d, other holding c, and e at the
    // top. So b and d are reached from outer only by way of inner.
    const std::vector<ParamSpec> specs = {
        spec(ParamKind::Group, "outer"),           spec(ParamKind::Group, "inner", "outer"),
        spec(ParamKind::Double, "a", "outer"),     spec(ParamKind::Int2D, "b", "inner"),
        spec(ParamKind::Group, "other"),           spec(ParamKind::Double, "c", "other"),
        spec(ParamKind::PushButton, "d", "inner"), spec(ParamKind::Double, "e"),
    };
    describe(specs);
    // Secrecy is changed on an instance made from the context, not on the description, and is read
    // back from that same instance.
    ofxhost::Effect instance(*context_, ofxhost::EffectKind::Instance, kOfxImageEffectContextFilter, &log_);
    Probe effect(instance.handle());
    auto secret = [&instance](const char* name) {
        return instance.params().find(name)->props().getInt(kOfxParamPropSecret, 0, -1);
    };
    const char* const kHidden[] = {"outer", "inner", "a", "b", "d"};
    const char* const kUntouched[] = {"other", "c", "e"};

    OfxAdapter::setGroupSecret(effect, specs, "outer", true);
    // The group itself is hidden along with everything below it.
    for (const char* name : kHidden) EXPECT_EQ(secret(name), 1) << name;
    for (const char* name : kUntouched) EXPECT_EQ(secret(name), 0) << name;
    // Hiding a second group before showing the first proves that showing outer leaves other and c
    // hidden.
    OfxAdapter::setGroupSecret(effect, specs, "other", true);
    OfxAdapter::setGroupSecret(effect, specs, "outer", false);
    for (const char* name : kHidden) EXPECT_EQ(secret(name), 0) << name;
    EXPECT_EQ(secret("other"), 1);
    EXPECT_EQ(secret("c"), 1);
    EXPECT_EQ(secret("e"), 0);
    // Neither an unknown name nor a parameter that is not a group may hide anything: e has to stay
    // visible.
    OfxAdapter::setGroupSecret(effect, specs, "nowhere", true);
    OfxAdapter::setGroupSecret(effect, specs, "e", true);  // not a group
    EXPECT_EQ(secret("e"), 0);
}

// A host image over bounds with every byte set to fill.
struct TestImage {
    TestImage(const OfxRectI& bounds, ofxhost::PixelDepth depth, int channels, bool negativeRowBytes,
              unsigned char fill)
        : buffer(bounds, depth, channels, ofxhost::ImageLayout{negativeRowBytes, 8}) {
        // Goes row by row through row(), so the fill works for either row direction and leaves
        // padding between rows alone.
        for (int y = bounds.y1; y < bounds.y2; ++y)
            std::memset(buffer.row(y), fill, size_t(bounds.x2 - bounds.x1) * buffer.pixelBytes());
        // The properties describe the buffer and the image wraps the properties, so they are set
        // up in this order.
        ofxhost::DefineImageProps(props, buffer, bounds, 1.0, 1.0, kOfxImageOpaque, "test");
        image = std::make_unique<OFX::Image>(props.handle());
    }
    // Takes image coordinates, not offsets: with bounds starting at x = 2, at(2, y) is the first
    // pixel of its row. The last argument picks a byte within the pixel. Nothing is range-checked.
    unsigned char at(int x, int y, int byte = 0) {
        return buffer.row(y)[(x - buffer.bounds().x1) * buffer.pixelBytes() + byte];
    }

    // The order of these members matters: the image is destroyed before the properties it wraps,
    // and those before the buffer they describe.
    ofxhost::ImageBuffer buffer;
    ofxhost::PropertySet props;
    std::unique_ptr<OFX::Image> image;
};

TEST_F(OfxAdapterTest, CopyClearsWhatTheSourceDoesNotCover) {
    for (bool negative : {false, true}) {
        SCOPED_TRACE(negative ? "negative row bytes" : "positive row bytes");
        // Source and destination always run in opposite row directions, so copying memory as one
        // block would turn the picture upside down.
        TestImage src({2, 1, 6, 4}, ofxhost::PixelDepth::Short, 3, !negative, 0x11);
        TestImage dst({0, 0, 8, 6}, ofxhost::PixelDepth::Short, 3, negative, 0xab);
        // The window reaches past dst on the right and the top.
        EXPECT_TRUE(OfxAdapter::copyImage(src.image.get(), *dst.image, {1, 1, 12, 9}));
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x) {
                // The window's far edges need no test, since the loops end at the destination's
                // bounds first.
                const bool inWindow = x >= 1 && y >= 1;
                const bool inSource = x >= 2 && x < 6 && y >= 1 && y < 4;
                // Three outcomes: (0, 3) is outside the window and keeps 0xab, (1, 1) is in the
                // window but not in the source and becomes 0, and (2, 1) is copied as 0x11.
                const unsigned char want = !inWindow ? 0xab : inSource ? 0x11 : 0;
                // Three 16-bit channels make 6 bytes, so byte 5 is the last one and shows that
                // whole pixels are handled.
                ASSERT_EQ(dst.at(x, y, 5), want) << x << "," << y;
            }
    }
}

TEST_F(OfxAdapterTest, CopyOfOtherFormatsOrNoSourceClears) {
    TestImage dst({0, 0, 4, 4}, ofxhost::PixelDepth::Byte, 4, false, 0xab);
    TestImage other({0, 0, 4, 4}, ofxhost::PixelDepth::Float, 4, false, 0x11);
    // A different depth makes the copy return false, yet the window is still cleared. It covers
    // columns 0 and 1, so column 2 must keep its fill.
    EXPECT_FALSE(OfxAdapter::copyImage(other.image.get(), *dst.image, {0, 0, 2, 4}));
    EXPECT_EQ(dst.at(1, 3), 0);
    EXPECT_EQ(dst.at(2, 3), 0xab);
    TestImage rgb({0, 0, 4, 4}, ofxhost::PixelDepth::Byte, 3, false, 0x11);
    EXPECT_FALSE(OfxAdapter::copyImage(rgb.image.get(), *dst.image, {2, 0, 3, 4}));
    // Byte 3 is the fourth channel, which the three-channel source lacks; it has to be cleared as
    // well.
    EXPECT_EQ(dst.at(2, 0, 3), 0);
    // Having no source counts as success, with the window cleared to 0. Pixel (3, 2) lies just
    // below this window and in none of the earlier ones.
    EXPECT_TRUE(OfxAdapter::copyImage(nullptr, *dst.image, {3, 3, 4, 4}));
    EXPECT_EQ(dst.at(3, 3), 0);
    EXPECT_EQ(dst.at(3, 2), 0xab);

    // A depth the layer does not know: nothing is written.
    TestImage odd({0, 0, 4, 4}, ofxhost::PixelDepth::Byte, 4, false, 0x22);
    odd.props.setString(kOfxImageEffectPropPixelDepth, 0, "OfxBitDepthOdd");
    TestImage oddSrc({0, 0, 4, 4}, ofxhost::PixelDepth::Byte, 4, false, 0x33);
    // Both images get the same unknown depth, so the formats agree and the refusal comes from the
    // depth itself.
    oddSrc.props.setString(kOfxImageEffectPropPixelDepth, 0, "OfxBitDepthOdd");
    // New image objects are made here because the ones inside the test images were created before
    // the property was changed.
    OFX::Image oddImage(odd.props.handle()), oddSource(oddSrc.props.handle());
    EXPECT_FALSE(OfxAdapter::copyImage(&oddSource, oddImage, {0, 0, 4, 4}));
    EXPECT_EQ(odd.at(0, 0), 0x22);

    TestImage cleared({0, 0, 4, 4}, ofxhost::PixelDepth::Float, 3, true, 0xab);
    // The window sticks out on the left and at the top and must be clipped to columns 0 and 1 of
    // rows 2 and 3. Byte 11 is the last of a pixel with three floats.
    OfxAdapter::clearImage(*cleared.image, {-5, 2, 2, 40});
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(cleared.at(x, y, 11), x < 2 && y >= 2 ? 0 : 0xab) << x << "," << y;
}

}  // namespace
