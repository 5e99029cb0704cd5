// LensControls on an instance of the built bundle: the host holds the parameters, this program's own
// copy of the support layer reads them.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Plugins/OpenFX/Host/Bundle.h"
#include "Plugins/OpenFX/Host/HostSuites.h"
#include "Plugins/OpenFX/Host/Instance.h"
#include "Plugins/OpenFX/Qv/LensControls.h"
#include "Plugins/OpenFX/Support/ImageEffect.h"
#include "Plugins/OpenFX/Support/Suites.h"

namespace {

using ofxhost::ParamValue;
using QuorvistaLib::LensFilter;
using QuorvistaLib::LensModel;
using QuorvistaLib::LensWorkflow;
using QuorvistaLib::PixelSize;

// A view of the host's instance that renders nothing.
class Probe : public OFX::ImageEffect {
  public:
    using OFX::ImageEffect::ImageEffect;
    void render(const OFX::RenderArguments&) override {}
};

// Holds both ends of the parameter link: a host instance that stores the values, and a
// LensControls that reads them back through a Probe on the same effect handle. Tests write on the
// host side and check what read() returns. A fatal failure in SetUp keeps the test body from
// running, so the tests use the pointers without checking them.
class LensControlsTest : public testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        bundle_ = ofxhost::Bundle::Load(QV_BUNDLE_PATH, &error);
        ASSERT_TRUE(bundle_) << error;
        instance_ = bundle_->plugins().at(0)->createInstance(kOfxImageEffectContextFilter, &error);
        ASSERT_TRUE(instance_) << error;
        // The order matters: the host record must be set before the suites are fetched from it,
        // and the Probe and LensControls built next work through those suites.
        OFX::Private::setHost(ofxhost::HostRecord());
        ASSERT_TRUE(OFX::Private::fetchSuites());
        probe_ = std::make_unique<Probe>(instance_->effect().handle());
        controls_ = std::make_unique<QvOfx::LensControls>(*probe_);
    }

    // A failed assertion here only leaves this helper. The test that called it is marked as failed
    // but carries on.
    void set(const std::string& name, std::vector<double> numbers) {
        std::string error;
        ASSERT_TRUE(instance_->setValue(name, ParamValue{std::move(numbers), ""}, &error)) << error;
    }

    // Members are destroyed in reverse order, so the controls go before the probe they refer to,
    // the probe before the instance whose handle it uses, and the bundle with the plugin's code
    // last. Keep this order when adding members.
    std::unique_ptr<ofxhost::Bundle> bundle_;
    std::unique_ptr<ofxhost::Instance> instance_;
    std::unique_ptr<Probe> probe_;
    std::unique_ptr<QvOfx::LensControls> controls_;
};

TEST_F(LensControlsTest, DefaultsOfANewInstance) {
    const QvOfx::LensSetup setup = controls_->read(0, 1920, 1080, 1.0);
    EXPECT_EQ(setup.lens.model, LensModel::Radial4Std);
    EXPECT_EQ(setup.lens, QuorvistaLib::LensDistortion(LensModel::Radial4Std));
    EXPECT_EQ(setup.workflow, LensWorkflow::RemoveWF2);
    EXPECT_EQ(setup.filter, LensFilter::Lanczos2);
    EXPECT_EQ(setup.geometry.pixelAspect, 1.0);
    EXPECT_EQ(setup.geometry.zoomFactor, 1.0);
    // A lens with a model but no coefficients set does not count as distorted.
    EXPECT_FALSE(isDistorted(setup.lens));
}

TEST_F(LensControlsTest, SizesFilledFromTheInputAndScaled) {
    // A zero in a size means "not given", and width and height are filled separately. With
    // workflow 3, an input of 2000x1100, distorted {1600, 0} and undistorted {0, 1300}, the
    // distorted height comes from the input, giving 1600x1100. The undistorted width then comes
    // from the distorted size, giving 1600x1300. Workflow 4 starts from the undistorted size
    // instead. A padded size of zero is not filled and stays zero.
    const struct {
        const char* name;
        int workflow;
        std::vector<double> distorted, undistorted, padded;
        int width, height;
        // Given sizes are in full-resolution pixels and are multiplied by the scale, with halves
        // rounded up: 1001 * 0.5 = 500.5 gives 501. A size that was not zero never shrinks below
        // one pixel: 1 * 0.25 gives 1, not 0.
        double scale;
        PixelSize wantDistorted, wantUndistorted, wantPadded;
    } kCases[] = {
        {"all from input", 0, {0, 0}, {0, 0}, {0, 0}, 1920, 1080, 1.0, {1920, 1080}, {1920, 1080}, {0, 0}},
        {"half resolution", 0, {0, 0}, {0, 0}, {0, 0}, 1920, 1080, 0.5, {960, 540}, {960, 540}, {0, 0}},
        {"redistort from undistorted",
         1,
         {0, 0},
         {2200, 1240},
         {0, 0},
         2200,
         1240,
         1.0,
         {2200, 1240},
         {2200, 1240},
         {0, 0}},
        {"redistort given",
         1,
         {1920, 1080},
         {2200, 1240},
         {0, 0},
         2200,
         1240,
         1.0,
         {1920, 1080},
         {2200, 1240},
         {0, 0}},
        {"zero-pass redistort",
         4,
         {0, 1000},
         {0, 0},
         {0, 0},
         2048,
         1152,
         1.0,
         {2048, 1000},
         {2048, 1152},
         {0, 0}},
        {"undistorted from distorted",
         3,
         {1600, 0},
         {0, 1300},
         {0, 0},
         2000,
         1100,
         1.0,
         {1600, 1100},
         {1600, 1300},
         {0, 0}},
        {"rounding half up at 0.5",
         2,
         {1001, 3},
         {0, 0},
         {2049, 1},
         500,
         500,
         0.5,
         {501, 2},
         {501, 2},
         {1025, 1}},
        {"quarter keeps one pixel", 0, {1, 1}, {1003, 2}, {5, 6}, 9, 9, 0.25, {1, 1}, {251, 1}, {1, 2}},
        {"no source", 0, {0, 0}, {0, 0}, {0, 0}, 0, 0, 1.0, {0, 0}, {0, 0}, {0, 0}},
    };
    // The rows share one instance, so each row sets all four parameters; otherwise a size left by
    // the row before would leak into the next.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        set("workflow", {double(c.workflow)});
        set("distortedSize", c.distorted);
        set("undistortedSize", c.undistorted);
        set("paddedSize", c.padded);
        const QuorvistaLib::LensGeometry g = controls_->read(0, c.width, c.height, c.scale).geometry;
        EXPECT_EQ(g.distortedSize, c.wantDistorted) << g.distortedSize.width << "x" << g.distortedSize.height;
        EXPECT_EQ(g.undistortedSize, c.wantUndistorted)
            << g.undistortedSize.width << "x" << g.undistortedSize.height;
        EXPECT_EQ(g.paddedSize, c.wantPadded) << g.paddedSize.width << "x" << g.paddedSize.height;
    }
}

TEST_F(LensControlsTest, ChoicesOutsideTheirTablesFallBack) {
    // A project saved by a version with more options: the host holds indexes past the lists.
    instance_->param("lensModel")->setValue(ParamValue{{12}, ""}, 0);
    instance_->param("workflow")->setValue(ParamValue{{7}, ""}, 0);
    instance_->param("filter")->setValue(ParamValue{{-1}, ""}, 0);
    // Each index is checked against its own list, above and below, and a bad one reads as the
    // default of a new instance rather than as the nearest valid entry.
    QvOfx::LensSetup setup = controls_->read(0, 100, 100, 1.0);
    EXPECT_EQ(setup.lens.model, LensModel::Radial4Std);
    EXPECT_EQ(setup.workflow, LensWorkflow::RemoveWF2);
    EXPECT_EQ(setup.filter, LensFilter::Lanczos2);

    set("lensModel", {10});
    set("workflow", {4});
    set("filter", {0});
    // Valid indexes work again straight away, so the fallback leaves nothing behind. Filter 0 must
    // read as Nearest, which shows that the first entry is not mistaken for an unset value.
    setup = controls_->read(0, 100, 100, 1.0);
    EXPECT_EQ(setup.lens.model, LensModel::FisheyeEquisolid);
    EXPECT_EQ(setup.workflow, LensWorkflow::ApplyWF0);
    EXPECT_EQ(setup.filter, LensFilter::Nearest);
}

TEST_F(LensControlsTest, LensOfTheCurrentModelAtTime) {
    set("lensModel", {2});
    set("modC2", {0.5});  // another set's coefficient is not read
    set("anamorphicSqueeze", {1.5});
    set("pixelAspect", {2.0});
    std::string error;
    // Keys of 0.1 at time 0 and 0.3 at time 10 give 0.2 at time 5, the time read below. The centre
    // and the zoom have a single key, whose value holds at time 5 too.
    ASSERT_TRUE(instance_->setKey("r4C2", 0, ParamValue{{0.1}, ""}, &error)) << error;
    ASSERT_TRUE(instance_->setKey("r4C2", 10, ParamValue{{0.3}, ""}, &error)) << error;
    ASSERT_TRUE(instance_->setKey("lensCentre", 0, ParamValue{{0.25, -0.5}, ""}, &error)) << error;
    ASSERT_TRUE(instance_->setKey("zoomFactor", 0, ParamValue{{1.2}, ""}, &error)) << error;
    // Half resolution: sizes shrink, coefficients stay (the lens map normalises by the sizes).
    const QvOfx::LensSetup setup = controls_->read(5, 1000, 800, 0.5);
    // The expected lens is built by hand: r4C2 is coefficient 5, and the two numbers of lensCentre
    // are coefficients 45 and 46. The stray modC2 is left out, so reading it would break the
    // comparison of the whole lens.
    QuorvistaLib::LensDistortion want(LensModel::Radial4);
    want.squeeze = 1.5;
    want.setCoefficient(5, 0.2);
    want.setCoefficient(45, 0.25);
    want.setCoefficient(46, -0.5);
    EXPECT_NEAR(setup.lens.coefficient(5).value(), 0.2, 1e-12);
    // The interpolated value may differ from 0.2 in its last bits. It is checked with a tolerance
    // above and then copied, so that the lens as a whole can be compared exactly.
    want.setCoefficient(5, setup.lens.coefficient(5).value());
    EXPECT_EQ(setup.lens, want);
    EXPECT_EQ(setup.geometry.pixelAspect, 2.0);
    EXPECT_EQ(setup.geometry.zoomFactor, 1.2);
    EXPECT_EQ(setup.geometry.distortedSize, (PixelSize{500, 400}));
}

TEST_F(LensControlsTest, ShotRangeAndIndex) {
    // Takes the number of shots and a wanted index counted from 0, and returns the index after
    // clamping. The parameter itself counts from 1, so index 0 is stored as 1.
    EXPECT_EQ(controls_->setShotRange(1, 5), 0);
    const ofxhost::PropertySet& shot = instance_->param("shot")->props();
    EXPECT_EQ(shot.getInt(kOfxParamPropMin), 1);
    EXPECT_EQ(shot.getInt(kOfxParamPropMax), 1);
    EXPECT_EQ(shot.getInt(kOfxParamPropDisplayMin), 1);
    // With a single shot the display range still ends at 2, while the real maximum stays 1 and the
    // control is disabled.
    EXPECT_EQ(shot.getInt(kOfxParamPropDisplayMax), 2);
    EXPECT_EQ(shot.getInt(kOfxParamPropEnabled), 0);
    EXPECT_EQ(instance_->value("shot", 0).numbers, std::vector<double>{1});
    EXPECT_EQ(controls_->shot(), 0);

    // Index 7 of 4 shots clamps to 3, stored as 4. The reference taken above is live, so it shows
    // the new range without being fetched again.
    EXPECT_EQ(controls_->setShotRange(4, 7), 3);
    EXPECT_EQ(shot.getInt(kOfxParamPropMax), 4);
    EXPECT_EQ(shot.getInt(kOfxParamPropDisplayMax), 4);
    EXPECT_EQ(shot.getInt(kOfxParamPropEnabled), 1);
    EXPECT_EQ(instance_->value("shot", 0).numbers, std::vector<double>{4});
    EXPECT_EQ(controls_->shot(), 3);
    EXPECT_EQ(controls_->setShotRange(4, -2), 0);
    EXPECT_EQ(controls_->shot(), 0);

    controls_->setSceneFile("/tmp/a scene.qvs");
    EXPECT_EQ(controls_->sceneFile(), "/tmp/a scene.qvs");
}

}  // namespace
