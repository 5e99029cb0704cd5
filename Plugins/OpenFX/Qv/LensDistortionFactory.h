#pragma once
// The factory of the plug-in's one effect: what the host sees before any frame (identity, label,
// contexts, depths, clips, the parameter page) and the creation of instances.

#include "Plugins/OpenFX/Support/PluginFactory.h"

namespace QvOfx {

class LensDistortionFactory : public OFX::PluginFactoryHelper<LensDistortionFactory> {
  public:
    LensDistortionFactory();

    void load() override;
    void unload() override;
    void describe(OFX::ImageEffectDescriptor& desc) override;
    void describeInContext(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum context) override;
    OFX::ImageEffect* createInstance(OfxImageEffectHandle handle, OFX::ContextEnum context) override;
};

}  // namespace QvOfx
