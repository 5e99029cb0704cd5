#pragma once
// The image effect: its descriptor (describe and describe-in-context actions) and the base class of
// live instances, whose virtual operations the main entry calls for the instance actions.
// Rules of every region: OFX coordinates, y up; canonical regions are doubles, pixel windows integers,
// both half-open.

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Plugins/OpenFX/Api/ofxImageEffect.h"
#include "Plugins/OpenFX/Support/Clip.h"
#include "Plugins/OpenFX/Support/ParamDescriptors.h"
#include "Plugins/OpenFX/Support/Params.h"
#include "Plugins/OpenFX/Support/PropertySet.h"
#include "Plugins/OpenFX/Support/Types.h"

namespace OFX {

// The effect descriptor handed to describe and describe-in-context. Setters raise the support layer's
// exceptions when the host refuses. Main thread only.
class ImageEffectDescriptor : public ParamSetDescriptor {
  public:
    // Raises the suite exception when the host gives no property or parameter set for the handle.
    explicit ImageEffectDescriptor(OfxImageEffectHandle handle);

    OfxImageEffectHandle getHandle() const { return handle_; }
    const PropertySet& getPropertySet() const { return props_; }

    void setLabel(const std::string& label);
    void setPluginGrouping(const std::string& grouping);
    // With validate false a host that refuses the property is ignored.
    void setPluginDescription(const std::string& description, bool validate = true);
    void addSupportedContext(ContextEnum context);
    void addSupportedBitDepth(BitDepthEnum depth);
    void setSupportsTiles(bool enabled);
    void setSupportsMultiResolution(bool enabled);
    void setTemporalClipAccess(bool enabled);
    void setFieldRenderTwiceAlways(bool enabled);
    void setSupportsMultipleClipPARs(bool enabled);
    void setRenderThreadSafety(RenderSafetyEnum safety);

    // Defines a clip; the descriptor owns it.
    ClipDescriptor* defineClip(const std::string& name);

  private:
    OfxImageEffectHandle handle_;
    PropertySet props_;
    std::map<std::string, std::unique_ptr<ClipDescriptor>> clips_;
};

struct RenderArguments {
    double time = 0;
    OfxPointD renderScale{1, 1};
    OfxRectI renderWindow{0, 0, 0, 0};  // pixels
    std::string fieldToRender;
};

struct IsIdentityArguments {
    double time = 0;
    OfxPointD renderScale{1, 1};
    OfxRectI renderWindow{0, 0, 0, 0};
    std::string fieldToRender;
};

struct RegionOfDefinitionArguments {
    double time = 0;
    OfxPointD renderScale{1, 1};
};

struct RegionsOfInterestArguments {
    double time = 0;
    OfxPointD renderScale{1, 1};
    OfxRectD regionOfInterest{0, 0, 0, 0};  // the region of the output that is asked for
};

struct InstanceChangedArgs {
    InstanceChangeReason reason = eChangePluginEdit;
    double time = 0;
    OfxPointD renderScale{1, 1};
};

// Receives the regions of interest an effect asks of its input clips.
class RegionOfInterestSetter {
  public:
    virtual ~RegionOfInterestSetter() = default;
    virtual void setRegionOfInterest(const Clip& clip, const OfxRectD& region) = 0;
};

// Base of a live effect instance. The main entry creates it through the factory, keeps it in the
// instance's "OfxPropInstanceData" and deletes it on destroy-instance. render, isIdentity and the region
// calls may come from several host threads at once.
class ImageEffect : public ParamSet {
  public:
    // Raises the suite exception when the host gives no property or parameter set for the handle.
    explicit ImageEffect(OfxImageEffectHandle handle);
    ~ImageEffect() override;

    OfxImageEffectHandle getHandle() const { return handle_; }
    const PropertySet& getPropertySet() const { return props_; }
    ContextEnum getContext() const { return context_; }

    // The clip of that name, owned by the effect; null when the host has none. Thread-safe.
    Clip* fetchClip(const std::string& name);

    // Whether the host asks the current render to stop; false without an answer.
    bool abort() const;

    // Posts a message to the host; raises Exception::MissingHostFeature without a message suite.
    OfxStatus sendMessage(MessageTypeEnum type, const std::string& id, const std::string& message);

    // Fills the render window of the output.
    virtual void render(const RenderArguments& args) = 0;
    // True when the output equals identityClip at identityTime; the default is false.
    virtual bool isIdentity(const IsIdentityArguments& args, Clip*& identityClip, double& identityTime);
    // True when rod holds the output's region; false leaves the host's default.
    virtual bool getRegionOfDefinition(const RegionOfDefinitionArguments& args, OfxRectD& rod);
    // Sets the regions of interest it needs; setting none leaves the host's default.
    virtual void getRegionsOfInterest(const RegionsOfInterestArguments& args, RegionOfInterestSetter& rois);
    virtual void changedParam(const InstanceChangedArgs& args, const std::string& paramName);
    virtual void changedClip(const InstanceChangedArgs& args, const std::string& clipName);
    virtual void beginChanged(InstanceChangeReason reason);
    virtual void endChanged(InstanceChangeReason reason);

  private:
    OfxImageEffectHandle handle_;
    PropertySet props_;
    ContextEnum context_;
    std::mutex clipMutex_;
    std::map<std::string, std::unique_ptr<Clip>> clips_;
};

}  // namespace OFX
