// Renders of the built bundle through the host: every model, workflow and filter on every pixel format,
// identity, regions, threads, proxies, and the lens-map cache of one instance.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Plugins/OpenFX/Host/Bundle.h"
#include "Plugins/OpenFX/Host/HostSuites.h"
#include "Plugins/OpenFX/Host/Instance.h"
#include "Plugins/OpenFX/Host/ThreadPool.h"
#include "Plugins/OpenFX/Qv/LensDistortionEffect.h"
#include "Plugins/OpenFX/Support/Suites.h"
#include "libquorvista/ImageWarp.h"

namespace {

using namespace QuorvistaLib;
using ofxhost::HostImage;
using ofxhost::ParamValue;
using ofxhost::PixelDepth;

// The order matches DepthIndex, so kDepths[DepthIndex(d)] gives d back. The format matrix below
// picks entries by a computed index, so reordering them changes which combinations are rendered.
const PixelDepth kDepths[] = {PixelDepth::Byte, PixelDepth::Short, PixelDepth::Float};

// Gives the depth number that View stores in an ImageView: 0 for Byte, 1 for Short, 2 for anything
// else.
int DepthIndex(PixelDepth d) { return d == PixelDepth::Byte ? 0 : d == PixelDepth::Short ? 1 : 2; }

// A smooth pattern with detail, alpha differing from the colours.
HostImage Pattern(int w, int h, PixelDepth depth, int channels) {
    // Values stay between 0.1 and 0.9, since the sine and cosine product is scaled by 0.4 around
    // 0.5. No sample is black, so zeros in a render can be told from picture content. The channel
    // number enters both phases, so swapped channels show up as well.
    HostImage image;
    std::string error;
    // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
    // returns a value.
    EXPECT_TRUE(ofxhost::AllocateImage(w, h, channels, depth, &image, &error)) << error;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c)
                ofxhost::WriteChannel(image.row(y) + (x * channels + c) * ofxhost::BytesPerChannel(depth), depth,
                                      float(0.5 + 0.4 * std::sin(0.45 * x + 1.1 * c) * std::cos(0.3 * y - 0.7 * c)));
    return image;
}

// Channels are interleaved, so the byte offset in a row is (x * channels + c) times the sample
// size. For x = 3, c = 2 in a four-channel float image that is (12 + 2) * 4 = 56. Nothing is
// range-checked here, so callers keep x, y and c inside the image.
float Channel(const HostImage& image, int x, int y, int c) {
    return ofxhost::ReadChannel(image.row(y) + (x * image.channels + c) * ofxhost::BytesPerChannel(image.depth),
                                image.depth);
}

// The warp's view of a top-row-first host image.
ImageView View(HostImage& image) {
    ImageView v;
    // The view borrows the pixels of the image. The image has to stay alive, with its pixel buffer
    // unresized, for as long as the view is used.
    v.data = image.pixels.data();
    v.width = image.width;
    v.height = image.height;
    v.rowBytes = int64_t(image.rowBytes());
    v.depth = DepthIndex(image.depth);
    v.layout = image.channels == 4 ? 1 : 0;
    // Integer depths end at their largest code value. For float the limit is the largest finite
    // float, which leaves colours above 1 unclipped, while alpha still ends at 1 on the next line.
    v.maxValue = v.depth == 0 ? 255.0f : v.depth == 1 ? 65535.0f : 3.4028235e38f;
    v.alphaMax = v.depth == 2 ? 1.0f : v.maxValue;
    return v;
}

// A noticeable distortion of each model, by its parameter names and lens coefficients.
struct ModelLens {
    const char* name;
    // Has to address the same coefficient as name. setLens writes value to both places, and a
    // mismatched pair would make the reference warp use a different lens from the host's.
    LensParam param;
    double value;
};
// The outer index is the model number. Coefficient numbers mean something only together with their
// model: 5 is r4C2 for models 2 and 3 but fishC2 for models 8 to 11. A model without a row would
// get an empty list, and setLens would then move nothing but its centre.
const std::vector<ModelLens> kModelLenses[kLensModelCount] = {
    {{"classicQuadratic", 0, -0.05}},
    {{"modC2", 0, -0.05}},
    {{"r4C2", 5, -0.05}, {"r4U2", 6, 0.01}},
    {{"r4C2", 5, -0.05}, {"r4U2", 6, 0.01}},
    {{"a6mC02", 15, -0.04}},
    {{"a6mC02", 15, -0.04}},
    {{"a6CX02", 24, -0.04}, {"a6CY02", 33, -0.03}},
    {{"a6CX02", 24, -0.04}, {"a6CY02", 33, -0.03}},
    {{"fishC2", 5, 0.02}},
    {{"fishC2", 5, 0.02}},
    {{"fishC2", 5, 0.02}},
    {{"fishC2", 5, 0.02}},
};

// Holds one loaded bundle for the whole suite, while the tests create their own instances from it.
// setLens and setSizes write the same numbers to an instance and to a library record, which lets
// Expected compute the reference picture without reading anything back from the host.
class LensDistortionRender : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        std::string error;
        // The static pointer owns the bundle from here on, until TearDownTestSuite deletes it.
        // Instances are locals of the tests, so they are gone before the bundle is.
        bundle_ = ofxhost::Bundle::Load(QV_BUNDLE_PATH, &error).release();
        ASSERT_NE(bundle_, nullptr) << error;
    }
    static void TearDownTestSuite() {
        delete bundle_;
        bundle_ = nullptr;
    }
    // The pool is shared by the whole process, and the thread test resizes it to 1 and then 8.
    // Resetting it after every test keeps that choice from leaking into the next one.
    void TearDown() override { ofxhost::ThreadPool::Global().resize(std::thread::hardware_concurrency()); }

    // Instances come from the first plugin of the bundle, in the filter context. Tests that loop
    // over cases take a new one per case, so parameters of one case can't affect the next.
    std::unique_ptr<ofxhost::Instance> newInstance() {
        std::string error;
        auto instance = bundle_->plugins().at(0)->createInstance(kOfxImageEffectContextFilter, &error);
        EXPECT_TRUE(instance) << error;
        return instance;
    }

    // Takes a list so that one helper serves scalars, pairs and choices; a choice is passed as its
    // index. A failed ASSERT leaves this helper only, and the calling test carries on.
    static void set(ofxhost::Instance& i, const std::string& name, std::vector<double> numbers) {
        std::string error;
        ASSERT_TRUE(i.setValue(name, ParamValue{std::move(numbers), ""}, &error)) << name << ": " << error;
    }

    // The lens of a model in the instance's parameters and as a lens record.
    static LensDistortion setLens(ofxhost::Instance& i, int model, double centreX = 0.02, double centreY = -0.01) {
        set(i, "lensModel", {double(model)});
        // From here on, each number given to the instance is also given to this record. Leaving
        // either side out would make the host and the reference use different lenses.
        LensDistortion lens(static_cast<LensModel>(model));
        for (const ModelLens& c : kModelLenses[model]) {
            set(i, c.name, {c.value});
            lens.setCoefficient(c.param, c.value);
        }
        set(i, "lensCentre", {centreX, centreY});
        // The centre is measured in half-widths and half-heights. On a 36 x 24 plate the default
        // 0.02 is 0.02 * 18 = 0.36 pixels and -0.01 is -0.01 * 12 = -0.12 pixels, so sampling
        // positions fall between pixels.
        lens.setCoefficient(kLensParamCentreX, centreX);
        lens.setCoefficient(kLensParamCentreY, centreY);
        return lens;
    }

    static LensGeometry setSizes(ofxhost::Instance& i, PixelSize distorted, PixelSize undistorted) {
        set(i, "distortedSize", {double(distorted.width), double(distorted.height)});
        set(i, "undistortedSize", {double(undistorted.width), double(undistorted.height)});
        // Zoom, padding and pixel aspect keep the record's own defaults. Comparing with a render
        // therefore relies on the instance's untouched parameters meaning the same thing.
        LensGeometry g;
        g.distortedSize = distorted;
        g.undistortedSize = undistorted;
        return g;
    }

    // A failed render is recorded as a test failure but the result is still returned, so callers
    // that index into the output assert its size or state first.
    static ofxhost::RenderResult render(ofxhost::Instance& i, double scale = 1, double time = 0) {
        ofxhost::RenderOptions options;
        options.renderScale = scale;
        options.time = time;
        ofxhost::RenderResult r = i.render(options);
        EXPECT_TRUE(r.ok) << r.error;
        return r;
    }

    static ofxhost::Bundle* bundle_;
};

ofxhost::Bundle* LensDistortionRender::bundle_ = nullptr;

// The warp of the lens library on the same images, for comparison with what the host got back.
HostImage Expected(HostImage source, const LensDistortion& lens, const LensGeometry& g, LensWorkflow w,
                   LensFilter filter, int width, int height) {
    // The source is taken by value because View needs a mutable image. The caller's picture can
    // stay const.
    HostImage out;
    std::string error;
    EXPECT_TRUE(ofxhost::AllocateImage(width, height, source.channels, source.depth, &out, &error));
    // The map is built from lens, geometry and workflow alone; the filter comes in at the warp.
    // The cache test at the end of the file depends on the same split.
    const LensMap map(std::make_unique<LensMapImpl>(lens, g, w));
    // The rectangle spans the whole output, so the reference is made in a single call whatever way
    // the host divides its render.
    EXPECT_TRUE(warp(map, filter, View(source), View(out), {0, 0, width, height}));
    return out;
}

TEST_F(LensDistortionRender, EveryModelWorkflowFilterAndFormatRendersTheLibraryWarp) {
    // The plate is the distorted size and the larger one the undistorted size. Their difference
    // makes a swapped direction visible in the output dimensions.
    const PixelSize plate{36, 24}, larger{40, 26};
    struct Case {
        int model, workflow, filter;
        PixelDepth depth;
        int channels;
    };
    // The index sums spread formats and filters without a full product. For model 3 in workflow 2
    // the filter is (3 + 2) % 5 = 0, the depth is kDepths[(3 + 4) % 3], which is Short, and the
    // channel count is 3 + 5 % 2 = 4. Over its five workflows a model meets all five filters, all
    // three depths and both channel counts. The second group adds 5 * 3 * 2 = 30 cases.
    std::vector<Case> cases;
    // Every model in every workflow, the format and filter turning with them...
    for (int m = 0; m < kLensModelCount; ++m)
        for (int w = 0; w < 5; ++w) cases.push_back({m, w, (m + w) % 5, kDepths[(m + 2 * w) % 3], 3 + (m + w) % 2});
    // ...and every filter on every format for the default model.
    for (int f = 0; f < 5; ++f)
        for (PixelDepth d : kDepths)
            for (int channels : {3, 4}) cases.push_back({3, f % 2, f, d, channels});

    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "model " << c.model << " workflow " << c.workflow << " filter "
                                        << c.filter << " depth " << DepthIndex(c.depth) << " channels " << c.channels);
        auto instance = newInstance();
        const LensDistortion lens = setLens(*instance, c.model);
        // Workflows 1 and 4 put distortion back: they read the larger picture and write the plate.
        // The others go the opposite way, so workflow 0 turns 36 x 24 into 40 x 26. Source and
        // expected output sizes both follow from this flag.
        const bool apply = c.workflow == 1 || c.workflow == 4;
        const LensGeometry g = setSizes(*instance, plate, larger);
        set(*instance, "workflow", {double(c.workflow)});
        set(*instance, "filter", {double(c.filter)});
        const HostImage source = Pattern(apply ? larger.width : plate.width, apply ? larger.height : plate.height,
                                         c.depth, c.channels);
        instance->connectSource(source);
        const ofxhost::RenderResult r = render(*instance);
        ASSERT_TRUE(r.ok);
        EXPECT_FALSE(r.identity);
        const PixelSize out = apply ? plate : larger;
        // The dimensions are asserted before the pixels are compared, so a wrong size is reported
        // as such and not as a mere pixel mismatch.
        ASSERT_EQ(r.output.width, out.width);
        ASSERT_EQ(r.output.height, out.height);
        const HostImage expected = Expected(source, lens, g, static_cast<LensWorkflow>(c.workflow),
                                            static_cast<LensFilter>(c.filter), out.width, out.height);
        // Compares the raw bytes, so even float output has to match to the last bit. Comparing
        // inside EXPECT_TRUE keeps a failure from printing both buffers.
        EXPECT_TRUE(r.output.pixels == expected.pixels);
        // Two black pictures would also be equal, so more than a quarter of the bytes must be
        // nonzero. A 40 x 26 Byte picture with four channels has 4160 bytes and needs more than
        // 1040.
        size_t lit = 0;
        for (unsigned char b : r.output.pixels) lit += b != 0;
        EXPECT_GT(lit, r.output.pixels.size() / 4);
    }
}

TEST_F(LensDistortionRender, IdentityCopiesExactlyAndNothingElseIsIdentity) {
    const HostImage source = Pattern(20, 14, PixelDepth::Short, 4);
    // Zoom counts in workflow 2 only, which is why 1.1 leaves workflow 0 an identity. A padded
    // size of {0, 0} means no padding, and {20, 14} equals the source and so keeps the scale. {30,
    // 20} changes the scale and rules the shortcut out.
    const struct {
        const char* name;
        int model, workflow;
        double zoom;
        std::vector<double> padded;
        bool identity;
    } kCases[] = {
        {"classic at rest", 0, 0, 1, {0, 0}, true},
        {"default model at rest", 3, 3, 1, {0, 0}, true},
        {"zoom outside Undistorted 1", 0, 0, 1.1, {0, 0}, true},
        {"Undistorted 1 zoomed", 0, 2, 1.1, {0, 0}, false},
        {"Undistorted 1 padded", 0, 2, 1, {30, 20}, false},
        {"Undistorted 1 padded as distorted", 0, 2, 1, {20, 14}, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        auto instance = newInstance();
        set(*instance, "lensModel", {double(c.model)});
        set(*instance, "workflow", {double(c.workflow)});
        set(*instance, "zoomFactor", {c.zoom});
        set(*instance, "paddedSize", c.padded);
        instance->connectSource(source);
        std::string clip;
        double time = 5;
        // Asks the plugin directly, before any render. The render below then has to reach the same
        // answer through the host.
        EXPECT_EQ(instance->isIdentity(5, 1, &clip, &time), c.identity);
        const ofxhost::RenderResult r = render(*instance);
        EXPECT_EQ(r.identity, c.identity);
        // Works in both directions: an identity must return the source bytes unchanged, and a case
        // that isn't one must really alter the picture.
        EXPECT_EQ(r.output.pixels == source.pixels, c.identity);
        if (c.identity) {
            EXPECT_EQ(clip, "Source");
            EXPECT_EQ(time, 5);
        }
    }
}

// A coefficient leaving zero must not make the picture jump: the zoom belongs to "Undistorted 1" only, and
// there the identity shortcut also needs the padded size to keep the scale.
TEST_F(LensDistortionRender, AnInfinitesimalCoefficientChangesThePictureInfinitesimally) {
    const HostImage source = Pattern(24, 16, PixelDepth::Float, 4);
    // The rows outside workflow 2 carry a zoom of 1.5 that must have no effect. Were it applied as
    // soon as the coefficient left zero, the second render would differ plainly from the first.
    const struct {
        const char* name;
        int workflow;
        double zoom;
        std::vector<double> padded;
    } kCases[] = {
        {"Undistorted 2 with a zoom", 0, 1.5, {0, 0}},
        {"Zero-pass with a zoom", 3, 1.5, {0, 0}},
        {"Redistorted 2 with a zoom", 1, 1.5, {0, 0}},
        {"Undistorted 1 padded", 2, 1, {32, 20}},
        {"Undistorted 1 zoomed", 2, 1.25, {0, 0}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        auto instance = newInstance();
        set(*instance, "lensModel", {0});
        set(*instance, "filter", {0});
        set(*instance, "workflow", {double(c.workflow)});
        set(*instance, "zoomFactor", {c.zoom});
        set(*instance, "paddedSize", c.padded);
        instance->connectSource(source);
        const ofxhost::RenderResult atRest = render(*instance);
        set(*instance, "classicQuadratic", {1e-9});
        const ofxhost::RenderResult moved = render(*instance);
        // The tiny coefficient has to be enough to turn the shortcut off. Otherwise the equality
        // below could merely compare two copies of the source.
        EXPECT_FALSE(moved.identity);
        EXPECT_TRUE(moved.output.pixels == atRest.output.pixels);
    }
}

TEST_F(LensDistortionRender, LensCentreAloneShiftsThePicture) {
    const int w = 24, h = 16;
    const HostImage source = Pattern(w, h, PixelDepth::Byte, 4);
    // No coefficient is set, so the centre is the one thing that keeps the render from being an
    // identity.
    for (int model : {0, 3, 6}) {
        SCOPED_TRACE(model);
        auto instance = newInstance();
        set(*instance, "lensModel", {double(model)});
        set(*instance, "filter", {0});
        // Three pixels right and two down, in half-widths and half-heights of the plate.
        set(*instance, "lensCentre", {2.0 * 3 / w, 2.0 * 2 / h});
        instance->connectSource(source);
        const ofxhost::RenderResult r = render(*instance);
        ASSERT_FALSE(r.identity);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 4; ++c) {
                    // Output pixel (x, y) reads source pixel (x + 3, y + 2). The offset in x is 2
                    // * 3 / 24 = 0.25 of a half-width of 12, which is 3 pixels; in y it is 0.25 of
                    // 8, which is 2. Column 21 would read column 24, outside the source, and must
                    // be zero in all four channels, alpha included.
                    const bool inside = x + 3 < w && y + 2 < h;
                    ASSERT_EQ(Channel(r.output, x, y, c), inside ? Channel(source, x + 3, y + 2, c) : 0.0f)
                        << x << "," << y;
                }
    }
}

TEST_F(LensDistortionRender, FlatFieldStaysFlatForEveryFilter) {
    HostImage flat;
    std::string error;
    ASSERT_TRUE(ofxhost::AllocateImage(30, 20, 4, PixelDepth::Float, &flat, &error));
    for (size_t i = 0; i < flat.pixels.size() / 4; ++i) {
        // 0.625 is exact in binary, so any deviation comes from the filtering. The pixels are
        // stored as bytes, hence the memcpy of the float.
        const float v = 0.625f;
        std::memcpy(&flat.pixels[i * 4], &v, 4);
    }
    for (int f = 0; f < 5; ++f) {
        SCOPED_TRACE(f);
        auto instance = newInstance();
        // The distortion and the off-centre lens put samples at fractional positions. A filter
        // whose weights don't add up to one would change the flat value there.
        setLens(*instance, 3);
        set(*instance, "filter", {double(f)});
        instance->connectSource(flat);
        const ofxhost::RenderResult r = render(*instance);
        // Away from the edges, where every tap of every filter lies inside the source.
        for (int y = 4; y < r.output.height - 4; ++y)
            for (int x = 4; x < r.output.width - 4; ++x) ASSERT_NEAR(Channel(r.output, x, y, 0), 0.625f, 1e-5) << x << "," << y;
    }
}

TEST_F(LensDistortionRender, DisconnectedSourceClearsAndDeclines) {
    auto instance = newInstance();
    setLens(*instance, 3);
    // The undistorted width of 24 differs from the source's 20, so the region checked below shows
    // whether the plugin declined or answered with its own plate.
    setSizes(*instance, {20, 12}, {24, 14});
    instance->connectSource(Pattern(20, 12, PixelDepth::Byte, 4));
    // Connecting first and then disconnecting leaves the host with a source format to fall back
    // on.
    instance->setSourceConnected(false);
    std::string clip, error;
    double time = 0;
    EXPECT_FALSE(instance->isIdentity(0, 1, &clip, &time));
    OfxRectD rod;
    ASSERT_TRUE(instance->regionOfDefinition(0, 1, &rod, &error)) << error;
    EXPECT_EQ(rod.x2 - rod.x1, 20);  // the host's default: the source format
    const ofxhost::RenderResult r = render(*instance);
    for (unsigned char b : r.output.pixels) ASSERT_EQ(b, 0);
}

TEST_F(LensDistortionRender, RegionOfDefinitionFollowsThePlateFromTheSourceCorner) {
    // Width and height are in the host's coordinates, where x is scaled by the pixel aspect: 26
    // pixels at aspect 2 are 52 units, and y is unscaled. The row that declines leaves them at 0,
    // since its check uses the source width instead.
    const struct {
        const char* name;
        int workflow;
        PixelSize distorted, undistorted;
        bool declines;
        double width, height;
    } kCases[] = {
        {"undistort into a larger plate", 0, {20, 12}, {26, 16}, false, 26 * 2.0, 16},
        {"redistort onto the distorted plate", 1, {20, 12}, {26, 16}, false, 20 * 2.0, 12},
        {"zero-pass redistort", 4, {20, 12}, {26, 16}, false, 20 * 2.0, 12},
        {"equal sizes", 0, {20, 12}, {20, 12}, true, 0, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        auto instance = newInstance();
        set(*instance, "workflow", {double(c.workflow)});
        setSizes(*instance, c.distorted, c.undistorted);
        instance->connectSource(Pattern(20, 12, PixelDepth::Float, 3), 2.0, 7, -3);
        std::string error;
        OfxRectD rod;
        // Succeeds when the plugin declines too, because the host then supplies its default
        // region.
        ASSERT_TRUE(instance->regionOfDefinition(0, 1, &rod, &error)) << error;
        EXPECT_EQ(rod.x1, 14);  // pixel 7 at pixel aspect 2
        EXPECT_EQ(rod.y1, -3);
        if (c.declines) {
            // The default is the source's own extent: 20 pixels at aspect 2.
            EXPECT_EQ(rod.x2 - rod.x1, 40);
        } else {
            EXPECT_EQ(rod.x2 - rod.x1, c.width);
            EXPECT_EQ(rod.y2 - rod.y1, c.height);
        }
        const ofxhost::RenderResult r = render(*instance);
        // The render asks for the full source whatever the output size is: x from 14 to 14 + 20 *
        // 2 = 54, and y up to -3 + 12 = 9.
        EXPECT_EQ(r.sourceRegionOfInterest.x1, 14);
        EXPECT_EQ(r.sourceRegionOfInterest.x2, 54);
        EXPECT_EQ(r.sourceRegionOfInterest.y2, 9);
    }
}

TEST_F(LensDistortionRender, ApplyAfterRemoveGivesBackThePlate) {
    const PixelSize plate{48, 32}, larger{54, 36};
    const HostImage source = Pattern(plate.width, plate.height, PixelDepth::Float, 4);
    auto remove = newInstance();
    // Both instances get the same model, coefficients and sizes. The second one differs only in
    // its workflow and in its source, which is the first one's output.
    setLens(*remove, 3);
    setSizes(*remove, plate, larger);
    set(*remove, "filter", {3});
    remove->connectSource(source);
    const ofxhost::RenderResult undistorted = render(*remove);
    ASSERT_EQ(undistorted.output.width, larger.width);

    auto apply = newInstance();
    setLens(*apply, 3);
    setSizes(*apply, plate, larger);
    set(*apply, "workflow", {1});
    set(*apply, "filter", {3});
    apply->connectSource(undistorted.output);
    const ofxhost::RenderResult back = render(*apply);
    ASSERT_EQ(back.output.width, plate.width);
    // The picture is resampled twice, so it comes back close but not exact. The four-pixel border
    // is left out because filters there can reach beyond the source.
    for (int y = 4; y < plate.height - 4; ++y)
        for (int x = 4; x < plate.width - 4; ++x)
            for (int c = 0; c < 4; ++c)
                ASSERT_NEAR(Channel(back.output, x, y, c), Channel(source, x, y, c), 0.03) << x << "," << y;
}

TEST_F(LensDistortionRender, OneAndEightThreadsAndRowLayoutsGiveTheSamePixels) {
    // The sizes are deliberately uneven: 67 output rows don't divide equally among eight threads.
    const HostImage source = Pattern(40, 61, PixelDepth::Short, 3);
    auto instance = newInstance();
    setLens(*instance, 7);
    setSizes(*instance, {40, 61}, {44, 67});
    set(*instance, "filter", {4});
    instance->connectSource(source);
    ofxhost::ThreadPool::Global().resize(1);
    const ofxhost::RenderResult one = render(*instance);
    ofxhost::ThreadPool::Global().resize(8);
    const ofxhost::RenderResult eight = render(*instance);
    EXPECT_TRUE(one.output.pixels == eight.output.pixels);
    ofxhost::RenderOptions options;
    // Covers rows stored in reverse order and with a gap after each. A row of 44 pixels takes 44 *
    // 3 * 2 = 264 bytes, and 276 with the padding. The result must still match the tightly packed
    // render.
    options.layout.negativeRowBytes = true;
    options.layout.rowPaddingBytes = 12;
    const ofxhost::RenderResult padded = instance->render(options);
    ASSERT_TRUE(padded.ok) << padded.error;
    EXPECT_TRUE(one.output.pixels == padded.output.pixels);
}

// A ramp shows where each output pixel sampled: bilinear reproduces a linear function exactly.
TEST_F(LensDistortionRender, ProxyRenderSamplesTheFullResolutionPositionsScaled) {
    const int w = 64, h = 40;
    HostImage ramp;
    std::string error;
    ASSERT_TRUE(ofxhost::AllocateImage(w, h, 4, PixelDepth::Float, &ramp, &error));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Channel 0 holds the column and channel 1 the row, so a rendered value reads directly
            // as the source position that was sampled.
            const float v[4] = {float(x), float(y), 1, 1};
            std::memcpy(ramp.row(y) + x * 16, v, 16);
        }
    auto instance = newInstance();
    setLens(*instance, 3);
    set(*instance, "filter", {1});
    instance->connectSource(ramp);
    const ofxhost::RenderResult full = render(*instance, 1);
    const ofxhost::RenderResult proxy = render(*instance, 0.5);
    ASSERT_EQ(proxy.output.width, w / 2);
    ASSERT_EQ(proxy.output.height, h / 2);
    // The host's proxy source holds full-resolution pixel 2X + 1 counted from the left and from the bottom,
    // that is column 2X + 1 and row 2Y counted from the top: a proxy position (s, t) reads (2s + 1, 2t).
    // Proxy pixel (X, Y) covers full-resolution pixels 2X, 2X + 1 and rows 2Y, 2Y + 1, whose positions
    // average 2s + 0.5 and 2t + 0.5.
    int checked = 0;
    for (int y = 2; y < h / 2 - 2; ++y)
        for (int x = 2; x < w / 2 - 2; ++x)
            for (int c = 0; c < 2; ++c) {
                // Averages the 2 x 2 block of full-resolution pixels that one proxy pixel covers.
                const float fullAt = 0.25f * (Channel(full.output, 2 * x, 2 * y, c) + Channel(full.output, 2 * x + 1, 2 * y, c) +
                                              Channel(full.output, 2 * x, 2 * y + 1, c) +
                                              Channel(full.output, 2 * x + 1, 2 * y + 1, c));
                // In x the proxy reads 2s + 1 against an average of 2s + 0.5, a difference of
                // +0.5; in y it reads 2t against 2t + 0.5, which gives -0.5. The tolerance leaves
                // room for the lens bending within a block.
                ASSERT_NEAR(Channel(proxy.output, x, y, c), fullAt + (c == 0 ? 0.5f : -0.5f), 0.05)
                    << x << "," << y << " c" << c;
                ++checked;
            }
    // The loops make 28 * 16 * 2 = 896 checks. The count guards against bounds that would leave
    // the test nearly empty.
    EXPECT_GT(checked, 500);
}

TEST_F(LensDistortionRender, ConcurrentRendersOfOneInstance) {
    const HostImage source = Pattern(48, 30, PixelDepth::Float, 4);
    auto instance = newInstance();
    setLens(*instance, 3);
    setSizes(*instance, {48, 30}, {52, 34});
    // A coefficient keyed over time: renders at different times need different lens maps.
    std::string error;
    // The keys take over from the fixed value set by setLens, so times 0 and 3 give different
    // lenses.
    ASSERT_TRUE(instance->setKey("r4C2", 0, ParamValue{{-0.05}, ""}, &error)) << error;
    ASSERT_TRUE(instance->setKey("r4C2", 3, ParamValue{{-0.02}, ""}, &error)) << error;
    instance->connectSource(source);
    std::vector<ofxhost::RenderResult> serial;
    // Even entries render time 3 and odd ones time 0, so consecutive renders keep asking for a
    // different map.
    for (int t = 0; t < 4; ++t) serial.push_back(render(*instance, 1, t % 2 ? 0 : 3));
    // Sized before the threads start, so each thread writes to its own element and the vector
    // never reallocates under them.
    std::vector<ofxhost::RenderResult> concurrent(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            // The index is captured by value because the loop goes on changing it. The threads
            // call the instance directly, and the results are checked on the main thread after the
            // joins.
            ofxhost::RenderOptions options;
            options.time = i % 2 ? 0 : 3;
            concurrent[i] = instance->render(options);
        });
    for (auto& t : threads) t.join();
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(concurrent[i].ok) << concurrent[i].error;
        // The parity matches the serial loop: an even i rendered time 3, as serial[0] did.
        EXPECT_TRUE(concurrent[i].output.pixels == serial[i % 2].output.pixels) << i;
    }
}

// The instance's cache, through this program's own copy of the effect on the host's instance.
TEST_F(LensDistortionRender, LensMapIsReusedWhenOnlyTheFilterChanges) {
    auto instance = newInstance();
    // This program has its own copy of the support code, separate from the bundle's. The host has
    // to be set before the suites are fetched, and both must be done before the effect is
    // constructed.
    OFX::Private::setHost(ofxhost::HostRecord());
    ASSERT_TRUE(OFX::Private::fetchSuites());
    QvOfx::LensDistortionEffect effect(instance->effect().handle());

    QvOfx::LensSetup base;
    base.lens = LensDistortion(LensModel::Radial4Std);
    base.lens.setCoefficient(5, -0.05);
    base.geometry.distortedSize = base.geometry.undistortedSize = {32, 20};
    const auto first = effect.lensMap(base);
    QvOfx::LensSetup filtered = base;
    filtered.filter = LensFilter::Lanczos3;
    // The filter isn't part of what identifies a map, so changing it must return the very same
    // one.
    EXPECT_EQ(effect.lensMap(filtered), first);

    using Edit = void (*)(QvOfx::LensSetup&);
    // Each row changes one input of the map, so an input left out of the cache comparison fails
    // under its own name. The lambdas capture nothing, which lets them convert to plain function
    // pointers.
    const struct {
        const char* name;
        Edit edit;
    } kChanges[] = {
        {"coefficient", [](QvOfx::LensSetup& s) { s.lens.setCoefficient(8, 0.01); }},
        {"centre", [](QvOfx::LensSetup& s) { s.lens.setCoefficient(kLensParamCentreX, 0.1); }},
        {"size", [](QvOfx::LensSetup& s) { s.geometry.undistortedSize = {34, 22}; }},
        {"padding", [](QvOfx::LensSetup& s) { s.geometry.paddedSize = {40, 0}; }},
        {"pixel aspect", [](QvOfx::LensSetup& s) { s.geometry.pixelAspect = 2; }},
        {"zoom", [](QvOfx::LensSetup& s) { s.geometry.zoomFactor = 1.2; }},
        {"workflow", [](QvOfx::LensSetup& s) { s.workflow = LensWorkflow::ApplyWF2; }},
        {"squeeze", [](QvOfx::LensSetup& s) { s.lens.squeeze = 1.5; }},
    };
    for (const auto& c : kChanges) {
        SCOPED_TRACE(c.name);
        QvOfx::LensSetup changed = base;
        c.edit(changed);
        const auto rebuilt = effect.lensMap(changed);
        EXPECT_NE(rebuilt, first);
        EXPECT_EQ(effect.lensMap(changed), rebuilt);
        // Going back to the base setup must not return the changed map. It isn't required to be
        // first again, since the cache may have replaced that one.
        EXPECT_NE(effect.lensMap(base), rebuilt);  // and back
    }
}

}  // namespace
