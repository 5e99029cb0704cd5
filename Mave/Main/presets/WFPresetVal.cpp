/*
 * Stores one typed preset datum and converts between type codes, type names and payload layouts.
 * The type decides how the payload is read: WFArrayLength gives a fixed count of doubles for the
 * array types, and 0 sends the other types down the text path. Strings and payloads come from
 * strdup or malloc and are released with free, so a buffer put into a field directly must come
 * from the same family.
 */
#include "Mave/Main/presets/WFPresetVal.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Indexed by the WFValueType codes, so the order here and kTypeCount must follow the enum.
const char* const kTypeNames[] = {"missing", "null", "dbl",  "str",   "rgb",   "json", "i64",
                                  "pnt",     "vec",  "rect", "octet", "xform", "hwnd"};
constexpr int kTypeCount = 13;

char* Duplicate(const char* text) { return text ? strdup(text) : nullptr; }

}  // namespace

WFPresetVal::WFPresetVal() : name(strdup("")) { number.i = 0; }

WFPresetVal::WFPresetVal(int32_t valueType, const char* valueName)
    : type(valueType), name(strdup(valueName ? valueName : "")) {
    // Clears the whole union, so the number reads as zero through either member.
    number.i = 0;
}

WFPresetVal::WFPresetVal(const WFPresetVal& other)
    : type(other.type), name(strdup(other.name)), number(other.number), tooltip(Duplicate(other.tooltip)) {
    // An array type copies its fixed size, 12 doubles for "xform", because doubles have no
    // terminator to stop at. An array without a payload stays null in the copy.
    const int doubles = WFArrayLength(type);
    if (doubles > 0 && other.payload) {
        payload = malloc(doubles * sizeof(double));
        memcpy(payload, other.payload, doubles * sizeof(double));
    } else if (doubles == 0) {
        payload = Duplicate(other.Text());
    }
}

WFPresetVal::~WFPresetVal() {
    free(name);
    free(payload);
    free(tooltip);
}

int WFPresetVal::WFValueTypeFromString(const char* text) {
    if (!text) return kWFMissing;
    for (int code = 1; code < kTypeCount; ++code)
        if (strcmp(text, kTypeNames[code]) == 0) return code;
    return kWFMissing;
}

void WFPresetVal::SetName(const char* text) {
    free(name);
    name = strdup(text ? text : "");
}

void WFPresetVal::SetText(const char* text) {
    free(payload);
    payload = Duplicate(text);
}

void WFPresetVal::SetTooltip(const char* text) {
    free(tooltip);
    tooltip = Duplicate(text);
}

void WFPresetVal::SetDoubles(const double* values) {
    const int doubles = WFArrayLength(type);
    if (doubles == 0) return;
    // An existing buffer is reused, which relies on the type still having the array length it was
    // allocated for.
    if (!payload) payload = malloc(doubles * sizeof(double));
    memcpy(payload, values, doubles * sizeof(double));
    if (type == kWFRgb) number.d = WFPackedColour(values);
}

const char* WFValueTypeName(int type) {
    return type >= 1 && type < kTypeCount ? kTypeNames[type] : "missing";
}

int WFArrayLength(int type) {
    switch (type) {
        case kWFRgb:
            return 3;
        case kWFPnt:
            return 2;
        case kWFVec:
            return 3;
        case kWFRect:
            return 4;
        case kWFOctet:
            return 8;
        case kWFXform:
            return 12;
        default:
            return 0;
    }
}

double WFPackedColour(const double* rgb) {
    // Red has weight 1, green 256 and blue 65536: {255, 128, 0} gives 255 + 32768 = 33023, and a
    // channel of 300 counts as 255.
    double packed = 0;
    double weight = 1;
    for (int c = 0; c < 3; ++c, weight *= 256) {
        const double channel = rgb[c] < 0 ? 0 : rgb[c] > 255 ? 255 : rgb[c];
        packed += weight * std::nearbyint(channel);
    }
    return packed;
}

WFPresetVal* WFNewDblValue(const char* name, double value) {
    WFPresetVal* v = new WFPresetVal(kWFDbl, name);
    v->number.d = value;
    return v;
}

WFPresetVal* WFNewStrValue(const char* name, const char* text) {
    WFPresetVal* v = new WFPresetVal(kWFStr, name);
    v->SetText(text);
    return v;
}

WFPresetVal* WFNewI64Value(const char* name, int64_t value) {
    WFPresetVal* v = new WFPresetVal(kWFI64, name);
    v->number.i = value;
    return v;
}

WFPresetVal* WFNewArrayValue(const char* name, int32_t type, const double* values) {
    WFPresetVal* v = new WFPresetVal(type, name);
    v->SetDoubles(values);
    return v;
}
