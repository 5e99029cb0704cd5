#pragma once
// One named, typed datum of a workflow preset: a leaf of the preset tree. A value owns its name,
// payload and tooltip (all from the malloc family); callers may fill the fields directly.
// One thread at a time.

#include <cstdint>

enum WFValueType : int32_t {
    kWFMissing = 0,
    kWFNull = 1,
    kWFDbl = 2,     // number.d
    kWFStr = 3,     // payload: text
    kWFRgb = 4,     // payload: 3 doubles 0..255; number.d: the packed colour
    kWFJson = 5,    // payload: a JSON fragment kept verbatim
    kWFI64 = 6,     // number.i
    kWFPnt = 7,     // payload: 2 doubles
    kWFVec = 8,     // payload: 3 doubles
    kWFRect = 9,    // payload: 4 doubles
    kWFOctet = 10,  // payload: 8 doubles
    kWFXform = 11,  // payload: 12 doubles
    kWFHwnd = 12,   // number.i: a window handle; never written to files
};

// Number of doubles in the payload of an array type ("rgb", "pnt", "vec", "rect", "octet",
// "xform"), 0 for the other types.
int WFArrayLength(int type);

struct WFPresetVal {
    int32_t type = kWFMissing;
    char* name;  // never null
    union {
        double d;   // "dbl" and "rgb"
        int64_t i;  // "i64" and "hwnd"
    } number;
    void* payload = nullptr;  // text for "str" and "json", doubles for the array types, else null
    char* tooltip = nullptr;

    // A "missing" value with an empty name.
    WFPresetVal();
    // A value of the type with a copy of name (null gives an empty name) and no payload.
    WFPresetVal(int32_t valueType, const char* valueName);
    // Deep copy: name, payload (the array type's fixed size, or the text) and tooltip are duplicated.
    WFPresetVal(const WFPresetVal& other);
    WFPresetVal& operator=(const WFPresetVal&) = delete;
    ~WFPresetVal();

    // The type code of a type name; exact and case-sensitive; unknown names give 0 ("missing").
    static int WFValueTypeFromString(const char* text);

    const char* Text() const { return static_cast<const char*>(payload); }
    // The payload text; empty when there is none or the type holds doubles.
    const char* Str() const { return WFArrayLength(type) == 0 && payload ? Text() : ""; }
    const double* Doubles() const { return static_cast<const double*>(payload); }
    double* Doubles() { return static_cast<double*>(payload); }

    // Replace the name, the text payload (of "str" and "json") or the tooltip with a copy (null
    // clears a text payload or tooltip; the name becomes empty).
    void SetName(const char* text);
    void SetText(const char* text);
    void SetTooltip(const char* text);
    // Sets the array payload from the type's count of doubles; for "rgb" also the packed colour.
    void SetDoubles(const double* values);
};

// The type name of a code: "missing" for 0 and every code outside 1 to 12.
const char* WFValueTypeName(int type);

// R + 256 G + 65536 B with each channel clamped to 0..255 and rounded to the nearest integer,
// ties to even.
double WFPackedColour(const double* rgb);

// New values, owned by the caller.
WFPresetVal* WFNewDblValue(const char* name, double value);
WFPresetVal* WFNewStrValue(const char* name, const char* text);
WFPresetVal* WFNewI64Value(const char* name, int64_t value);
WFPresetVal* WFNewArrayValue(const char* name, int32_t type, const double* values);
