/*
 * Builds the property tables a plug-in sees for its effects and clips, and turns the handles it
 * passes back into host objects. An effect comes in three stages: a descriptor with the host's
 * defaults, a context descriptor copied from it, and an instance copied from that. Properties
 * carry over at both steps, parameters and clips only into the instance. What the plug-in set
 * while describing becomes read-only in the instance, apart from a few properties defined anew.
 */
#include "Plugins/OpenFX/Host/Effect.h"

namespace ofxhost {

// Type and name are fixed, while the plug-in may change the rest as it describes the clip. The
// labels start as the name, so a clip without a label still shows one. The supported components
// start empty and are for the plug-in to fill in.
Clip::Clip(const std::string& name, Effect* effect) : name_(name), effect_(effect), props_(true) {
    props_.owner = this;
    props_.defineString(kOfxPropType, {kOfxTypeClip}, true, Access::ReadOnly);
    props_.defineString(kOfxPropName, {name}, true, Access::ReadOnly);
    props_.defineString(kOfxPropLabel, {name});
    props_.defineString(kOfxPropShortLabel, {name});
    props_.defineString(kOfxPropLongLabel, {name});
    props_.defineString(kOfxImageEffectPropSupportedComponents, {}, false);
    props_.defineInt(kOfxImageEffectPropTemporalClipAccess, {0});
    props_.defineInt(kOfxImageClipPropOptional, {0});
    props_.defineString(kOfxImageClipPropFieldExtraction, {kOfxImageFieldDoubled});
    props_.defineInt(kOfxImageClipPropIsMask, {0});
    props_.defineInt(kOfxImageEffectPropSupportsTiles, {1});
}

// Instances carry the format properties too; the host fills them when it connects the clip.
Clip::Clip(const Clip& descriptor, Effect* effect)
    : name_(descriptor.name_), effect_(effect), props_(descriptor.props_) {
    // Set again after the copy, so that the table points at this clip and not at the descriptor it
    // came from.
    props_.owner = this;
    props_.defineString(kOfxImageEffectPropPixelDepth, {kOfxBitDepthNone});
    props_.defineString(kOfxImageEffectPropComponents, {kOfxImageComponentNone});
    props_.defineString(kOfxImageClipPropUnmappedPixelDepth, {kOfxBitDepthNone});
    props_.defineString(kOfxImageClipPropUnmappedComponents, {kOfxImageComponentNone});
    props_.defineString(kOfxImageEffectPropPreMultiplication, {kOfxImageOpaque});
    props_.defineDouble(kOfxImagePropPixelAspectRatio, {1.0});
    props_.defineDouble(kOfxImageEffectPropFrameRate, {24.0});
    props_.defineDouble(kOfxImageEffectPropFrameRange, {0.0, 0.0});
    props_.defineString(kOfxImageClipPropFieldOrder, {kOfxImageFieldNone});
    props_.defineInt(kOfxImageClipPropConnected, {0});
    props_.defineDouble(kOfxImageEffectPropUnmappedFrameRange, {0.0, 0.0});
    props_.defineDouble(kOfxImageEffectPropUnmappedFrameRate, {24.0});
    props_.defineInt(kOfxImageClipPropContinuousSamples, {0});
    // Runs last to cover inherited and newly defined properties alike; one defined below this loop
    // would escape it.
    for (const std::string& name : props_.names()) props_.setAccess(name, Access::ReadOnly);
}

// A handle is the object's own address, and the magic number tells a clip from another kind of
// object. Null, or an object without the mark, gives null.
Clip* Clip::fromHandle(OfxImageClipHandle handle) {
    auto* clip = reinterpret_cast<Clip*>(handle);
    return clip && clip->magic_ == kMagic ? clip : nullptr;
}

// These values hold wherever the plug-in stays silent: rendering is instance safe, tiles and
// multi-resolution are on, temporal access is off. Contexts and pixel depths start as empty lists
// for the plug-in to fill.
Effect::Effect(const std::string& bundlePath, MessageLog* log)
    : kind_(EffectKind::Descriptor), props_(true), params_(this), log_(log) {
    props_.owner = this;
    props_.defineString(kOfxPropType, {kOfxTypeImageEffect}, true, Access::ReadOnly);
    props_.defineString(kOfxPluginPropFilePath, {bundlePath}, true, Access::ReadOnly);
    props_.defineString(kOfxPropLabel, {""});
    props_.defineString(kOfxPropShortLabel, {""});
    props_.defineString(kOfxPropLongLabel, {""});
    props_.defineInt(kOfxPropVersion, {}, false);
    props_.defineString(kOfxPropVersionLabel, {""});
    props_.defineString(kOfxPropPluginDescription, {""});
    props_.defineString(kOfxImageEffectPropSupportedContexts, {}, false);
    props_.defineString(kOfxImageEffectPluginPropGrouping, {""});
    props_.defineInt(kOfxImageEffectPluginPropSingleInstance, {0});
    props_.defineString(kOfxImageEffectPluginRenderThreadSafety, {kOfxImageEffectRenderInstanceSafe});
    props_.defineInt(kOfxImageEffectPluginPropHostFrameThreading, {1});
    props_.definePointer(kOfxImageEffectPluginPropOverlayInteractV1, {nullptr});
    props_.defineInt(kOfxImageEffectPropSupportsMultiResolution, {1});
    props_.defineInt(kOfxImageEffectPropSupportsTiles, {1});
    props_.defineInt(kOfxImageEffectPropTemporalClipAccess, {0});
    props_.defineString(kOfxImageEffectPropSupportedPixelDepths, {}, false);
    props_.defineInt(kOfxImageEffectPluginPropFieldRenderTwiceAlways, {1});
    props_.defineInt(kOfxImageEffectPropSupportsMultipleClipDepths, {0});
    props_.defineInt(kOfxImageEffectPropSupportsMultipleClipPARs, {0});
    props_.defineString(kOfxImageEffectPropClipPreferencesSlaveParam, {}, false);
}

Effect::Effect(const Effect& from, EffectKind kind, const std::string& context, MessageLog* log)
    : kind_(kind), props_(from.props_), params_(this), log_(log) {
    props_.owner = this;
    props_.defineString(kOfxImageEffectPropContext, {context}, true, Access::ReadOnly);
    // A context descriptor ends here with no parameters or clips even if from has some, because
    // the plug-in defines them for each context.
    if (kind != EffectKind::Instance) return;

    params_.instantiate(from.params_);
    // Each clip is built anew, not shared, so that it names this effect as its own and gains the
    // format properties of an instance.
    for (const auto& clip : from.clips_) clips_.push_back(std::make_unique<Clip>(*clip, this));
    // Locks what came from the descriptor before the instance's own properties are defined, each
    // with its own access. At the end of the constructor this loop would also lock the instance
    // data and sequential render, which stay open to the plug-in.
    for (const std::string& name : props_.names()) props_.setAccess(name, Access::ReadOnly);
    props_.defineString(kOfxPropType, {kOfxTypeImageEffectInstance}, true, Access::ReadOnly);
    props_.definePointer(kOfxPropInstanceData, {nullptr});
    // Defined again after the lock so that it can be changed on the instance, starting from the
    // descriptor's value: a plug-in that turned tiles off begins with 0.
    props_.defineInt(kOfxImageEffectPropSupportsTiles,
                     {from.props_.getInt(kOfxImageEffectPropSupportsTiles, 0, 1)});
    props_.defineDouble(kOfxImageEffectPropProjectSize, {0.0, 0.0}, true, Access::ReadOnly);
    props_.defineDouble(kOfxImageEffectPropProjectOffset, {0.0, 0.0}, true, Access::ReadOnly);
    props_.defineDouble(kOfxImageEffectPropProjectExtent, {0.0, 0.0}, true, Access::ReadOnly);
    props_.defineDouble(kOfxImageEffectPropProjectPixelAspectRatio, {1.0}, true, Access::ReadOnly);
    props_.defineDouble(kOfxImageEffectInstancePropEffectDuration, {1.0}, true, Access::ReadOnly);
    props_.defineInt(kOfxImageEffectInstancePropSequentialRender, {0});
    props_.defineDouble(kOfxImageEffectPropFrameRate, {24.0}, true, Access::ReadOnly);
    props_.defineInt(kOfxPropIsInteractive, {0}, true, Access::ReadOnly);
}

Effect* Effect::fromHandle(OfxImageEffectHandle handle) {
    auto* effect = reinterpret_cast<Effect*>(handle);
    return effect && effect->magic_ == kMagic ? effect : nullptr;
}

OfxStatus Effect::defineClip(const std::string& name, Clip** clip) {
    // The clips of an instance are settled by its context descriptor, so none can be added. clip
    // is written only on success.
    if (kind_ == EffectKind::Instance) return kOfxStatErrBadHandle;
    if (findClip(name)) return kOfxStatErrExists;
    // The vector holds pointers, so clips stay where they are as it grows and the handles already
    // given out remain valid.
    clips_.push_back(std::make_unique<Clip>(name, this));
    *clip = clips_.back().get();
    return kOfxStatOK;
}

// Searches in the order of definition. defineClip refuses a name already taken, so the first match
// is the only one.
Clip* Effect::findClip(const std::string& name) const {
    for (const auto& c : clips_)
        if (c->name() == name) return c.get();
    return nullptr;
}

}  // namespace ofxhost
