/*
 * Keeps what an OpenFX plug-in's parameters hold: their properties, a constant value and animation
 * keys sorted by time. A descriptor is built from a kind and a name; an instance then copies its
 * properties and starts from the default they carry. A value should pass normalise before it is
 * stored, since the setters keep what they are given. Reading a value and integrating both go
 * through interpolate, which turns to heldAt wherever there is nothing to blend. One mutex covers
 * value and keys, and the private helpers expect it to be held already, because std::mutex cannot
 * be locked twice by one thread.
 */
#include "Plugins/OpenFX/Host/Param.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <iterator>

namespace ofxhost {
namespace {

struct KindName {
    ParamKind kind;
    const char* type;
};

// One row for each ParamKind, searched in both directions by ParamKindFromType and ParamTypeName.
// A kind without a row could not be defined through its type string and would get an empty type
// name.
const KindName kKinds[] = {
    {ParamKind::Integer, kOfxParamTypeInteger},   {ParamKind::Double, kOfxParamTypeDouble},
    {ParamKind::Boolean, kOfxParamTypeBoolean},   {ParamKind::Choice, kOfxParamTypeChoice},
    {ParamKind::RGBA, kOfxParamTypeRGBA},         {ParamKind::RGB, kOfxParamTypeRGB},
    {ParamKind::Double2D, kOfxParamTypeDouble2D}, {ParamKind::Integer2D, kOfxParamTypeInteger2D},
    {ParamKind::Double3D, kOfxParamTypeDouble3D}, {ParamKind::Integer3D, kOfxParamTypeInteger3D},
    {ParamKind::String, kOfxParamTypeString},     {ParamKind::Group, kOfxParamTypeGroup},
    {ParamKind::Page, kOfxParamTypePage},         {ParamKind::PushButton, kOfxParamTypePushButton},
};

// Booleans and choices are left out although IsIntegerKind includes them: halfway between choices
// 0 and 4 lies 2, an option that neither key names.
bool interpolatesLinearly(ParamKind kind) {
    return IsDoubleKind(kind) || kind == ParamKind::Integer || kind == ParamKind::Integer2D ||
           kind == ParamKind::Integer3D;
}

std::vector<std::string> dimensionLabels(ParamKind kind) {
    const bool colour = kind == ParamKind::RGB || kind == ParamKind::RGBA;
    std::vector<std::string> labels =
        colour ? std::vector<std::string>{"r", "g", "b", "a"} : std::vector<std::string>{"x", "y", "z"};
    // Cuts the list to the component count: RGB keeps r, g, b and Double2D keeps x, y.
    labels.resize(ValueDimension(kind));
    return labels;
}

// The host's own defaults of a descriptor of that kind; the plug-in may add further properties.
void defineDescriptorProps(PropertySet& p, ParamKind kind, const std::string& name) {
    p.defineString(kOfxPropType, {kOfxTypeParameter}, true, Access::ReadOnly);
    p.defineString(kOfxPropName, {name}, true, Access::ReadOnly);
    p.defineString(kOfxParamPropType, {ParamTypeName(kind)}, true, Access::ReadOnly);
    p.defineString(kOfxPropLabel, {name});
    p.defineString(kOfxPropShortLabel, {name});
    p.defineString(kOfxPropLongLabel, {name});
    p.defineString(kOfxParamPropScriptName, {name});
    p.defineString(kOfxParamPropHint, {""});
    p.defineString(kOfxParamPropParent, {""});
    p.defineInt(kOfxParamPropSecret, {0});
    p.defineInt(kOfxParamPropEnabled, {1});
    p.definePointer(kOfxParamPropDataPtr, {nullptr});
    p.defineString(kOfxPropIcon, {"", ""});
    const int n = ValueDimension(kind);
    if (kind == ParamKind::Page) p.defineString(kOfxParamPropPageChild, {}, false);
    if (kind == ParamKind::Group) p.defineInt(kOfxParamPropGroupOpen, {1});
    // Groups, pages and push buttons stop here without animation, default or range properties, so
    // animates() has to check the dimension before it reads one.
    if (n == 0) return;

    // Strings start with 0, so setKey refuses them unless this property is changed.
    p.defineInt(kOfxParamPropAnimates, {IsStringKind(kind) ? 0 : 1});
    p.defineInt(kOfxParamPropIsAnimating, {0}, true, Access::ReadOnly);
    p.defineInt(kOfxParamPropIsAutoKeying, {0}, true, Access::ReadOnly);
    p.defineInt(kOfxParamPropPersistant, {1});
    p.defineInt(kOfxParamPropEvaluateOnChange, {1});
    p.defineInt(kOfxParamPropPluginMayWrite, {0});
    p.defineInt(kOfxParamPropCanUndo, {1});
    p.defineString(kOfxParamPropCacheInvalidation, {kOfxParamInvalidateValueChange});
    p.definePointer(kOfxParamPropInteractV1, {nullptr});
    if (IsStringKind(kind)) {
        p.defineString(kOfxParamPropDefault, {""});
        p.defineString(kOfxParamPropStringMode, {kOfxParamStringIsSingleLine});
        p.defineInt(kOfxParamPropStringFilePathExists, {1});
    } else if (kind == ParamKind::Boolean) {
        p.defineInt(kOfxParamPropDefault, {0});
    } else if (kind == ParamKind::Choice) {
        p.defineInt(kOfxParamPropDefault, {0});
        // The list starts empty, and until options are added normalise refuses every index, even
        // the default 0.
        p.defineString(kOfxParamPropChoiceOption, {}, false);
        p.defineInt(kOfxParamPropChoiceOrder, {}, false);
    } else if (IsIntegerKind(kind)) {
        p.defineInt(kOfxParamPropDefault, std::vector<int>(n, 0));
        // With the full int range, the clamp in normalise changes no value that fits an int until
        // narrower limits are set.
        p.defineInt(kOfxParamPropMin, std::vector<int>(n, INT_MIN));
        p.defineInt(kOfxParamPropMax, std::vector<int>(n, INT_MAX));
        p.defineInt(kOfxParamPropDisplayMin, std::vector<int>(n, INT_MIN));
        p.defineInt(kOfxParamPropDisplayMax, std::vector<int>(n, INT_MAX));
        if (n > 1) p.defineString(kOfxParamPropDimensionLabel, dimensionLabels(kind));
    } else {
        const bool colour = kind == ParamKind::RGB || kind == ParamKind::RGBA;
        p.defineDouble(kOfxParamPropDefault, std::vector<double>(n, 0.0));
        p.defineDouble(kOfxParamPropMin, std::vector<double>(n, -DBL_MAX));
        p.defineDouble(kOfxParamPropMax, std::vector<double>(n, DBL_MAX));
        // Only the display range of colours is 0 to 1. normalise clamps to min and max, which stay
        // wide open, so a component of 2.5 is kept.
        p.defineDouble(kOfxParamPropDisplayMin, std::vector<double>(n, colour ? 0.0 : -DBL_MAX));
        p.defineDouble(kOfxParamPropDisplayMax, std::vector<double>(n, colour ? 1.0 : DBL_MAX));
        p.defineDouble(kOfxParamPropIncrement, {1.0});
        p.defineInt(kOfxParamPropDigits, {2});
        p.defineString(kOfxParamPropDoubleType, {kOfxParamDoubleTypePlain});
        p.defineString(kOfxParamPropDefaultCoordinateSystem, {kOfxParamCoordinatesCanonical});
        if (kind == ParamKind::Double) p.defineInt(kOfxParamPropShowTimeMarker, {0});
        if (n > 1) p.defineString(kOfxParamPropDimensionLabel, dimensionLabels(kind));
    }
}

// Component i of the range property name, by the kind's number type; fallback when missing.
double rangeValue(const PropertySet& p, ParamKind kind, const char* name, int i, double fallback) {
    // The dimension check covers a range with fewer entries than the kind has components: with one
    // entry on a Double2D, component 1 fails the test 1 > 1 and takes the fallback.
    if (IsIntegerKind(kind)) return p.dimension(name) > i ? p.getInt(name, i) : fallback;
    return p.dimension(name) > i ? p.getDouble(name, i) : fallback;
}

}  // namespace

bool ParamKindFromType(const std::string& type, ParamKind* kind) {
    // kind is written only on a match, so callers must test the result before they use it.
    for (const KindName& k : kKinds)
        if (type == k.type) {
            *kind = k.kind;
            return true;
        }
    return false;
}

const char* ParamTypeName(ParamKind kind) {
    for (const KindName& k : kKinds)
        if (k.kind == kind) return k.type;
    return "";
}

// This count sets the size of the numbers list, of the default and range properties, and of the
// argument list the suite reads or writes. The default branch serves the single-number kinds and
// strings, so a new kind with another count needs its own case.
int ValueDimension(ParamKind kind) {
    switch (kind) {
        case ParamKind::Group:
        case ParamKind::Page:
        case ParamKind::PushButton:
            return 0;
        case ParamKind::Double2D:
        case ParamKind::Integer2D:
            return 2;
        case ParamKind::Double3D:
        case ParamKind::Integer3D:
        case ParamKind::RGB:
            return 3;
        case ParamKind::RGBA:
            return 4;
        default:
            return 1;
    }
}

// Booleans and choices count as integers: their default is read with getInt, and the suite
// exchanges them with the plug-in as int.
bool IsIntegerKind(ParamKind kind) {
    return kind == ParamKind::Integer || kind == ParamKind::Integer2D || kind == ParamKind::Integer3D ||
           kind == ParamKind::Boolean || kind == ParamKind::Choice;
}

bool IsDoubleKind(ParamKind kind) {
    return kind == ParamKind::Double || kind == ParamKind::Double2D || kind == ParamKind::Double3D ||
           kind == ParamKind::RGB || kind == ParamKind::RGBA;
}

bool IsStringKind(ParamKind kind) { return kind == ParamKind::String; }

Param::Param(ParamKind kind, const std::string& name, ParamSet* set)
    : kind_(kind), name_(name), set_(set), isInstance_(false), props_(true) {
    defineDescriptorProps(props_, kind, name);
    props_.owner = this;
    // Must follow defineDescriptorProps, because the default is read back from the properties.
    state_.value = defaultValue();
}

Param::Param(const Param& descriptor, ParamSet* set)
    : kind_(descriptor.kind_),
      name_(descriptor.name_),
      set_(set),
      isInstance_(true),
      props_(descriptor.props_) {
    // The copied properties still carry the descriptor's type, so it is defined again for the
    // instance.
    props_.defineString(kOfxPropType, {kOfxTypeParameterInstance}, true, Access::ReadOnly);
    props_.owner = this;
    // Read from the copied properties, so a default that the plug-in set on the descriptor becomes
    // the starting value. The keys start empty.
    state_.value = defaultValue();
}

Param* Param::fromHandle(OfxParamHandle handle) {
    // A handle is the object's own address. The tag tells a parameter from a parameter set, whose
    // handle is made the same way with a different tag; null or a wrong tag gives nullptr.
    auto* param = reinterpret_cast<Param*>(handle);
    return param && param->magic_ == kMagic ? param : nullptr;
}

ParamValue Param::defaultValue() const {
    ParamValue v;
    const int n = ValueDimension(kind_);
    if (IsStringKind(kind_)) {
        v.text = props_.getString(kOfxParamPropDefault);
    } else if (IsIntegerKind(kind_)) {
        for (int i = 0; i < n; ++i) v.numbers.push_back(props_.getInt(kOfxParamPropDefault, i));
    } else {
        // Kinds without a value land here too, with n at 0, and return an empty list without
        // touching a default property they do not have.
        for (int i = 0; i < n; ++i) v.numbers.push_back(props_.getDouble(kOfxParamPropDefault, i));
    }
    return v;
}

bool Param::animates() const {
    return ValueDimension(kind_) > 0 && props_.getInt(kOfxParamPropAnimates) != 0;
}

// Works in place, so after a failure the components before the bad one may already be clamped; the
// caller should drop the value then.
OfxStatus Param::normalise(ParamValue* value) const {
    if (IsStringKind(kind_)) return value->numbers.empty() ? kOfxStatOK : kOfxStatErrValue;
    const int n = ValueDimension(kind_);
    if (static_cast<int>(value->numbers.size()) != n) return kOfxStatErrValue;
    for (int i = 0; i < n; ++i) {
        double& x = value->numbers[i];
        // NaN has to be caught before the clamp, since fmax and fmin would quietly replace it by a
        // bound.
        if (!std::isfinite(x)) return kOfxStatErrValue;
        // Fractions are refused rather than rounded: 3.0 passes for an integer, 3.5 does not.
        if (IsIntegerKind(kind_) && x != std::trunc(x)) return kOfxStatErrValue;
        if (kind_ == ParamKind::Boolean) {
            x = x != 0.0 ? 1.0 : 0.0;
        } else if (kind_ == ParamKind::Choice) {
            // With three options, 0, 1 and 2 pass and 3 is refused.
            if (x < 0 || x >= props_.dimension(kOfxParamPropChoiceOption)) return kOfxStatErrValue;
        } else {
            // The maximum is applied last, so it wins if the minimum is set above it.
            x = std::fmax(x, rangeValue(props_, kind_, kOfxParamPropMin, i, -DBL_MAX));
            x = std::fmin(x, rangeValue(props_, kind_, kOfxParamPropMax, i, DBL_MAX));
        }
    }
    return kOfxStatOK;
}

// lower_bound finds the first key at or after time. With keys at 0 and 10, time -3 gives the key
// at 0, time 4 steps back to the key at 0, time 10 is an exact hit, and time 15 reaches end() and
// steps back to the key at 10. The result refers into state_ and is not a copy.
const ParamValue& Param::heldAt(double time) const {
    const auto& keys = state_.keys;
    if (keys.empty()) return state_.value;
    auto after = keys.lower_bound(time);
    if (after == keys.begin()) return after->second;
    if (after == keys.end() || after->first != time) return std::prev(after)->second;
    return after->second;
}

ParamValue Param::interpolate(double time) const {
    const auto& keys = state_.keys;
    auto after = keys.lower_bound(time);
    // An empty map is caught here as well, as begin() equals end(), and heldAt then returns the
    // constant value. Past this test there is a key on either side of time.
    if (!interpolatesLinearly(kind_) || after == keys.begin() || after == keys.end() || after->first == time)
        return heldAt(time);
    auto before = std::prev(after);
    // Integer keys of 1 at time 0 and 4 at time 10, read at time 5: f is 0.5, the blend is 1 + 0.5
    // * 3 = 2.5, and std::round takes halves away from zero, giving 3. The divisor cannot be zero,
    // since map keys differ.
    const double f = (time - before->first) / (after->first - before->first);
    ParamValue v = before->second;
    for (size_t i = 0; i < v.numbers.size(); ++i) {
        v.numbers[i] += f * (after->second.numbers[i] - before->second.numbers[i]);
        if (IsIntegerKind(kind_)) v.numbers[i] = std::round(v.numbers[i]);
    }
    return v;
}

ParamValue Param::valueAt(double time) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return interpolate(time);
}

const char* Param::textAt(double time) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // heldAt refers to the stored text, whereas interpolate would return a temporary whose c_str()
    // ends with this statement.
    return heldAt(time).text.c_str();
}

ParamValue Param::derivativeAt(double time) const {
    std::lock_guard<std::mutex> lock(mutex_);
    ParamValue d;
    d.numbers.assign(ValueDimension(kind_), 0.0);
    const auto& keys = state_.keys;
    if (!IsDoubleKind(kind_) || keys.size() < 2) return d;
    // upper_bound makes a time on a key use the segment that starts there. With values 0, 5, 5 at
    // times 0, 10, 20 the slope is 0.5 at time 5 and 0 at time 10. Before the first key and from
    // the last key on, the curve is flat and the zeros stay.
    auto after = keys.upper_bound(time);
    if (after == keys.begin() || after == keys.end()) return d;
    auto before = std::prev(after);
    for (size_t i = 0; i < d.numbers.size(); ++i)
        d.numbers[i] =
            (after->second.numbers[i] - before->second.numbers[i]) / (after->first - before->first);
    return d;
}

// Exact for the piecewise-linear curve: trapezoids between the ends and the keys inside.
ParamValue Param::integral(double time1, double time2) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const double sign = time2 < time1 ? -1.0 : 1.0;
    const double lo = std::fmin(time1, time2), hi = std::fmax(time1, time2);
    std::vector<double> times = {lo};
    // Keys exactly at lo or hi are skipped, as both ends are in the list anyway.
    for (auto it = state_.keys.upper_bound(lo); it != state_.keys.end() && it->first < hi; ++it)
        times.push_back(it->first);
    times.push_back(hi);
    ParamValue sum;
    sum.numbers.assign(ValueDimension(kind_), 0.0);
    if (!IsDoubleKind(kind_)) return sum;
    // Keys of 0 at time 0 and 10 at time 10, integrated from 5 to 20, give the times 5, 10, 20 and
    // the areas 37.5 and 100, so 137.5. With the limits swapped, sign makes it -137.5.
    for (size_t k = 0; k + 1 < times.size(); ++k) {
        const ParamValue a = interpolate(times[k]), b = interpolate(times[k + 1]);
        for (size_t i = 0; i < sum.numbers.size(); ++i)
            sum.numbers[i] += sign * 0.5 * (a.numbers[i] + b.numbers[i]) * (times[k + 1] - times[k]);
    }
    return sum;
}

void Param::setValue(const ParamValue& value, double time) {
    std::lock_guard<std::mutex> lock(mutex_);
    // With keys present the constant value is left alone, and the key at time is added or
    // replaced. Whether there are keys does not change here, so syncAnimating is not needed.
    if (state_.keys.empty())
        state_.value = value;
    else
        state_.keys[time] = value;
}

bool Param::setKey(double time, const ParamValue& value) {
    if (!animates()) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    state_.keys[time] = value;
    syncAnimating();
    return true;
}

unsigned Param::numKeys() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<unsigned>(state_.keys.size());
}

// nth counts from 0 in order of time, the same numbering that keyIndex returns.
bool Param::keyTime(unsigned nth, double* time) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (nth >= state_.keys.size()) return false;
    *time = std::next(state_.keys.begin(), nth)->first;
    return true;
}

bool Param::keyIndex(double time, int direction, int* index) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Keys come in ascending time, so for -1 found is overwritten up to the last earlier key,
    // while for 1 the first later key ends the loop. With keys at 0, 10, 20 and time 10, the
    // directions -1, 0 and 1 give the indices 0, 1 and 2.
    int i = 0, found = -1;
    for (const auto& key : state_.keys) {
        if ((direction == 0 && key.first == time) || (direction < 0 && key.first < time)) found = i;
        if (direction > 0 && key.first > time) {
            found = i;
            break;
        }
        ++i;
    }
    if (found < 0) return false;
    *index = found;
    return true;
}

bool Param::deleteKey(double time) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The time must equal the key's time exactly; there is no tolerance.
    auto it = state_.keys.find(time);
    if (it == state_.keys.end()) return false;
    // The last key's value stays as the constant value.
    if (state_.keys.size() == 1) state_.value = it->second;
    state_.keys.erase(it);
    syncAnimating();
    return true;
}

void Param::deleteAllKeys(double time) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Has to come before clear(), because interpolate reads the keys. Keys of 0 at time 0 and 8 at
    // time 10, removed with time 5, leave the constant 4.
    if (!state_.keys.empty()) state_.value = interpolate(time);
    state_.keys.clear();
    syncAnimating();
}

std::vector<double> Param::keyTimes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<double> times;
    for (const auto& key : state_.keys) times.push_back(key.first);
    return times;
}

// The copy is made under the lock, so its value and keys belong together even while another thread
// writes.
ParamState Param::state() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_;
}

void Param::restore(const ParamState& state) {
    std::lock_guard<std::mutex> lock(mutex_);
    state_ = state;
    syncAnimating();
}

// Mirrors whether keys exist into the property the plug-in reads. Code that can make the key map
// empty or non-empty must call this afterwards, or the two disagree.
void Param::syncAnimating() { props_.setInt(kOfxParamPropIsAnimating, 0, state_.keys.empty() ? 0 : 1); }

}  // namespace ofxhost
