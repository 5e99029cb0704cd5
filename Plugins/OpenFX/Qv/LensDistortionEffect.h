#pragma once
// One instance of the lens distortion effect: its clips and parameter controls. The host may render on
// several threads at once; clips and controls are only read there.

#include "Plugins/OpenFX/Qv/LensControls.h"
#include "Plugins/OpenFX/Support/ImageEffect.h"

namespace QvOfx {

class LensDistortionEffect : public OFX::ImageEffect {
  public:
    // Fetches the clips and controls and shows the current model's coefficients. With no scene path the
    // "shot" control is disabled at 1; a stored path is not read again.
    explicit LensDistortionEffect(OfxImageEffectHandle handle);

    // Copies Source into Output over the render window (clears it without a source).
    void render(const OFX::RenderArguments& args) override;
    void changedParam(const OFX::InstanceChangedArgs& args, const std::string& paramName) override;

    // Hides every coefficient group except the one of the current lens model.
    void updateCoefficientVisibility();

  private:
    OFX::Clip* sourceClip_;
    OFX::Clip* outputClip_;
    LensControls controls_;
};

}  // namespace QvOfx
