// A parameter of the host, as a descriptor (properties only) or as an instance (properties, a value and
// keys). Numeric values of every kind are held as doubles (integers exactly); strings as text.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Plugins/OpenFX/Api/ofxParam.h"
#include "Plugins/OpenFX/Host/PropertySet.h"

namespace ofxhost {

enum class ParamKind {
    Integer,
    Double,
    Boolean,
    Choice,
    RGBA,
    RGB,
    Double2D,
    Integer2D,
    Double3D,
    Integer3D,
    String,
    Group,
    Page,
    PushButton
};

// The kind of an OpenFX parameter type string; false for types this host does not offer.
bool ParamKindFromType(const std::string& type, ParamKind* kind);
const char* ParamTypeName(ParamKind kind);
// Components of a value: 0 for kinds without one (group, page, push button), 1 for strings.
int ValueDimension(ParamKind kind);
bool IsIntegerKind(ParamKind kind);  // Integer, Integer2D, Integer3D, Boolean, Choice
bool IsDoubleKind(ParamKind kind);   // Double, Double2D, Double3D, RGB, RGBA
bool IsStringKind(ParamKind kind);

struct ParamValue {
    std::vector<double> numbers;  // ValueDimension entries for numeric kinds
    std::string text;             // strings
    bool operator==(const ParamValue& other) const { return numbers == other.numbers && text == other.text; }
};

// Everything undo restores: the value and the keys.
struct ParamState {
    ParamValue value;
    std::map<double, ParamValue> keys;
};

class ParamSet;

// Values and keys are safe from several threads; the properties guard themselves.
// Interpolation between keys: linear for doubles, linear then rounded for integers, held from the key at
// or before the time for booleans and choices; before the first key and after the last the end key holds.
class Param {
  public:
    Param(ParamKind kind, const std::string& name, ParamSet* set);
    // An instance of a descriptor: its properties, typed as an instance, and its default as value.
    Param(const Param& descriptor, ParamSet* set);

    ParamKind kind() const { return kind_; }
    const std::string& name() const { return name_; }
    ParamSet* set() const { return set_; }
    bool isInstance() const { return isInstance_; }
    PropertySet& props() { return props_; }
    const PropertySet& props() const { return props_; }

    ParamValue defaultValue() const;
    bool animates() const;
    // The value as the host stores it: clamped to the range for numbers, booleans 0 or 1. Fails
    // (kOfxStatErrValue) for a wrong component count, a non-finite number or a choice past its options.
    OfxStatus normalise(ParamValue* value) const;

    ParamValue valueAt(double time) const;
    // A string parameter's text at time, held by the parameter until its value or keys change.
    const char* textAt(double time) const;
    ParamValue derivativeAt(double time) const;             // doubles only, zeros otherwise
    ParamValue integral(double time1, double time2) const;  // doubles only
    // Sets the value; with keys present the key at time is set instead. The value must be normalised.
    void setValue(const ParamValue& value, double time);
    // Sets a key at time; false when the parameter does not animate.
    bool setKey(double time, const ParamValue& value);

    unsigned numKeys() const;
    bool keyTime(unsigned nth, double* time) const;
    // direction -1: the last key before time, 0: a key at time, 1: the first key after time.
    bool keyIndex(double time, int direction, int* index) const;
    bool deleteKey(double time);
    void deleteAllKeys(double time);  // the value at time stays as the value
    std::vector<double> keyTimes() const;

    ParamState state() const;
    void restore(const ParamState& state);

    OfxParamHandle handle() { return reinterpret_cast<OfxParamHandle>(this); }
    static Param* fromHandle(OfxParamHandle handle);

  private:
    ParamValue interpolate(double time) const;    // caller holds the lock
    const ParamValue& heldAt(double time) const;  // the value or key in force at time; ditto
    void syncAnimating();                         // caller holds the lock

    static constexpr uint32_t kMagic = 0x5041524d;  // "PARM"
    uint32_t magic_ = kMagic;
    ParamKind kind_;
    std::string name_;
    ParamSet* set_;
    bool isInstance_;
    PropertySet props_;
    mutable std::mutex mutex_;
    ParamState state_;

  public:
    ~Param() { magic_ = 0; }
};

}  // namespace ofxhost
