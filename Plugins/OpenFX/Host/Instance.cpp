/*
 * Carries one plug-in instance through its life: creation, parameter edits, undo blocks, source
 * connection and destruction. Edits from the host pass through applyValue and, for user edits,
 * sendChanged, while changes the plug-in makes itself come in through beforePluginChange and
 * afterPluginChange. Both sides share the edit state under editMutex_, which is released before
 * any action is sent because the plug-in may change parameters from inside it. Connecting a source
 * sets the clip formats and the project size, and the spatial defaults are then recomputed from
 * that size.
 */
#include <algorithm>
#include <cstring>

#include "Plugins/OpenFX/Host/InstanceFrame.h"
#include "Plugins/OpenFX/Host/ParamText.h"
#include "Plugins/OpenFX/Host/SpatialDefault.h"

namespace ofxhost {
namespace {

// Actions during which the plug-in may not change parameters; beforePluginChange refuses on a
// match. Names are compared by text, not by pointer, and null matches nothing.
bool isRenderAction(const char* action) {
    static const char* const kRenderActions[] = {kOfxImageEffectActionRender,
                                                 kOfxImageEffectActionBeginSequenceRender,
                                                 kOfxImageEffectActionEndSequenceRender,
                                                 kOfxImageEffectActionGetRegionOfDefinition,
                                                 kOfxImageEffectActionGetRegionsOfInterest,
                                                 kOfxImageEffectActionIsIdentity,
                                                 kOfxImageEffectActionGetFramesNeeded,
                                                 kOfxImageEffectActionGetTimeDomain,
                                                 kOfxImageEffectActionGetClipPreferences};
    if (!action) return false;
    for (const char* a : kRenderActions)
        if (!std::strcmp(action, a)) return true;
    return false;
}

// The depth handed to the plug-in: the image's own when supported, else the first supported of
// float, short, half and byte.
PixelDepth pluginDepth(PixelDepth depth, const std::vector<std::string>& supported) {
    // An empty list sets no restriction. A Half image for a plug-in listing Byte and Float becomes
    // Float, by the preference order below; if no listed name is known, the image's depth stands.
    if (supported.empty()) return depth;
    for (const std::string& s : supported)
        if (s == DepthName(depth)) return depth;
    for (PixelDepth d : {PixelDepth::Float, PixelDepth::Short, PixelDepth::Half, PixelDepth::Byte})
        for (const std::string& s : supported)
            if (s == DepthName(d)) return d;
    return depth;
}

// Channels handed to the plug-in: RGB or RGBA as the clip supports, gray widened to colour.
int pluginChannels(int channels, const std::vector<std::string>& supported) {
    // Two and four channels carry alpha and map to 4, one and three map to 3.
    const int colour = channels == 2 || channels == 4 ? 4 : 3;
    bool rgb = supported.empty(), rgba = supported.empty();
    for (const std::string& s : supported) {
        rgb = rgb || s == kOfxImageComponentRGB;
        rgba = rgba || s == kOfxImageComponentRGBA;
    }
    // The natural count is dropped only when the clip lists the other and not this one: a gray
    // image becomes RGBA for an RGBA-only clip, and an RGBA image loses its alpha for an RGB-only
    // clip.
    if (colour == 3) return rgb || !rgba ? 3 : 4;
    return rgba || !rgb ? 4 : 3;
}

}  // namespace

// The back pointer, project size and converted defaults must all be in place before the create
// action, since the plug-in may query them while handling it. A default reply means the plug-in
// had nothing to do, and counts as success, so the destructor will send the matching destroy
// action.
Instance::Instance(std::shared_ptr<Plugin> plugin, const Effect& contextDescriptor,
                   const std::string& context, OfxPointD projectSize)
    : plugin_(std::move(plugin)), context_(context) {
    effect_ = std::make_unique<Effect>(contextDescriptor, EffectKind::Instance, context, &log_);
    effect_->instance = this;
    setProject(projectSize);
    createStatus_ = call(kOfxActionCreateInstance, nullptr, nullptr);
    if (createStatus_ == kOfxStatReplyDefault) createStatus_ = kOfxStatOK;
}

Instance::~Instance() {
    if (createStatus_ == kOfxStatOK) call(kOfxActionDestroyInstance, nullptr, nullptr);
    std::vector<PropertySet*> left;
    {
        // Handles are copied out first so that ReleaseImage runs neither under framesMutex_ nor
        // during the walk over images_.
        std::lock_guard<std::mutex> lock(framesMutex_);
        for (const auto& image : images_) left.push_back(image.first);
    }
    for (PropertySet* props : left) ReleaseImage(props->handle());
}

OfxStatus Instance::call(const char* action, PropertySet* in, PropertySet* out) {
    return CallAction(plugin_->entry(), action, effect_->handle(), in, out, &log_);
}

Param* Instance::param(const std::string& name) const { return effect_->params().find(name); }

// Common end of every host-side change. The value is normalised in place before it is stored, so a
// refused one leaves the parameter as it was. Unkeyed changes still pass the time on, which
// matters when the parameter already has keys.
bool Instance::applyValue(Param& param, ParamValue value, bool keyed, double time, std::string* error) {
    if (ValueDimension(param.kind()) == 0) {
        *error = "parameter '" + param.name() + "' has no value";
        return false;
    }
    if (param.normalise(&value) != kOfxStatOK) {
        *error = "bad value '" + FormatParamValue(param, value) + "' for '" + param.name() + "'";
        return false;
    }
    if (!keyed) {
        param.setValue(value, time);
        return true;
    }
    if (!param.setKey(time, value)) {
        *error = "parameter '" + param.name() + "' does not animate";
        return false;
    }
    return true;
}

bool Instance::setValue(const std::string& name, ParamValue value, std::string* error) {
    Param* p = param(name);
    if (!p) {
        *error = "unknown parameter '" + name + "'";
        return false;
    }
    return applyValue(*p, std::move(value), false, 0.0, error);
}

bool Instance::setKey(const std::string& name, double time, ParamValue value, std::string* error) {
    Param* p = param(name);
    if (!p) {
        *error = "unknown parameter '" + name + "'";
        return false;
    }
    return applyValue(*p, std::move(value), true, time, error);
}

// The value is stored before any action goes out, so the plug-in reads the new one in its handler.
// If editing "a" makes the plug-in set "b", it gets one begin, changed, end round for "a" and then
// a second for "b".
bool Instance::edit(const std::string& name, ParamValue value, double time, std::string* error) {
    Param* p = param(name);
    if (!p) {
        *error = "unknown parameter '" + name + "'";
        return false;
    }
    if (p->kind() != ParamKind::PushButton && !applyValue(*p, std::move(value), false, time, error))
        return false;
    sendChanged({name}, kOfxChangeUserEdited, time);
    std::vector<std::string> edited;
    {
        // Swapping empties the queue and frees the lock before the second round, as sendChanged
        // takes the same non-recursive mutex.
        std::lock_guard<std::mutex> lock(editMutex_);
        edited.swap(pluginEdited_);
    }
    if (!edited.empty()) sendChanged(edited, kOfxChangePluginEdited, time);
    // Changes made in reply to the second round are dropped, so a plug-in that keeps reacting to
    // its own edits cannot cause an endless exchange.
    std::lock_guard<std::mutex> lock(editMutex_);
    pluginEdited_.clear();
    return true;
}

bool Instance::setFromText(const std::string& name, const std::string& text, std::string* error) {
    Param* p = param(name);
    if (!p) {
        *error = "unknown parameter '" + name + "'";
        return false;
    }
    ParamValue value;
    // The range check must come before applyValue, which would clamp an outside number instead of
    // refusing it.
    return ParseParamValue(*p, text, &value, error) && CheckParamRange(*p, value, error) &&
           applyValue(*p, value, false, 0.0, error);
}

bool Instance::editFromText(const std::string& name, const std::string& text, double time,
                            std::string* error) {
    Param* p = param(name);
    if (!p) {
        *error = "unknown parameter '" + name + "'";
        return false;
    }
    ParamValue value;
    // A push button's text is not parsed; edit receives an empty value and ignores it.
    if (p->kind() != ParamKind::PushButton &&
        !(ParseParamValue(*p, text, &value, error) && CheckParamRange(*p, value, error)))
        return false;
    return edit(name, value, time, error);
}

// Sends one begin, changed for each name, end round. changeDepth_ is a count rather than a flag so
// that a nested round does not end the outer one's recording in afterPluginChange. The lock covers
// only the counter, never the calls.
void Instance::sendChanged(const std::vector<std::string>& names, const char* reason, double time) {
    // The time stays in force after the round, and connectSource later uses it for the clips'
    // frame range.
    currentTime_ = time;
    {
        std::lock_guard<std::mutex> lock(editMutex_);
        ++changeDepth_;
    }
    PropertySet reasonArgs;
    reasonArgs.defineString(kOfxPropChangeReason, {reason}, true, Access::ReadOnly);
    call(kOfxActionBeginInstanceChanged, &reasonArgs, nullptr);
    for (const std::string& name : names) {
        PropertySet in;
        in.defineString(kOfxPropType, {kOfxTypeParameter}, true, Access::ReadOnly);
        in.defineString(kOfxPropName, {name}, true, Access::ReadOnly);
        in.defineString(kOfxPropChangeReason, {reason}, true, Access::ReadOnly);
        in.defineDouble(kOfxPropTime, {time}, true, Access::ReadOnly);
        in.defineDouble(kOfxImageEffectPropRenderScale, {1.0, 1.0}, true, Access::ReadOnly);
        call(kOfxActionInstanceChanged, &in, nullptr);
    }
    call(kOfxActionEndInstanceChanged, &reasonArgs, nullptr);
    std::lock_guard<std::mutex> lock(editMutex_);
    --changeDepth_;
}

ParamValue Instance::value(const std::string& name, double time) const {
    Param* p = param(name);
    return p ? p->valueAt(time) : ParamValue();
}

std::vector<double> Instance::keyTimes(const std::string& name) const {
    Param* p = param(name);
    return p ? p->keyTimes() : std::vector<double>();
}

// Must run before the change, as it stores the state to return to. Only a parameter's first change
// in a block is saved: going from 1 to 2 to 3 keeps the state with 1, so undo restores 1.
OfxStatus Instance::beforePluginChange(Param& param) {
    if (isRenderAction(CurrentAction())) return kOfxStatFailed;
    std::lock_guard<std::mutex> lock(editMutex_);
    if (editDepth_ > 0) {
        EditBlock& block = blocks_.back();
        auto& saved = blockStates_.back();
        if (!saved.count(param.name())) {
            saved.emplace(param.name(), param.state());
            block.params.push_back(param.name());
        }
    }
    return kOfxStatOK;
}

void Instance::afterPluginChange(Param& param) {
    std::lock_guard<std::mutex> lock(editMutex_);
    // Outside an instance-changed round nobody would send the notice, so nothing is queued. Within
    // one, a name is queued once however often it changes.
    if (changeDepth_ == 0) return;
    for (const std::string& name : pluginEdited_)
        if (name == param.name()) return;
    pluginEdited_.push_back(param.name());
}

// Only the outermost begin opens a block; nested ones just raise the depth and their names are
// ignored. blocks_ and blockStates_ grow together, so one index serves both.
OfxStatus Instance::editBegin(const std::string& name) {
    std::lock_guard<std::mutex> lock(editMutex_);
    if (editDepth_++ > 0) return kOfxStatOK;
    EditBlock block;
    block.name = name;
    blocks_.push_back(block);
    blockStates_.emplace_back();
    return kOfxStatOK;
}

OfxStatus Instance::editEnd() {
    std::lock_guard<std::mutex> lock(editMutex_);
    if (editDepth_ == 0) return kOfxStatFailed;
    // With two begins, the first end lowers the depth to 1 and leaves the block open; the second
    // closes it and makes it available to undo.
    if (--editDepth_ == 0) blocks_.back().closed = true;
    return kOfxStatOK;
}

std::vector<EditBlock> Instance::editBlocks() const {
    std::lock_guard<std::mutex> lock(editMutex_);
    return blocks_;
}

bool Instance::undo() {
    std::lock_guard<std::mutex> lock(editMutex_);
    // The index is tested and then lowered, so two blocks are visited as 1, then 0, without the
    // unsigned value wrapping inside the loop. Open and already undone blocks are passed over, so
    // repeated calls step further back. No instance-changed action is sent.
    for (size_t i = blocks_.size(); i-- > 0;) {
        if (!blocks_[i].closed || blocks_[i].undone) continue;
        for (const auto& saved : blockStates_[i])
            if (Param* p = param(saved.first)) p->restore(saved.second);
        blocks_[i].undone = true;
        return true;
    }
    return false;
}

void Instance::connectSource(const HostImage& image, double pixelAspect, int x1, int y1) {
    Clip* source = effect_->findClip(kOfxImageEffectSimpleSourceClipName);
    Clip* output = effect_->findClip(kOfxImageEffectOutputClipName);
    sourceDepth_ = image.depth;
    sourceChannels_ = image.channels;
    // Depth support is read from the effect, component support from the source clip. Without a
    // source clip the empty list accepts the natural channel count.
    const PixelDepth depth =
        pluginDepth(image.depth, effect_->props().getStrings(kOfxImageEffectPropSupportedPixelDepths));
    const int channels = pluginChannels(
        image.channels, source ? source->props().getStrings(kOfxImageEffectPropSupportedComponents)
                               : std::vector<std::string>());
    {
        // The kept buffer was made from the previous image, so it must go before source_ is
        // replaced.
        std::lock_guard<std::mutex> lock(buffersMutex_);
        sourceBuffer_.reset();
    }
    source_ = ConvertImage(image, depth, channels);
    pixelAspect_ = pixelAspect > 0 ? pixelAspect : 1.0;
    sourceX1_ = std::min(std::max(x1, -kMaxImageSide), kMaxImageSide);
    sourceY1_ = std::min(std::max(y1, -kMaxImageSide), kMaxImageSide);
    sourceConnected_ = true;

    const char* components = channels == 4 ? kOfxImageComponentRGBA : kOfxImageComponentRGB;
    // The unmapped properties describe the image before conversion. A Half gray image with alpha,
    // given to a plug-in taking only Float and RGB, shows Float and RGB as mapped, Half and RGBA
    // as unmapped.
    const char* unmapped =
        image.channels == 2 || image.channels == 4 ? kOfxImageComponentRGBA : kOfxImageComponentRGB;
    const char* premultiplication = channels == 4 ? kOfxImageUnPreMultiplied : kOfxImageOpaque;
    const double time = currentTime_;
    for (Clip* clip : {source, output}) {
        if (!clip) continue;
        PropertySet& p = clip->props();
        p.setString(kOfxImageEffectPropPixelDepth, 0, DepthName(depth));
        p.setString(kOfxImageEffectPropComponents, 0, components);
        p.setString(kOfxImageClipPropUnmappedPixelDepth, 0, DepthName(image.depth));
        p.setString(kOfxImageClipPropUnmappedComponents, 0, unmapped);
        p.setString(kOfxImageEffectPropPreMultiplication, 0, premultiplication);
        p.setDouble(kOfxImagePropPixelAspectRatio, 0, pixelAspect_);
        p.setInt(kOfxImageClipPropConnected, 0, 1);
        for (int i = 0; i < 2; ++i) {
            // Both ends get the same time: the source is a single still frame.
            p.setDouble(kOfxImageEffectPropFrameRange, i, time);
            p.setDouble(kOfxImageEffectPropUnmappedFrameRange, i, time);
        }
    }
    effect_->props().setDouble(kOfxImageEffectPropProjectPixelAspectRatio, 0, pixelAspect_);
    // Canonical width includes the pixel aspect: 720 by 576 pixels at aspect 1.5 make a project of
    // 1080 by 576.
    setProject({image.width * pixelAspect_, double(image.height)});
}

// The project has no offset here: its extent is its size.
void Instance::setProject(OfxPointD size) {
    PropertySet& e = effect_->props();
    for (const char* name : {kOfxImageEffectPropProjectSize, kOfxImageEffectPropProjectExtent}) {
        e.setDouble(name, 0, size.x);
        e.setDouble(name, 1, size.y);
    }
    convertSpatialDefaults();
}

// Spatial parameters with normalised defaults get their canonical default for the project; one still at
// its old default, without keys, takes the new default as its value.
void Instance::convertSpatialDefaults() {
    const PropertySet& e = effect_->props();
    const OfxPointD size = {e.getDouble(kOfxImageEffectPropProjectSize, 0),
                            e.getDouble(kOfxImageEffectPropProjectSize, 1)};
    const OfxPointD offset = {e.getDouble(kOfxImageEffectPropProjectOffset, 0),
                              e.getDouble(kOfxImageEffectPropProjectOffset, 1)};
    // Defaults are read from the descriptor because the instance's own are overwritten below and
    // marked canonical. Starting from the normalised originals lets each new project size be
    // applied afresh instead of scaling an earlier result.
    const Effect* descriptor = plugin_->contextDescriptor(context_);
    if (!descriptor) return;
    for (const auto& d : descriptor->params().params()) {
        Param* p = param(d->name());
        ParamValue canonical;
        if (!p || !CanonicalDefault(*d, size, offset, &canonical) || p->normalise(&canonical) != kOfxStatOK)
            continue;
        // Must be worked out before the default is overwritten. If the default moves from 500 to
        // 1000, a value of 500 follows it, while 600 counts as the user's choice and stays.
        const bool atDefault = p->numKeys() == 0 && p->valueAt(0.0) == p->defaultValue();
        for (size_t i = 0; i < canonical.numbers.size(); ++i)
            p->props().setDouble(kOfxParamPropDefault, int(i), canonical.numbers[i]);
        p->props().setString(kOfxParamPropDefaultCoordinateSystem, 0, kOfxParamCoordinatesCanonical);
        if (atDefault) p->setValue(canonical, 0.0);
    }
}

void Instance::setSourceConnected(bool connected) {
    // A source cannot be reported as connected until connectSource has supplied pixels. The output
    // clip is left alone.
    sourceConnected_ = connected && !source_.pixels.empty();
    if (Clip* source = effect_->findClip(kOfxImageEffectSimpleSourceClipName))
        source->props().setInt(kOfxImageClipPropConnected, 0, sourceConnected_ ? 1 : 0);
}

}  // namespace ofxhost
