/*
 * Turns a ParamSpec list into host descriptors, and later walks the same list to show or hide
 * groups on an instance. Describing picks the host type from the kind, applies the settings shared
 * by all kinds, then the kind's own defaults and ranges. The switches in defineValue and
 * applyValue must agree, because applyValue downcasts without a run-time check. Both public
 * functions gather groups in list order, which is why a parent has to precede its children.
 */
#include "Plugins/OpenFX/Adapter/ParamDescription.h"

#include <algorithm>
#include <map>

#include "Plugins/OpenFX/Support/ImageEffect.h"

namespace OfxAdapter {
namespace {

using GroupMap = std::map<std::string, OFX::GroupParamDescriptor*>;

// An empty hint or parent makes no host call, so the descriptor keeps what it had.
void applyCommon(OFX::ParamDescriptor& param, const ParamSpec& spec, const GroupMap& groups) {
    param.setLabel(spec.label);
    if (!spec.hint.empty()) param.setHint(spec.hint);
    if (spec.parent.empty()) return;
    const auto group = groups.find(spec.parent);
    if (group != groups.end()) param.setParent(*group->second);
}

// The slider range: the display range when given, else the value range; none when it is empty.
bool sliderRange(const ParamSpec& spec, double& low, double& high) {
    low = spec.hasDisplayRange ? spec.displayMinimum : spec.minimum;
    high = spec.hasDisplayRange ? spec.displayMaximum : spec.maximum;
    // With no display range and both limits left at 0, the test fails and the callers set no
    // display range.
    return low < high;
}

void applyDouble(OFX::DoubleParamDescriptor& p, const ParamSpec& spec) {
    p.setDefault(spec.defaultValue.x);
    p.setRange(spec.minimum, spec.maximum);
    if (spec.digits > 0) p.setDigits(spec.digits);
    double low, high;
    if (sliderRange(spec, low, high)) p.setDisplayRange(low, high);
    if (spec.increment > 0) p.setIncrement(spec.increment);
}

void applyDouble2D(OFX::Double2DParamDescriptor& p, const ParamSpec& spec) {
    p.setDefault(spec.defaultValue.x, spec.defaultValue.y);
    // The 2D setters take both minimums first and then both maximums, so one spec range serves x
    // and y alike.
    p.setRange(spec.minimum, spec.minimum, spec.maximum, spec.maximum);
    if (spec.digits > 0) p.setDigits(spec.digits);
    double low, high;
    if (sliderRange(spec, low, high)) p.setDisplayRange(low, low, high, high);
    if (spec.increment > 0) p.setIncrement(spec.increment);
}

// Integer kinds truncate toward zero.
void applyInt(OFX::IntParamDescriptor& p, const ParamSpec& spec) {
    p.setDefault(int(spec.defaultValue.x));
    // A limit of -1.9 becomes -1 and 2.7 becomes 2. Limits must fit in an int, since converting a
    // larger double is undefined.
    p.setRange(int(spec.minimum), int(spec.maximum));
    double low, high;
    if (sliderRange(spec, low, high)) p.setDisplayRange(int(low), int(high));
}

void applyInt2D(OFX::Int2DParamDescriptor& p, const ParamSpec& spec) {
    p.setDefault(int(spec.defaultValue.x), int(spec.defaultValue.y));
    p.setRange(int(spec.minimum), int(spec.minimum), int(spec.maximum), int(spec.maximum));
    double low, high;
    if (sliderRange(spec, low, high)) p.setDisplayRange(int(low), int(low), int(high), int(high));
}

// Only the labels reach the host.
void applyChoice(OFX::ChoiceParamDescriptor& p, const ParamSpec& spec) {
    // Options go in by list order and before the default, which is an index into them: x = 2
    // selects the third label.
    for (const ChoiceOption& option : spec.options) p.appendOption(option.label);
    p.setDefault(int(spec.defaultValue.x));
}

void applyString(OFX::StringParamDescriptor& p, const ParamSpec& spec) {
    p.setDefault(spec.defaultString);
    // The cast checks nothing, so the spec's integer has to be a valid StringTypeEnum value.
    p.setStringType(OFX::StringTypeEnum(spec.stringType));
}

// Groups and push buttons hold no value and end in the default case; describeParams handles both
// before it calls here, and takes null as a spec to skip.
OFX::ValueParamDescriptor* defineValue(OFX::ImageEffectDescriptor& desc, const ParamSpec& spec) {
    switch (spec.kind) {
        case ParamKind::Double:
            return desc.defineDoubleParam(spec.name);
        case ParamKind::Double2D:
            return desc.defineDouble2DParam(spec.name);
        case ParamKind::Int:
            return desc.defineIntParam(spec.name);
        case ParamKind::Int2D:
            return desc.defineInt2DParam(spec.name);
        case ParamKind::Boolean:
            return desc.defineBooleanParam(spec.name);
        case ParamKind::Choice:
            return desc.defineChoiceParam(spec.name);
        case ParamKind::String:
            return desc.defineStringParam(spec.name);
        default:
            return nullptr;
    }
}

// Each cast relies on p having come from defineValue for the same spec. A new value kind needs a
// matching case in both switches.
void applyValue(OFX::ValueParamDescriptor& p, const ParamSpec& spec) {
    switch (spec.kind) {
        case ParamKind::Double:
            return applyDouble(static_cast<OFX::DoubleParamDescriptor&>(p), spec);
        case ParamKind::Double2D:
            return applyDouble2D(static_cast<OFX::Double2DParamDescriptor&>(p), spec);
        case ParamKind::Int:
            return applyInt(static_cast<OFX::IntParamDescriptor&>(p), spec);
        case ParamKind::Int2D:
            return applyInt2D(static_cast<OFX::Int2DParamDescriptor&>(p), spec);
        case ParamKind::Boolean:
            return static_cast<OFX::BooleanParamDescriptor&>(p).setDefault(spec.defaultValue.x != 0);
        case ParamKind::Choice:
            return applyChoice(static_cast<OFX::ChoiceParamDescriptor&>(p), spec);
        case ParamKind::String:
            return applyString(static_cast<OFX::StringParamDescriptor&>(p), spec);
        default:
            return;
    }
}

// Covers groups and push buttons as well, since those can be hidden too. There is no default
// label, so a compiler can warn about a kind left out; the final return serves values outside the
// enum.
OFX::Param* fetchOfKind(OFX::ImageEffect& effect, const ParamSpec& spec) {
    switch (spec.kind) {
        case ParamKind::Group:
            return effect.fetchGroupParam(spec.name);
        case ParamKind::Double:
            return effect.fetchDoubleParam(spec.name);
        case ParamKind::Double2D:
            return effect.fetchDouble2DParam(spec.name);
        case ParamKind::Int:
            return effect.fetchIntParam(spec.name);
        case ParamKind::Int2D:
            return effect.fetchInt2DParam(spec.name);
        case ParamKind::Boolean:
            return effect.fetchBooleanParam(spec.name);
        case ParamKind::Choice:
            return effect.fetchChoiceParam(spec.name);
        case ParamKind::String:
            return effect.fetchStringParam(spec.name);
        case ParamKind::PushButton:
            return effect.fetchPushButtonParam(spec.name);
    }
    return nullptr;
}

}  // namespace

void describeParams(OFX::ImageEffectDescriptor& desc, OFX::PageParamDescriptor& page,
                    const std::vector<ParamSpec>& specs) {
    GroupMap groups;
    for (const ParamSpec& spec : specs) {
        OFX::ParamDescriptor* param = nullptr;
        if (spec.kind == ParamKind::Group) {
            OFX::GroupParamDescriptor* group = desc.defineGroupParam(spec.name);
            // Runs before the group enters the map, so a group that names itself as parent finds
            // nothing and stays without one.
            applyCommon(*group, spec, groups);
            // Some hosts refuse the open flag; it is only a hint.
            group->getPropertySet().propSetInt(kOfxParamPropGroupOpen, spec.groupOpen, 0, false);
            groups[spec.name] = group;
            param = group;
        } else if (spec.kind == ParamKind::PushButton) {
            param = desc.definePushButtonParam(spec.name);
            applyCommon(*param, spec, groups);
        } else {
            OFX::ValueParamDescriptor* value = defineValue(desc, spec);
            // Without a descriptor there is nothing to configure or to add to the page.
            if (!value) continue;
            applyCommon(*value, spec, groups);
            if (!spec.animates) value->setAnimates(false);
            applyValue(*value, spec);
            param = value;
        }
        // Members of groups are added here too, so the page follows list order whatever the
        // nesting.
        page.addChild(*param);
    }
}

void setGroupSecret(OFX::ImageEffect& effect, const std::vector<ParamSpec>& specs, const std::string& group,
                    bool secret) {
    std::vector<std::string> groups;
    auto inGroups = [&groups](const std::string& name) {
        // An empty name is refused first, because it stands for the page and not for a group.
        return !name.empty() && std::find(groups.begin(), groups.end(), name) != groups.end();
    };
    // One forward pass is enough for nested groups: with A, then B in A, then C in B, the list
    // grows to A, B, C, each found through the one before it.
    for (const ParamSpec& spec : specs)
        if (spec.kind == ParamKind::Group && (spec.name == group || inGroups(spec.parent)))
            groups.push_back(spec.name);
    if (groups.empty()) return;
    for (const ParamSpec& spec : specs) {
        // The named group is matched by its own name, since its parent is normally outside the
        // collected set; everything else qualifies through its parent.
        if (!(spec.kind == ParamKind::Group && spec.name == group) && !inGroups(spec.parent)) continue;
        if (OFX::Param* param = fetchOfKind(effect, spec)) param->setIsSecret(secret);
    }
}

}  // namespace OfxAdapter
