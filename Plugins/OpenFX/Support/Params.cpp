/*
 * Reads and writes parameter values of a live effect through the host's parameter suite. ParamSet
 * looks a parameter up by name, checks its type, wraps the host handle in the matching class and
 * caches the wrapper for later fetches. The wrappers store no values, so each get or set goes to
 * the host. Value calls throw on a bad status, while a fetch that finds no fitting parameter
 * returns null, so callers must test the pointer. The suite's value functions are variadic, so
 * argument types have to match what the host expects exactly.
 */
#include "Plugins/OpenFX/Support/Params.h"

#include "Plugins/OpenFX/Support/Exceptions.h"
#include "Plugins/OpenFX/Support/Suites.h"

namespace OFX {
namespace {

const OfxParameterSuiteV1& suite() { return parameterSuite(); }

void check(OfxStatus status) { throwSuiteStatusException(status); }

// The current value, or the value at time, of a one-value parameter, read as T through the varargs.
template <class T>
T currentValue(OfxParamHandle handle) {
    // T must be the type the host writes for this parameter, int or double here. The compiler
    // cannot check it behind the varargs, and a mismatch would corrupt the value or the stack.
    T value = 0;
    check(suite().paramGetValue(handle, &value));
    return value;
}

template <class T>
T valueAtTime(OfxParamHandle handle, double time) {
    T value = 0;
    check(suite().paramGetValueAtTime(handle, time, &value));
    return value;
}

// Picks the class for a type constant. A new parameter type needs its own case here as well as a
// fetch method.
std::unique_ptr<Param> makeParam(const std::string& name, ParamTypeEnum type, OfxParamHandle handle,
                                 OfxPropertySetHandle props) {
    switch (type) {
        case eStringParam:
            return std::make_unique<StringParam>(name, type, handle, props);
        case eIntParam:
            return std::make_unique<IntParam>(name, type, handle, props);
        case eInt2DParam:
            return std::make_unique<Int2DParam>(name, type, handle, props);
        case eDoubleParam:
            return std::make_unique<DoubleParam>(name, type, handle, props);
        case eDouble2DParam:
            return std::make_unique<Double2DParam>(name, type, handle, props);
        case eBooleanParam:
            return std::make_unique<BooleanParam>(name, type, handle, props);
        case eChoiceParam:
            return std::make_unique<ChoiceParam>(name, type, handle, props);
        case eGroupParam:
            return std::make_unique<GroupParam>(name, type, handle, props);
        case ePageParam:
            return std::make_unique<PageParam>(name, type, handle, props);
        case ePushButtonParam:
            return std::make_unique<PushButtonParam>(name, type, handle, props);
    }
    return nullptr;
}

}  // namespace

Param::Param(const std::string& name, ParamTypeEnum type, OfxParamHandle handle, OfxPropertySetHandle props)
    : handle_(handle), props_(props), name_(name), type_(type) {}

// Changes the live parameter's property, not its value, so it goes through the property set
// instead of the parameter suite.
void Param::setIsSecret(bool secret) { props_.propSetInt(kOfxParamPropSecret, secret); }
void Param::setEnabled(bool enabled) { props_.propSetInt(kOfxParamPropEnabled, enabled); }

// The count bounds getKeyTime: with 3 keys, indices 0 to 2 are valid.
unsigned ValueParam::getNumKeys() const {
    unsigned count = 0;
    check(suite().paramGetNumKeys(handle_, &count));
    return count;
}

double ValueParam::getKeyTime(unsigned index) const {
    OfxTime time = 0;
    // An index the host rejects comes back as a bad status and is thrown, so the initial 0 is not
    // returned as a key time.
    check(suite().paramGetKeyTime(handle_, index, &time));
    return time;
}

void ValueParam::deleteAllKeys() { check(suite().paramDeleteAllKeys(handle_)); }

std::string StringParam::getValue() const {
    char* value = nullptr;
    check(suite().paramGetValue(handle_, &value));
    // The characters belong to the host and may not outlast later calls, so they are copied at
    // once. A null pointer reads as an empty string.
    return value ? std::string(value) : std::string();
}

// The text is passed as a C string, so the host sees it up to the first zero character.
void StringParam::setValue(const std::string& value) { check(suite().paramSetValue(handle_, value.c_str())); }

int IntParam::getValue() const { return currentValue<int>(handle_); }

int IntParam::getValueAtTime(double time) const { return valueAtTime<int>(handle_, time); }

void IntParam::setValue(int value) { check(suite().paramSetValue(handle_, value)); }

void IntParam::setRange(int minimum, int maximum) {
    props_.propSetInt(kOfxParamPropMin, minimum);
    props_.propSetInt(kOfxParamPropMax, maximum);
}

void IntParam::setDisplayRange(int minimum, int maximum) {
    props_.propSetInt(kOfxParamPropDisplayMin, minimum);
    props_.propSetInt(kOfxParamPropDisplayMax, maximum);
}

void Int2DParam::getValueAtTime(double time, int& x, int& y) const {
    // Read into locals first, so x and y keep their old values when the host refuses and check
    // throws.
    int vx = 0, vy = 0;
    check(suite().paramGetValueAtTime(handle_, time, &vx, &vy));
    x = vx;
    y = vy;
}

void Int2DParam::setValue(int x, int y) { check(suite().paramSetValue(handle_, x, y)); }

double DoubleParam::getValue() const { return currentValue<double>(handle_); }

double DoubleParam::getValueAtTime(double time) const { return valueAtTime<double>(handle_, time); }

// The argument has to be a double here. An int passed through the varargs would not be converted,
// and the host would misread it.
void DoubleParam::setValue(double value) { check(suite().paramSetValue(handle_, value)); }

void DoubleParam::setValueAtTime(double time, double value) {
    // The time comes before the value, as the suite expects, and both travel as double.
    check(suite().paramSetValueAtTime(handle_, time, value));
}

void Double2DParam::getValueAtTime(double time, double& x, double& y) const {
    double vx = 0, vy = 0;
    // One pointer per dimension, x first. The host takes as many as the parameter has dimensions.
    check(suite().paramGetValueAtTime(handle_, time, &vx, &vy));
    x = vx;
    y = vy;
}

void Double2DParam::setValue(double x, double y) { check(suite().paramSetValue(handle_, x, y)); }

void Double2DParam::setValueAtTime(double time, double x, double y) {
    check(suite().paramSetValueAtTime(handle_, time, x, y));
}

// Booleans travel as int through the varargs.
bool BooleanParam::getValue() const { return currentValue<int>(handle_) != 0; }

// Read as int because the host writes an int; giving it the address of a bool would let it write
// past the end.
bool BooleanParam::getValueAtTime(double time) const { return valueAtTime<int>(handle_, time) != 0; }

void BooleanParam::setValue(bool value) { check(suite().paramSetValue(handle_, int(value))); }

// The value is the option's position counted from 0, not its label.
int ChoiceParam::getValue() const { return currentValue<int>(handle_); }

void ChoiceParam::setValue(int index) { check(suite().paramSetValue(handle_, index)); }

// Returns the cached wrapper or makes one. The lock is held across the lookup and the host calls,
// so two threads fetching the same name get the same object.
Param* ParamSet::findOrCreate(const std::string& name, ParamTypeEnum type) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = params_.find(name);
    // A name already fetched as another type gives null: after a fetch of "size" as a double,
    // asking for it as an int fails without a call to the host.
    if (found != params_.end()) return found->second->getType() == type ? found->second.get() : nullptr;
    OfxParamHandle handle = nullptr;
    OfxPropertySetHandle props = nullptr;
    // The status is tested here and not thrown, because an absent parameter is an ordinary answer
    // to a fetch.
    if (suite().paramGetHandle(paramSet_, name.c_str(), &handle, &props) != kOfxStatOK || !handle)
        return nullptr;
    // The property set is an optional result of paramGetHandle, so it is asked for separately when
    // it did not arrive.
    if (!props && suite().paramGetPropertySet(handle, &props) != kOfxStatOK) return nullptr;
    // A host that does not say the type is trusted by name.
    const std::string hostType = PropertySet(props).propGetStringOr(kOfxParamPropType, "");
    // A host type that differs from the requested one is refused before a wrapper exists, since
    // value calls through the wrong class would pass the wrong varargs.
    if (!hostType.empty() && hostType != mapParamTypeEnumToString(type)) return nullptr;
    // The map owns the wrapper through a unique_ptr, so the returned pointer stays valid while
    // other parameters are added. Callers do not delete it.
    std::unique_ptr<Param>& slot = params_[name];
    slot = makeParam(name, type, handle, props);
    return slot.get();
}

// In each fetch method the class and the constant must name the same kind, because the constant
// decides which class makeParam builds.
StringParam* ParamSet::fetchStringParam(const std::string& name) {
    return fetchAs<StringParam>(name, eStringParam);
}
IntParam* ParamSet::fetchIntParam(const std::string& name) { return fetchAs<IntParam>(name, eIntParam); }
Int2DParam* ParamSet::fetchInt2DParam(const std::string& name) {
    return fetchAs<Int2DParam>(name, eInt2DParam);
}
DoubleParam* ParamSet::fetchDoubleParam(const std::string& name) {
    return fetchAs<DoubleParam>(name, eDoubleParam);
}
Double2DParam* ParamSet::fetchDouble2DParam(const std::string& name) {
    return fetchAs<Double2DParam>(name, eDouble2DParam);
}
BooleanParam* ParamSet::fetchBooleanParam(const std::string& name) {
    return fetchAs<BooleanParam>(name, eBooleanParam);
}
ChoiceParam* ParamSet::fetchChoiceParam(const std::string& name) {
    return fetchAs<ChoiceParam>(name, eChoiceParam);
}
GroupParam* ParamSet::fetchGroupParam(const std::string& name) {
    return fetchAs<GroupParam>(name, eGroupParam);
}
PageParam* ParamSet::fetchPageParam(const std::string& name) { return fetchAs<PageParam>(name, ePageParam); }
PushButtonParam* ParamSet::fetchPushButtonParam(const std::string& name) {
    return fetchAs<PushButtonParam>(name, ePushButtonParam);
}

// Opens a group of changes that the host can treat as one undo step under this name. Each call
// needs a matching endEditBlock, also when a setter in between throws.
void ParamSet::beginEditBlock(const std::string& name) {
    check(suite().paramEditBegin(paramSet_, name.c_str()));
}

void ParamSet::endEditBlock() { check(suite().paramEditEnd(paramSet_)); }

}  // namespace OFX
