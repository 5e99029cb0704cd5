/*
 * Describes the effect to the host and creates its instances. getPluginIDs hands over the one
 * factory; the host then asks for the general description, the clips and parameters of a context,
 * and finally instances. The parameters come from the shared list in lensParamSpecs, so the
 * description and the running effect work from the same names.
 */
#include "Plugins/OpenFX/Qv/LensDistortionFactory.h"

#include "Plugins/OpenFX/Adapter/ParamDescription.h"
#include "Plugins/OpenFX/Qv/LensDistortionEffect.h"
#include "Plugins/OpenFX/Qv/LensParamList.h"
#include "Plugins/OpenFX/Support/Suites.h"

namespace QvOfx {
namespace {

// Hosts store this identifier in saved projects; changing it would leave existing nodes unable to
// find their plug-in.
const char kPluginId[] = "com.quorvista.openfx.LensDistortion";
const char kLabel[] = "Quorvista Lens Distortion";
const char kVersionLabel[] = "2026.12.6805";
const char kAbout[] =
    "Removes or re-applies the lens distortion measured by Quorvista.\n\nPoint the scene control at the .qvs "
    "the "
    "shot was solved in to fill in the lens model and its coefficients, or set them by hand, then choose "
    "whether "
    "to remove distortion from the footage or apply it to a render.";

// The render's image view takes three or four channels, so a format added here needs support there
// as well.
void describeClip(OFX::ClipDescriptor& clip) {
    clip.addSupportedComponent(OFX::ePixelComponentRGBA);
    clip.addSupportedComponent(OFX::ePixelComponentRGB);
}

}  // namespace

LensDistortionFactory::LensDistortionFactory() : PluginFactoryHelper(kPluginId, 1, 0) {}

void LensDistortionFactory::load() {}

void LensDistortionFactory::unload() {}

void LensDistortionFactory::describe(OFX::ImageEffectDescriptor& desc) {
    desc.setLabel(kLabel);
    desc.setPluginGrouping("Quorvista");
    desc.setPluginDescription(std::string(kLabel) + " " + kVersionLabel + "\n\n" + kAbout, false);
    // Hosts that do not know the version keep their own idea of it.
    OFX::propertySuite().propSetInt(desc.getPropertySet().propSetHandle(), kOfxPropVersion, 0, 1);
    // The trailing false keeps a host that lacks this property from failing the whole description.
    desc.getPropertySet().propSetString(kOfxPropVersionLabel, kVersionLabel, 0, false);
    desc.addSupportedContext(OFX::eContextFilter);
    desc.addSupportedContext(OFX::eContextGeneral);
    desc.addSupportedBitDepth(OFX::eBitDepthUByte);
    desc.addSupportedBitDepth(OFX::eBitDepthUShort);
    desc.addSupportedBitDepth(OFX::eBitDepthFloat);
    // The warp can sample far from the pixel it writes, so whole images are requested.
    desc.setSupportsTiles(false);
    desc.setSupportsMultiResolution(true);
    desc.setTemporalClipAccess(false);
    desc.setFieldRenderTwiceAlways(false);
    desc.setSupportsMultipleClipPARs(false);
    // Promises that one instance can render on several threads at once, which relies on the lens
    // map cache being locked.
    desc.setRenderThreadSafety(OFX::eRenderFullySafe);
}

// Both contexts get the same clips and page, so the context argument is ignored.
void LensDistortionFactory::describeInContext(OFX::ImageEffectDescriptor& desc, OFX::ContextEnum) {
    OFX::ClipDescriptor* source = desc.defineClip(kOfxImageEffectSimpleSourceClipName);
    describeClip(*source);
    source->setTemporalClipAccess(false);
    source->setSupportsTiles(false);
    source->setIsMask(false);
    OFX::ClipDescriptor* output = desc.defineClip(kOfxImageEffectOutputClipName);
    describeClip(*output);
    output->setSupportsTiles(false);
    OFX::PageParamDescriptor* page = desc.definePageParam("Controls");
    OfxAdapter::describeParams(desc, *page, lensParamSpecs());
}

OFX::ImageEffect* LensDistortionFactory::createInstance(OfxImageEffectHandle handle, OFX::ContextEnum) {
    return new LensDistortionEffect(handle);
}

}  // namespace QvOfx

// The list keeps only a pointer, so the factory is static and outlives this call.
void OFX::Plugin::getPluginIDs(OFX::PluginFactoryArray& ids) {
    static QvOfx::LensDistortionFactory factory;
    ids.push_back(&factory);
}
