/*
 * Turns descriptor calls into writes on host property sets while an effect describes its
 * parameters. ParamSetDescriptor asks the host to define a parameter, wraps the returned property
 * set in a descriptor of the matching class and keeps that descriptor in a map by name. Setters
 * then write straight through to the host, so nothing is buffered and no final commit is needed. A
 * parameter must be defined before it can be configured, and the set needs its host handle before
 * the first definition.
 */
#include "Plugins/OpenFX/Support/ParamDescriptors.h"

#include "Plugins/OpenFX/Support/Exceptions.h"
#include "Plugins/OpenFX/Support/Suites.h"

namespace OFX {

ParamDescriptor::ParamDescriptor(const std::string& name, ParamTypeEnum type, OfxPropertySetHandle props)
    : props_(props), name_(name), type_(type) {}

void ParamDescriptor::setLabel(const std::string& label) { props_.propSetString(kOfxPropLabel, label); }
void ParamDescriptor::setHint(const std::string& hint) { props_.propSetString(kOfxParamPropHint, hint); }
// The link is made by the group's name, not by a pointer, so the host resolves it among the
// parameters it knows.
void ParamDescriptor::setParent(const GroupParamDescriptor& group) {
    props_.propSetString(kOfxParamPropParent, group.getName());
}
// Flags go to the host as int properties, so true becomes 1 and false 0.
void ParamDescriptor::setIsSecret(bool secret) { props_.propSetInt(kOfxParamPropSecret, secret); }
void ParamDescriptor::setEnabled(bool enabled) { props_.propSetInt(kOfxParamPropEnabled, enabled); }

// Index 0 holds x and index 1 holds y, the order the host reads for a two-dimensional parameter.
// If the second write throws, the first one stays in place.
void ParamDescriptor::setInts(const char* property, int x, int y) {
    props_.propSetInt(property, x, 0);
    props_.propSetInt(property, y, 1);
}

void ParamDescriptor::setDoubles(const char* property, double x, double y) {
    props_.propSetDouble(property, x, 0);
    props_.propSetDouble(property, y, 1);
}

void ValueParamDescriptor::setAnimates(bool animates) { props_.propSetInt(kOfxParamPropAnimates, animates); }

void StringParamDescriptor::setDefault(const std::string& value) {
    props_.propSetString(kOfxParamPropDefault, value);
}
// The host knows the mode by a string, so the enum is mapped before it is written.
void StringParamDescriptor::setStringType(StringTypeEnum type) {
    props_.propSetString(kOfxParamPropStringMode, mapStringTypeEnumToString(type));
}

void IntParamDescriptor::setDefault(int value) { props_.propSetInt(kOfxParamPropDefault, value); }
// Limits the values themselves, whereas setDisplayRange sets the span a slider shows. The bounds
// are passed on as given, without comparing them.
void IntParamDescriptor::setRange(int minimum, int maximum) {
    props_.propSetInt(kOfxParamPropMin, minimum);
    props_.propSetInt(kOfxParamPropMax, maximum);
}
void IntParamDescriptor::setDisplayRange(int minimum, int maximum) {
    props_.propSetInt(kOfxParamPropDisplayMin, minimum);
    props_.propSetInt(kOfxParamPropDisplayMax, maximum);
}

void Int2DParamDescriptor::setDefault(int x, int y) { setInts(kOfxParamPropDefault, x, y); }
// The arguments are grouped by bound, not by axis: setRange(0, 10, 100, 200) writes the minimum as
// {0, 10} and the maximum as {100, 200}.
void Int2DParamDescriptor::setRange(int minX, int minY, int maxX, int maxY) {
    setInts(kOfxParamPropMin, minX, minY);
    setInts(kOfxParamPropMax, maxX, maxY);
}
void Int2DParamDescriptor::setDisplayRange(int minX, int minY, int maxX, int maxY) {
    setInts(kOfxParamPropDisplayMin, minX, minY);
    setInts(kOfxParamPropDisplayMax, maxX, maxY);
}

void BaseDoubleParamDescriptor::setDigits(int digits) { props_.propSetInt(kOfxParamPropDigits, digits); }
void BaseDoubleParamDescriptor::setIncrement(double increment) {
    props_.propSetDouble(kOfxParamPropIncrement, increment);
}

void DoubleParamDescriptor::setDefault(double value) { props_.propSetDouble(kOfxParamPropDefault, value); }
void DoubleParamDescriptor::setRange(double minimum, double maximum) {
    props_.propSetDouble(kOfxParamPropMin, minimum);
    props_.propSetDouble(kOfxParamPropMax, maximum);
}
void DoubleParamDescriptor::setDisplayRange(double minimum, double maximum) {
    props_.propSetDouble(kOfxParamPropDisplayMin, minimum);
    props_.propSetDouble(kOfxParamPropDisplayMax, maximum);
}

void Double2DParamDescriptor::setDefault(double x, double y) { setDoubles(kOfxParamPropDefault, x, y); }
// Takes both minimums first and then both maximums, as in Int2DParamDescriptor.
void Double2DParamDescriptor::setRange(double minX, double minY, double maxX, double maxY) {
    setDoubles(kOfxParamPropMin, minX, minY);
    setDoubles(kOfxParamPropMax, maxX, maxY);
}
void Double2DParamDescriptor::setDisplayRange(double minX, double minY, double maxX, double maxY) {
    setDoubles(kOfxParamPropDisplayMin, minX, minY);
    setDoubles(kOfxParamPropDisplayMax, maxX, maxY);
}

void BooleanParamDescriptor::setDefault(bool value) { props_.propSetInt(kOfxParamPropDefault, value); }

void ChoiceParamDescriptor::appendOption(const std::string& label) {
    // The current number of options is also the next free index: with two listed, the new label
    // goes to index 2. The order of calls therefore fixes the numbers that setDefault and the
    // parameter's value use.
    const int count = props_.propGetDimension(kOfxParamPropChoiceOption, false);
    props_.propSetString(kOfxParamPropChoiceOption, label, count);
}
// The index counts from 0 in the order the options were appended.
void ChoiceParamDescriptor::setDefault(int index) { props_.propSetInt(kOfxParamPropDefault, index); }

void GroupParamDescriptor::setOpen(bool open) { props_.propSetInt(kOfxParamPropGroupOpen, open); }

// Children are listed by name in the order they are added, each at the index equal to the count so
// far.
void PageParamDescriptor::addChild(const ParamDescriptor& child) {
    const int count = props_.propGetDimension(kOfxParamPropPageChild, false);
    props_.propSetString(kOfxParamPropPageChild, child.getName(), count);
}

void ParamSetDescriptor::defineParamDescriptor(const char* name, ParamTypeEnum type,
                                               OfxPropertySetHandle& props) {
    // Cleared first, so the caller does not keep an old handle when the host refuses and the next
    // statement throws.
    props = nullptr;
    throwSuiteStatusException(
        parameterSuite().paramDefine(paramSet_, mapParamTypeEnumToString(type), name, &props));
}

// The class and the type constant must agree, since the host sees the constant and the caller gets
// the class. The template body is visible in this source file alone, so the public define methods
// that use it are here too.
template <class Descriptor>
Descriptor* ParamSetDescriptor::define(const std::string& name, ParamTypeEnum type) {
    OfxPropertySetHandle props = nullptr;
    // The host is asked before anything is stored, so a refusal throws with the map unchanged.
    defineParamDescriptor(name.c_str(), type, props);
    auto descriptor = std::make_unique<Descriptor>(name, type, props);
    // The plain pointer is taken before the move empties the unique_ptr. The map keeps ownership,
    // so callers must not delete the result.
    Descriptor* result = descriptor.get();
    descriptors_[name] = std::move(descriptor);
    return result;
}

StringParamDescriptor* ParamSetDescriptor::defineStringParam(const std::string& name) {
    return define<StringParamDescriptor>(name, eStringParam);
}
IntParamDescriptor* ParamSetDescriptor::defineIntParam(const std::string& name) {
    return define<IntParamDescriptor>(name, eIntParam);
}
Int2DParamDescriptor* ParamSetDescriptor::defineInt2DParam(const std::string& name) {
    return define<Int2DParamDescriptor>(name, eInt2DParam);
}
DoubleParamDescriptor* ParamSetDescriptor::defineDoubleParam(const std::string& name) {
    return define<DoubleParamDescriptor>(name, eDoubleParam);
}
Double2DParamDescriptor* ParamSetDescriptor::defineDouble2DParam(const std::string& name) {
    return define<Double2DParamDescriptor>(name, eDouble2DParam);
}
BooleanParamDescriptor* ParamSetDescriptor::defineBooleanParam(const std::string& name) {
    return define<BooleanParamDescriptor>(name, eBooleanParam);
}
ChoiceParamDescriptor* ParamSetDescriptor::defineChoiceParam(const std::string& name) {
    return define<ChoiceParamDescriptor>(name, eChoiceParam);
}
GroupParamDescriptor* ParamSetDescriptor::defineGroupParam(const std::string& name) {
    return define<GroupParamDescriptor>(name, eGroupParam);
}
PageParamDescriptor* ParamSetDescriptor::definePageParam(const std::string& name) {
    return define<PageParamDescriptor>(name, ePageParam);
}
// A push button holds no value, so its descriptor offers just the common setters such as label,
// hint and parent.
PushButtonParamDescriptor* ParamSetDescriptor::definePushButtonParam(const std::string& name) {
    return define<PushButtonParamDescriptor>(name, ePushButtonParam);
}

}  // namespace OFX
