/*
 * Connects the effect descriptor and the live instance to the host's image effect suite. Both
 * constructors turn the host handle into a property set and a parameter set, and the inherited
 * parameter calls depend on the latter being set there. Descriptor setters then write straight to
 * the properties, whereas clips are kept in a map by name that owns them. A host failure raises in
 * the constructors and defineClip, but fetchClip answers it with null. The virtual operations at
 * the end are neutral defaults for effects that do not override them.
 */
#include "Plugins/OpenFX/Support/ImageEffect.h"

#include "Plugins/OpenFX/Support/Exceptions.h"
#include "Plugins/OpenFX/Support/Suites.h"

namespace OFX {
namespace {

// Runs inside the constructors' initialiser lists, so a refusal here abandons the object before it
// exists.
OfxPropertySetHandle effectProperties(OfxImageEffectHandle handle) {
    OfxPropertySetHandle props = nullptr;
    throwSuiteStatusException(imageEffectSuite().getPropertySet(handle, &props));
    return props;
}

OfxParamSetHandle effectParams(OfxImageEffectHandle handle) {
    OfxParamSetHandle params = nullptr;
    throwSuiteStatusException(imageEffectSuite().getParamSet(handle, &params));
    return params;
}

// Appends a value to a list property.
void append(const PropertySet& props, const char* property, const char* value) {
    // Writing at the index equal to the current length extends the list: the first value goes to
    // 0, the next to 1. Repeated values are not filtered out.
    props.propSetString(property, value, props.propGetDimension(property, false));
}

}  // namespace

ImageEffectDescriptor::ImageEffectDescriptor(OfxImageEffectHandle handle)
    : handle_(handle), props_(effectProperties(handle)) {
    // The base class starts without a parameter set, so this has to happen before any parameter is
    // defined.
    setParamSetHandle(effectParams(handle));
}

void ImageEffectDescriptor::setLabel(const std::string& label) { props_.propSetString(kOfxPropLabel, label); }

void ImageEffectDescriptor::setPluginGrouping(const std::string& grouping) {
    props_.propSetString(kOfxImageEffectPluginPropGrouping, grouping);
}

void ImageEffectDescriptor::setPluginDescription(const std::string& description, bool validate) {
    props_.propSetString(kOfxPropPluginDescription, description, 0, validate);
}

void ImageEffectDescriptor::addSupportedContext(ContextEnum context) {
    append(props_, kOfxImageEffectPropSupportedContexts, mapContextEnumToString(context));
}

void ImageEffectDescriptor::addSupportedBitDepth(BitDepthEnum depth) {
    append(props_, kOfxImageEffectPropSupportedPixelDepths, mapBitDepthEnumToString(depth));
}

void ImageEffectDescriptor::setSupportsTiles(bool enabled) {
    props_.propSetInt(kOfxImageEffectPropSupportsTiles, enabled);
}

void ImageEffectDescriptor::setSupportsMultiResolution(bool enabled) {
    props_.propSetInt(kOfxImageEffectPropSupportsMultiResolution, enabled);
}

void ImageEffectDescriptor::setTemporalClipAccess(bool enabled) {
    props_.propSetInt(kOfxImageEffectPropTemporalClipAccess, enabled);
}

void ImageEffectDescriptor::setFieldRenderTwiceAlways(bool enabled) {
    props_.propSetInt(kOfxImageEffectPluginPropFieldRenderTwiceAlways, enabled);
}

void ImageEffectDescriptor::setSupportsMultipleClipPARs(bool enabled) {
    props_.propSetInt(kOfxImageEffectPropSupportsMultipleClipPARs, enabled);
}

void ImageEffectDescriptor::setRenderThreadSafety(RenderSafetyEnum safety) {
    props_.propSetString(kOfxImageEffectPluginRenderThreadSafety, mapRenderSafetyEnumToString(safety));
}

// Defining a name a second time replaces the stored descriptor and destroys the old one, so a
// pointer from the earlier call must no longer be used.
ClipDescriptor* ImageEffectDescriptor::defineClip(const std::string& name) {
    OfxPropertySetHandle props = nullptr;
    throwSuiteStatusException(imageEffectSuite().clipDefine(handle_, name.c_str(), &props));
    auto clip = std::make_unique<ClipDescriptor>(name, props);
    ClipDescriptor* result = clip.get();
    clips_[name] = std::move(clip);
    return result;
}

// The context is read once here and kept, which is why props_ has to be initialised before
// context_.
ImageEffect::ImageEffect(OfxImageEffectHandle handle)
    : handle_(handle),
      props_(effectProperties(handle)),
      context_(mapContextStringToEnum(props_.propGetStringOr(kOfxImageEffectPropContext, ""))) {
    setParamSetHandle(effectParams(handle));
}

ImageEffect::~ImageEffect() = default;

Clip* ImageEffect::fetchClip(const std::string& name) {
    // Held across the lookup, the host calls and the insertion, so two render threads asking for
    // the same name get one shared Clip.
    std::lock_guard<std::mutex> lock(clipMutex_);
    auto found = clips_.find(name);
    if (found != clips_.end()) return found->second.get();
    OfxImageClipHandle clip = nullptr;
    OfxPropertySetHandle props = nullptr;
    if (imageEffectSuite().clipGetHandle(handle_, name.c_str(), &clip, &props) != kOfxStatOK || !clip)
        return nullptr;
    // The property set is asked for separately only when the first call returned a clip without
    // one.
    if (!props && imageEffectSuite().clipGetPropertySet(clip, &props) != kOfxStatOK) return nullptr;
    // The entry is made only after the host calls have succeeded. A failed name is therefore not
    // remembered and the host is asked again next time. Since the map holds pointers, later
    // insertions do not move a Clip already handed out.
    std::unique_ptr<Clip>& slot = clips_[name];
    slot = std::make_unique<Clip>(name, clip, props);
    return slot.get();
}

bool ImageEffect::abort() const {
    const OfxImageEffectSuiteV1* suite = suites().imageEffect;
    // Any nonzero answer counts as a request to stop.
    return suite && suite->abort(handle_) != 0;
}

OfxStatus ImageEffect::sendMessage(MessageTypeEnum type, const std::string& id, const std::string& message) {
    const OfxMessageSuiteV1* suite = suites().message;
    if (!suite) throw Exception::MissingHostFeature(kOfxMessageSuite);
    // The text is passed as an argument to "%s" because the suite call takes a printf-style
    // format; a percent sign in the message would otherwise be read as a conversion. The host's
    // status goes back to the caller unchanged instead of being raised.
    return suite->message(handle_, mapMessageTypeEnumToString(type), id.c_str(), "%s", message.c_str());
}

// Returning false leaves the clip and time references untouched, so a caller may read them only
// after true.
bool ImageEffect::isIdentity(const IsIdentityArguments&, Clip*&, double&) { return false; }
bool ImageEffect::getRegionOfDefinition(const RegionOfDefinitionArguments&, OfxRectD&) { return false; }
void ImageEffect::getRegionsOfInterest(const RegionsOfInterestArguments&, RegionOfInterestSetter&) {}
// Change notifications are ignored by default, so an effect overrides just the ones it reacts to.
void ImageEffect::changedParam(const InstanceChangedArgs&, const std::string&) {}
void ImageEffect::changedClip(const InstanceChangedArgs&, const std::string&) {}
void ImageEffect::beginChanged(InstanceChangeReason) {}
void ImageEffect::endChanged(InstanceChangeReason) {}

}  // namespace OFX
