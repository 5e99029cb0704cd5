// The exported entry points and the action dispatch. Nothing unwinds out of here: every exception
// becomes a status. Instance actions cope with a missing instance (a host may go on after a failed
// create-instance), and optional action arguments that a host leaves out take their defaults.

#include <cstring>
#include <memory>
#include <new>

#include "Plugins/OpenFX/Support/Exceptions.h"
#include "Plugins/OpenFX/Support/PluginFactory.h"
#include "Plugins/OpenFX/Support/Suites.h"

namespace OFX {
namespace {

// The API passes handles as const void*, while the suites take OfxImageEffectHandle, so both casts
// are needed. The handle is only relabelled here, not checked.
OfxImageEffectHandle effectHandle(const void* handle) {
    return static_cast<OfxImageEffectHandle>(const_cast<void*>(handle));
}

// The instance's property set; an empty set when the host gives none.
PropertySet instanceProperties(const void* handle) {
    // The handle and suite tests come first so that the call is never made through a null pointer.
    OfxPropertySetHandle props = nullptr;
    const OfxImageEffectSuiteV1* suite = suites().imageEffect;
    if (!handle || !suite || suite->getPropertySet(effectHandle(handle), &props) != kOfxStatOK)
        props = nullptr;
    // Resetting to null after a failed call drops whatever the host may have written, so callers
    // can test propSetHandle() alone.
    return PropertySet(props);
}

// The effect that createInstance stored under kOfxPropInstanceData, or null when the property set
// or the pointer is missing. The pointer went in as an ImageEffect*, so the cast back from void*
// must name that same type; storing a pointer to a derived class could shift the address.
ImageEffect* instanceOf(const void* handle) {
    const PropertySet props = instanceProperties(handle);
    if (!props.propSetHandle()) return nullptr;
    return static_cast<ImageEffect*>(props.propGetPointer(kOfxPropInstanceData, 0, false));
}

double timeOf(const PropertySet& in) { return in.propGetDoubleOr(kOfxPropTime, 0.0); }

// A missing scale means full size, 1.0 on both axes. A default of 0 would collapse coordinates
// that an effect multiplies by it.
OfxPointD renderScaleOf(const PropertySet& in) {
    return {in.propGetDoubleOr(kOfxImageEffectPropRenderScale, 1.0, 0),
            in.propGetDoubleOr(kOfxImageEffectPropRenderScale, 1.0, 1)};
}

// The indices follow the OFX order x1, y1, x2, y2. With no window given, the result is the empty
// rectangle {0, 0, 0, 0}.
OfxRectI renderWindowOf(const PropertySet& in) {
    return {in.propGetIntOr(kOfxImageEffectPropRenderWindow, 0, 0),
            in.propGetIntOr(kOfxImageEffectPropRenderWindow, 0, 1),
            in.propGetIntOr(kOfxImageEffectPropRenderWindow, 0, 2),
            in.propGetIntOr(kOfxImageEffectPropRenderWindow, 0, 3)};
}

// Region of definition and regions of interest share this layout: a rectangle from (10, 20) to
// (110, 220) is written as 10, 20, 110, 220 at indices 0 to 3.
void setRect(const PropertySet& out, const char* property, const OfxRectD& rect) {
    out.propSetDouble(property, rect.x1, 0);
    out.propSetDouble(property, rect.y1, 1);
    out.propSetDouble(property, rect.x2, 2);
    out.propSetDouble(property, rect.y2, 3);
}

// Writes each requested region into the out arguments as "OfxImageClipPropRoI_" + clip name.
class RoiSetter : public RegionOfInterestSetter {
  public:
    explicit RoiSetter(const PropertySet& out) : out_(out) {}
    void setRegionOfInterest(const Clip& clip, const OfxRectD& region) override {
        // The joined name is a temporary that lives until the end of this statement, so the
        // c_str() pointer is valid for the four writes in setRect.
        setRect(out_, (std::string(kOfxImageClipPropRoI_) + clip.name()).c_str(), region);
        anySet_ = true;
    }
    // Tells regionsOfInterest whether the effect asked for anything. The flag is raised after the
    // write, so a write that throws leaves it as it was.
    bool anySet() const { return anySet_; }

  private:
    PropertySet out_;
    bool anySet_ = false;
};

// Builds the effect and hands its ownership to the host's instance property set, from which
// instanceOf reads it and destroyInstance frees it.
OfxStatus createInstance(const void* handle, PluginFactory& factory) {
    const PropertySet props = instanceProperties(handle);
    if (!props.propSetHandle()) return kOfxStatErrBadHandle;
    const ContextEnum context = mapContextStringToEnum(props.propGetStringOr(kOfxImageEffectPropContext, ""));
    std::unique_ptr<ImageEffect> effect(factory.createInstance(effectHandle(handle), context));
    if (!effect) return kOfxStatFailed;
    // The pointer is stored before release(): if the host refuses it and this throws, the
    // unique_ptr still owns the effect and deletes it.
    props.propSetPointer(kOfxPropInstanceData, effect.get());
    effect.release();
    return kOfxStatOK;
}

OfxStatus destroyInstance(const void* handle) {
    ImageEffect* effect = instanceOf(handle);
    // With no effect there is nothing to free, which also covers a create that failed, so the
    // action counts as done.
    if (!effect) return kOfxStatOK;
    // The stored pointer is cleared before the delete, so that instanceOf cannot hand out a
    // destroyed effect afterwards.
    instanceProperties(handle).propSetPointer(kOfxPropInstanceData, nullptr, 0, false);
    delete effect;
    return kOfxStatOK;
}

// Passes a change to the effect by the kind of object that changed. A missing or unfamiliar type
// matches neither branch, and the host gets the default reply without the effect being called.
OfxStatus instanceChanged(ImageEffect& effect, const PropertySet& in) {
    InstanceChangedArgs args;
    args.reason = mapChangeReasonStringToEnum(in.propGetStringOr(kOfxPropChangeReason, ""));
    args.time = timeOf(in);
    args.renderScale = renderScaleOf(in);
    const std::string type = in.propGetStringOr(kOfxPropType, "");
    const std::string name = in.propGetStringOr(kOfxPropName, "");
    if (type == kOfxTypeParameter)
        effect.changedParam(args, name);
    else if (type == kOfxTypeClip)
        effect.changedClip(args, name);
    else
        return kOfxStatReplyDefault;
    return kOfxStatOK;
}

OfxStatus regionOfDefinition(ImageEffect& effect, const PropertySet& in, const PropertySet& out) {
    RegionOfDefinitionArguments args;
    args.time = timeOf(in);
    args.renderScale = renderScaleOf(in);
    OfxRectD rod{0, 0, 0, 0};
    // When the effect declines, the out arguments stay untouched and the host works out its own
    // region.
    if (!effect.getRegionOfDefinition(args, rod)) return kOfxStatReplyDefault;
    setRect(out, kOfxImageEffectPropRegionOfDefinition, rod);
    return kOfxStatOK;
}

OfxStatus regionsOfInterest(ImageEffect& effect, const PropertySet& in, const PropertySet& out) {
    RegionsOfInterestArguments args;
    args.time = timeOf(in);
    args.renderScale = renderScaleOf(in);
    args.regionOfInterest = {in.propGetDoubleOr(kOfxImageEffectPropRegionOfInterest, 0.0, 0),
                             in.propGetDoubleOr(kOfxImageEffectPropRegionOfInterest, 0.0, 1),
                             in.propGetDoubleOr(kOfxImageEffectPropRegionOfInterest, 0.0, 2),
                             in.propGetDoubleOr(kOfxImageEffectPropRegionOfInterest, 0.0, 3)};
    // The effect reports its regions through this object during the call. If it names no clip, the
    // reply below leaves the choice to the host.
    RoiSetter setter(out);
    effect.getRegionsOfInterest(args, setter);
    return setter.anySet() ? kOfxStatOK : kOfxStatReplyDefault;
}

OfxStatus isIdentity(ImageEffect& effect, const PropertySet& in, const PropertySet& out) {
    IsIdentityArguments args;
    args.time = timeOf(in);
    args.renderScale = renderScaleOf(in);
    args.renderWindow = renderWindowOf(in);
    args.fieldToRender = in.propGetStringOr(kOfxImageEffectPropFieldToRender, kOfxImageFieldNone);
    Clip* clip = nullptr;
    // Starts at the requested time, so an effect that only names a clip passes through the same
    // frame: at time 12 the reply is that clip at 12, unless the effect changes it.
    double time = args.time;
    // Both a true result and a clip are needed, because the reply identifies the source by the
    // clip's name.
    if (!effect.isIdentity(args, clip, time) || !clip) return kOfxStatReplyDefault;
    out.propSetString(kOfxPropName, clip->name());
    out.propSetDouble(kOfxPropTime, time);
    return kOfxStatOK;
}

OfxStatus render(ImageEffect& effect, const PropertySet& in) {
    RenderArguments args;
    args.time = timeOf(in);
    args.renderScale = renderScaleOf(in);
    args.renderWindow = renderWindowOf(in);
    args.fieldToRender = in.propGetStringOr(kOfxImageEffectPropFieldToRender, kOfxImageFieldNone);
    // The effect returns no status here; it reports failure by throwing, which mainEntry turns
    // into one.
    effect.render(args);
    return kOfxStatOK;
}

// Actions on a live instance; without one, the host's default (render cannot do without it).
OfxStatus instanceAction(const char* action, const void* handle, const PropertySet& in,
                         const PropertySet& out) {
    ImageEffect* effect = instanceOf(handle);
    // Action names are compared by content, since the host's string need not be the same pointer
    // as the constant.
    const bool isRender = std::strcmp(action, kOfxImageEffectActionRender) == 0;
    // A default reply to render would claim nothing went wrong although no image was produced,
    // hence the failure status.
    if (!effect) return isRender ? kOfxStatFailed : kOfxStatReplyDefault;
    if (isRender) return render(*effect, in);
    if (!std::strcmp(action, kOfxActionInstanceChanged)) return instanceChanged(*effect, in);
    if (!std::strcmp(action, kOfxActionBeginInstanceChanged)) {
        effect->beginChanged(mapChangeReasonStringToEnum(in.propGetStringOr(kOfxPropChangeReason, "")));
        return kOfxStatOK;
    }
    if (!std::strcmp(action, kOfxActionEndInstanceChanged)) {
        effect->endChanged(mapChangeReasonStringToEnum(in.propGetStringOr(kOfxPropChangeReason, "")));
        return kOfxStatOK;
    }
    if (!std::strcmp(action, kOfxImageEffectActionGetRegionOfDefinition))
        return regionOfDefinition(*effect, in, out);
    if (!std::strcmp(action, kOfxImageEffectActionGetRegionsOfInterest))
        return regionsOfInterest(*effect, in, out);
    if (!std::strcmp(action, kOfxImageEffectActionIsIdentity)) return isIdentity(*effect, in, out);
    return kOfxStatReplyDefault;
}

// Routes an action by its name. Load, unload and the two describe actions go to the factory,
// create and destroy manage the instance, and anything else needs a live instance and falls
// through to instanceAction.
OfxStatus dispatch(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                   OfxPropertySetHandle outArgs, PluginFactory& factory) {
    // Runs before each action, load included, because the code below reaches the host through
    // these suites.
    if (!Private::fetchSuites()) return kOfxStatErrMissingHostFeature;
    if (!std::strcmp(action, kOfxActionLoad)) {
        factory.load();
        return kOfxStatOK;
    }
    if (!std::strcmp(action, kOfxActionUnload)) {
        factory.unload();
        return kOfxStatOK;
    }
    if (!std::strcmp(action, kOfxActionDescribe)) {
        // For the describe actions the handle stands for a descriptor, not an instance. The
        // wrapper lives just for this call.
        ImageEffectDescriptor desc(effectHandle(handle));
        factory.describe(desc);
        return kOfxStatOK;
    }
    if (!std::strcmp(action, kOfxImageEffectActionDescribeInContext)) {
        ImageEffectDescriptor desc(effectHandle(handle));
        const PropertySet in(inArgs);
        factory.describeInContext(desc,
                                  mapContextStringToEnum(in.propGetStringOr(kOfxImageEffectPropContext, "")));
        return kOfxStatOK;
    }
    if (!std::strcmp(action, kOfxActionCreateInstance)) return createInstance(handle, factory);
    if (!std::strcmp(action, kOfxActionDestroyInstance)) return destroyInstance(handle);
    return instanceAction(action, handle, PropertySet(inArgs), PropertySet(outArgs));
}

// A status that reports failure, for an exception that carried none.
OfxStatus failureStatus(OfxStatus status) {
    const bool isError = status != kOfxStatOK && status != kOfxStatReplyYes && status != kOfxStatReplyNo &&
                         status != kOfxStatReplyDefault;
    return isError ? status : kOfxStatFailed;
}

// The plugin table handed to the host, kept together with the factories it was built from.
struct Registry {
    PluginFactoryArray factories;
    std::vector<OfxPlugin> plugins;
};

const Registry& registry() {
    // Built on first use, by one thread, and unchanged afterwards, so addresses of its elements
    // stay valid. If building throws, the next call tries again.
    static const Registry r = [] {
        Registry reg;
        Plugin::getPluginIDs(reg.factories);
        for (PluginFactory* factory : reg.factories) {
            // Skipped factories leave no gap: three entries with one null give plugins 0 and 1.
            if (!factory) continue;
            reg.plugins.push_back({kOfxImageEffectPluginApi, kOfxImageEffectPluginApiVersion,
                                   factory->getID().c_str(), factory->getMajorVersion(),
                                   factory->getMinorVersion(), &Private::setHost, factory->getMainEntry()});
        }
        return reg;
    }();
    return r;
}

}  // namespace

// Each plugin's own entry point supplies its factory here. The handlers run from specific to
// general, as catch (...) must come last.
OfxStatus Private::mainEntry(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                             OfxPropertySetHandle outArgs, PluginFactory* factory) {
    if (!action || !factory) return kOfxStatErrUnknown;
    try {
        return dispatch(action, handle, inArgs, outArgs, *factory);
    } catch (const Exception::Suite& e) {
        return failureStatus(e.status());
    } catch (const Exception::MissingHostFeature&) {
        return kOfxStatErrMissingHostFeature;
    } catch (const Exception::PropertyUnknownToHost&) {
        return kOfxStatErrUnknown;
    } catch (const Exception::PropertyValueIllegalToHost&) {
        return kOfxStatErrValue;
    } catch (const std::bad_alloc&) {
        return kOfxStatErrMemory;
    } catch (...) {
        return kOfxStatFailed;
    }
}

}  // namespace OFX

OfxExport int OfxGetNumberOfPlugins(void) {
    try {
        return static_cast<int>(OFX::registry().plugins.size());
    } catch (...) {
        return 0;
    }
}

OfxExport OfxPlugin* OfxGetPlugin(int nth) {
    try {
        const OFX::Registry& r = OFX::registry();
        // An index outside 0 to size - 1 yields null. With two plugins, 2 and -1 are both refused.
        if (nth < 0 || nth >= static_cast<int>(r.plugins.size())) return nullptr;
        return const_cast<OfxPlugin*>(&r.plugins[nth]);
    } catch (...) {
        return nullptr;
    }
}
