/*
 * Holds an instance's parameter handles and turns them into one consistent lens set-up for a given
 * time, source size and render scale. The constructor fetches the handles once; read then picks
 * workflow, filter and model, copies in the model's coefficients and the centre, fills unset plate
 * sizes and scales them last. The shot methods translate between the one-based control and the
 * zero-based index that scene loading uses. Handles may be null, so the accesses are guarded and
 * fall back to defaults.
 */
#include "Plugins/OpenFX/Qv/LensControls.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "Plugins/OpenFX/Qv/LensChoices.h"
#include "Plugins/OpenFX/Qv/LensCoefficients.h"
#include "Plugins/OpenFX/Support/ImageEffect.h"

namespace QvOfx {
namespace {

using QuorvistaLib::LensWorkflow;
using QuorvistaLib::PixelSize;

PixelSize sizeAt(const OFX::Int2DParam* param, double time) {
    PixelSize size;
    if (param) param->getValueAtTime(time, size.width, size.height);
    return size;
}

double valueAt(const OFX::DoubleParam* param, double time, double fallback) {
    return param ? param->getValueAtTime(time) : fallback;
}

// Components of size that are 0 or less come from first, or from second when first is unset too.
PixelSize filled(PixelSize size, const PixelSize& first, const PixelSize& second) {
    // Width and height are filled independently: 2100 x 0 with a first choice of 1920 x 1080
    // becomes 2100 x 1080. If nothing is set, b is returned as it is, so the result can still be
    // 0.
    auto fill = [](int value, int a, int b) { return value > 0 ? value : a > 0 ? a : b; };
    return {fill(size.width, first.width, second.width), fill(size.height, first.height, second.height)};
}

// 0 stays 0; anything else is scaled, rounded half away from zero and kept at least 1.
int scaled(int size, double scale) {
    if (size <= 0) return 0;
    const double value = size * scale;
    // The negated test also catches NaN, which cannot be rounded to a pixel count: NaN gives 1,
    // while anything at or above INT_MAX is capped there.
    if (!(value < double(INT_MAX))) return value >= double(INT_MAX) ? INT_MAX : 1;
    // 1081 * 0.5 = 540.5 gives 541; 3 * 0.1 = 0.3 rounds to 0 and is raised to 1, so a small proxy
    // never turns a set size into an unset one.
    return static_cast<int>(std::max(1L, std::lround(value)));
}

PixelSize scaled(const PixelSize& size, double scale) {
    return {scaled(size.width, scale), scaled(size.height, scale)};
}

}  // namespace

LensControls::LensControls(OFX::ImageEffect& effect)
    : sceneFile_(effect.fetchStringParam("sceneFile")),
      shot_(effect.fetchIntParam("shot")),
      lensModel_(effect.fetchChoiceParam("lensModel")),
      workflow_(effect.fetchChoiceParam("workflow")),
      filter_(effect.fetchChoiceParam("filter")),
      lensCentre_(effect.fetchDouble2DParam("lensCentre")),
      distortedSize_(effect.fetchInt2DParam("distortedSize")),
      undistortedSize_(effect.fetchInt2DParam("undistortedSize")),
      paddedSize_(effect.fetchInt2DParam("paddedSize")),
      pixelAspect_(effect.fetchDoubleParam("pixelAspect")),
      anamorphicSqueeze_(effect.fetchDoubleParam("anamorphicSqueeze")),
      zoomFactor_(effect.fetchDoubleParam("zoomFactor")) {
    // Handles of all six sets are kept, so read can follow a change of model without fetching
    // again.
    for (int set = 0; set < kCoefficientSetCount; ++set)
        for (const CoefficientBinding& binding : coefficientBindings(CoefficientSet(set)))
            coefficients_.emplace(binding.name, effect.fetchDoubleParam(binding.name));
}

LensSetup LensControls::read(double time, int width, int height, double scale) const {
    LensSetup setup;
    setup.workflow = workflowValue(workflow_, LensWorkflow::RemoveWF2);
    setup.filter = filterValue(filter_, QuorvistaLib::LensFilter::Lanczos2);
    const QuorvistaLib::LensModel model = lensModelValue(lensModel_, QuorvistaLib::LensModel::Radial4Std);

    setup.lens = QuorvistaLib::LensDistortion(model);
    setup.lens.squeeze = valueAt(anamorphicSqueeze_, time, 1.0);
    // Only the current model's set is read; values left in hidden groups do not reach the lens.
    for (const CoefficientBinding& binding : coefficientBindings(coefficientSetOf(model))) {
        const auto found = coefficients_.find(binding.name);
        if (found != coefficients_.end() && found->second)
            setup.lens.setCoefficient(binding.param, found->second->getValueAtTime(time));
    }
    if (lensCentre_) {
        double x = 0, y = 0;
        lensCentre_->getValueAtTime(time, x, y);
        setup.lens.setCoefficient(QuorvistaLib::kLensParamCentreX, x);
        setup.lens.setCoefficient(QuorvistaLib::kLensParamCentreY, y);
    }

    const PixelSize input{width, height};
    const PixelSize distorted = sizeAt(distortedSize_, time);
    const PixelSize undistorted = sizeAt(undistortedSize_, time);
    QuorvistaLib::LensGeometry& g = setup.geometry;
    if (setup.workflow == LensWorkflow::ApplyWF2 || setup.workflow == LensWorkflow::ApplyWF0) {
        // The input is the undistorted plate.
        g.undistortedSize = filled(undistorted, input, input);
        // The undistorted size has to be settled first because it is the fallback here: with 2100
        // x 1180 set and no distorted size, both plates become 2100 x 1180, whatever the input is.
        g.distortedSize = filled(distorted, g.undistortedSize, input);
    } else {
        g.distortedSize = filled(distorted, input, input);
        g.undistortedSize = filled(undistorted, g.distortedSize, input);
    }
    // Padding is not filled from the input: 0 stays 0, which the identity test takes as equal to
    // the distorted size.
    g.paddedSize = sizeAt(paddedSize_, time);
    g.pixelAspect = valueAt(pixelAspect_, time, 1.0);
    g.zoomFactor = valueAt(zoomFactor_, time, 1.0);

    // Scaling follows the filling because typed sizes and the input are both full-resolution
    // pixels: 1920 x 1080 at 0.5 gives 960 x 540 from either origin.
    g.distortedSize = scaled(g.distortedSize, scale);
    g.undistortedSize = scaled(g.undistortedSize, scale);
    g.paddedSize = scaled(g.paddedSize, scale);
    return setup;
}

int LensControls::shot() const {
    if (!shot_) return 0;
    const int value = shot_->getValue();
    return value < 2 ? 0 : value - 1;
}

int LensControls::setShotRange(int count, int current) {
    if (!shot_) return 0;
    const int maximum = count < 2 ? 1 : count;
    shot_->setRange(1, maximum);
    // The slider's ends stay apart even for a single shot, where the hard range is 1..1.
    shot_->setDisplayRange(1, count < 3 ? 2 : count);
    shot_->setEnabled(count > 1);
    // Five shots and a current of 7 give index 4, shown as 5; a count of 0 is handled like 1 and
    // gives index 0.
    const int index = current < 0 ? 0 : current > maximum - 1 ? maximum - 1 : current;
    if (shot_->getValue() != index + 1) shot_->setValue(index + 1);
    return index;
}

// Null means either an unknown name or a control the host lacks.
OFX::DoubleParam* LensControls::coefficientParam(const std::string& name) const {
    const auto found = coefficients_.find(name);
    return found == coefficients_.end() ? nullptr : found->second;
}

std::string LensControls::sceneFile() const { return sceneFile_ ? sceneFile_->getValue() : std::string(); }

void LensControls::setSceneFile(const std::string& path) {
    if (sceneFile_) sceneFile_->setValue(path);
}

}  // namespace QvOfx
