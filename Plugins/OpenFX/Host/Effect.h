// The host's image-effect objects behind the plug-in's handles: effect descriptors, context descriptors
// and instances, each with its properties, parameters and clips.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Plugins/OpenFX/Api/ofxImageEffect.h"
#include "Plugins/OpenFX/Host/ParamSet.h"
#include "Plugins/OpenFX/Host/PropertySet.h"

namespace ofxhost {

class Effect;
class Instance;
class MessageLog;

class Clip {
  public:
    // A descriptor with the host's defaults, or an instance of a descriptor (all read-only).
    Clip(const std::string& name, Effect* effect);
    Clip(const Clip& descriptor, Effect* effect);
    ~Clip() { magic_ = 0; }

    const std::string& name() const { return name_; }
    Effect* effect() const { return effect_; }
    PropertySet& props() { return props_; }
    const PropertySet& props() const { return props_; }

    OfxImageClipHandle handle() { return reinterpret_cast<OfxImageClipHandle>(this); }
    static Clip* fromHandle(OfxImageClipHandle handle);

  private:
    static constexpr uint32_t kMagic = 0x434c4950;  // "CLIP"
    uint32_t magic_ = kMagic;
    std::string name_;
    Effect* effect_;
    PropertySet props_;
};

enum class EffectKind { Descriptor, ContextDescriptor, Instance };

// Description and clip definition run on the main thread; lookups are safe from several threads after.
class Effect {
  public:
    // The descriptor of the describe action, with the host's defaults and the bundle path.
    Effect(const std::string& bundlePath, MessageLog* log);
    // A context descriptor copied from the descriptor, or an instance of a context descriptor.
    Effect(const Effect& from, EffectKind kind, const std::string& context, MessageLog* log);
    Effect(const Effect&) = delete;
    Effect& operator=(const Effect&) = delete;
    ~Effect() { magic_ = 0; }

    EffectKind kind() const { return kind_; }
    PropertySet& props() { return props_; }
    const PropertySet& props() const { return props_; }
    ParamSet& params() { return params_; }
    const ParamSet& params() const { return params_; }
    MessageLog* log() const { return log_; }
    // The host-side instance this effect belongs to; null for descriptors.
    Instance* instance = nullptr;

    // kOfxStatErrExists when a clip of that name is defined; descriptors only.
    OfxStatus defineClip(const std::string& name, Clip** clip);
    Clip* findClip(const std::string& name) const;
    const std::vector<std::unique_ptr<Clip>>& clips() const { return clips_; }

    OfxImageEffectHandle handle() { return reinterpret_cast<OfxImageEffectHandle>(this); }
    static Effect* fromHandle(OfxImageEffectHandle handle);
    static Effect* fromHandle(const void* handle) { return fromHandle((OfxImageEffectHandle)handle); }

  private:
    static constexpr uint32_t kMagic = 0x45464354;  // "EFCT"
    uint32_t magic_ = kMagic;
    EffectKind kind_;
    PropertySet props_;
    ParamSet params_;
    std::vector<std::unique_ptr<Clip>> clips_;
    MessageLog* log_;
};

}  // namespace ofxhost
