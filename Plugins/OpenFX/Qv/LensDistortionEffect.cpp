#include "Plugins/OpenFX/Qv/LensDistortionEffect.h"

#include "Plugins/OpenFX/Adapter/ParamDescription.h"
#include "Plugins/OpenFX/Qv/LensChoices.h"
#include "Plugins/OpenFX/Qv/LensCoefficients.h"
#include "Plugins/OpenFX/Qv/LensParamList.h"

namespace QvOfx {

LensDistortionEffect::LensDistortionEffect(OfxImageEffectHandle handle)
    : OFX::ImageEffect(handle),
      sourceClip_(fetchClip(kOfxImageEffectSimpleSourceClipName)),
      outputClip_(fetchClip(kOfxImageEffectOutputClipName)),
      controls_(*this) {
    updateCoefficientVisibility();
    if (controls_.sceneFile().empty()) controls_.setShotRange(1, 0);
}

void LensDistortionEffect::changedParam(const OFX::InstanceChangedArgs&, const std::string& paramName) {
    if (paramName == "lensModel") updateCoefficientVisibility();
}

void LensDistortionEffect::updateCoefficientVisibility() {
    const QuorvistaLib::LensModel model =
        lensModelValue(controls_.lensModelParam(), QuorvistaLib::LensModel::Radial4Std);
    const int shown = static_cast<int>(coefficientSetOf(model));
    for (int set = 0; set < kCoefficientSetCount; ++set)
        OfxAdapter::setGroupSecret(*this, lensParamSpecs(), coefficientGroupName(CoefficientSet(set)),
                                   set != shown);
}

}  // namespace QvOfx
