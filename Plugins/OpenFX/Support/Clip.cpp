/*
 * Translates clip settings and queries into host property and suite calls. Descriptor setters
 * write to the property set received at construction, while a live clip asks the host anew on each
 * query and stores no answers. Failures differ by call: the region query raises, the image fetch
 * returns null, and some property reads fall back to a default.
 */
#include "Plugins/OpenFX/Support/Clip.h"

#include "Plugins/OpenFX/Support/Exceptions.h"
#include "Plugins/OpenFX/Support/Suites.h"

namespace OFX {

void ClipDescriptor::addSupportedComponent(PixelComponentEnum components) {
    // The current length is the index of the next free entry, so with two components listed the
    // new one goes to index 2.
    const int count = props_.propGetDimension(kOfxImageEffectPropSupportedComponents, false);
    props_.propSetString(kOfxImageEffectPropSupportedComponents, mapPixelComponentEnumToString(components),
                         count);
}

void ClipDescriptor::setTemporalClipAccess(bool enabled) {
    props_.propSetInt(kOfxImageEffectPropTemporalClipAccess, enabled);
}

void ClipDescriptor::setSupportsTiles(bool enabled) {
    props_.propSetInt(kOfxImageEffectPropSupportsTiles, enabled);
}

void ClipDescriptor::setIsMask(bool isMask) { props_.propSetInt(kOfxImageClipPropIsMask, isMask); }

bool Clip::isConnected() const { return props_.propGetIntOr(kOfxImageClipPropConnected, 1) != 0; }

BitDepthEnum Clip::getPixelDepth() const {
    return mapBitDepthStringToEnum(props_.propGetStringOr(kOfxImageEffectPropPixelDepth, kOfxBitDepthNone));
}

PixelComponentEnum Clip::getPixelComponents() const {
    return mapPixelComponentStringToEnum(
        props_.propGetStringOr(kOfxImageEffectPropComponents, kOfxImageComponentNone));
}

double Clip::getPixelAspectRatio() const { return props_.propGetDouble(kOfxImagePropPixelAspectRatio); }

OfxRectD Clip::getRegionOfDefinition(double time) const {
    OfxRectD rod{0, 0, 0, 0};
    throwSuiteStatusException(imageEffectSuite().clipGetRegionOfDefinition(handle_, time, &rod));
    return rod;
}

std::unique_ptr<Image> Clip::fetchImage(double time) const {
    OfxPropertySetHandle image = nullptr;
    // A failing status and a missing handle are treated alike, as no image, so callers must test
    // the result.
    if (imageEffectSuite().clipGetImage(handle_, time, nullptr, &image) != kOfxStatOK || !image)
        return nullptr;
    // The Image takes over the handle and gives it back to the host in its destructor.
    return std::make_unique<Image>(image);
}

}  // namespace OFX
