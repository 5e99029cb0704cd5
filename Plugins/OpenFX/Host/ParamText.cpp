/*
 * Turns parameter values into text and back, and checks their numbers against the parameter's
 * limits. ParseParamValue picks its path by kind: strings pass through untouched, choices are
 * matched as a label and then as an index, and the rest are split at commas and handed part by
 * part to parseNumber. A caller that wants the limits enforced passes the parsed value on to
 * CheckParamRange. Its message is built with the formatting functions.
 */
#include "Plugins/OpenFX/Host/ParamText.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace ofxhost {
namespace {

// Succeeds only when the whole text is one number, and leaves number unset otherwise. strtoll and
// strtod skip leading white space, so it is refused before they run.
bool parseNumber(const std::string& text, bool integer, double* number) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    errno = 0;
    char* end = nullptr;
    if (integer) {
        const long long v = std::strtoll(text.c_str(), &end, 10);
        // *end catches trailing characters, as in 12px. The bounds are those of a 32-bit int, so
        // 2147483648 is refused although long long holds it.
        if (errno || *end || v < -2147483648LL || v > 2147483647LL) return false;
        *number = double(v);
        return true;
    }
    const double v = std::strtod(text.c_str(), &end);
    // strtod also reads words such as inf and nan without setting errno, so isfinite has to refuse
    // them.
    if (errno || *end || !std::isfinite(v)) return false;
    *number = v;
    return true;
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

bool ParseParamValue(const Param& param, const std::string& text, ParamValue* value, std::string* error) {
    const ParamKind kind = param.kind();
    const int n = ValueDimension(kind);
    *value = ParamValue();
    if (n == 0) {
        *error = "parameter '" + param.name() + "' has no value";
        return false;
    }
    if (IsStringKind(kind)) {
        value->text = text;
        return true;
    }
    if (kind == ParamKind::Choice) {
        // Labels go before indices: with the options 2, 4 and 8, the text 2 selects index 0, not
        // index 2.
        const std::vector<std::string> options = param.props().getStrings(kOfxParamPropChoiceOption);
        for (size_t i = 0; i < options.size(); ++i)
            if (options[i] == text) {
                value->numbers = {double(i)};
                return true;
            }
        double index;
        if (parseNumber(text, true, &index) && index >= 0 && index < double(options.size())) {
            value->numbers = {index};
            return true;
        }
        *error = "bad value " + quoted(text) + " for choice '" + param.name() +
                 "': give an option label or an index from 0 to " + std::to_string(int(options.size()) - 1);
        return false;
    }
    // Starting with one empty part keeps empty fields: 1,,2 gives three parts, and parseNumber
    // then refuses the middle one.
    std::vector<std::string> parts(1);
    for (char c : text) {
        if (c == ',')
            parts.emplace_back();
        else
            parts.back() += c;
    }
    const bool integer = IsIntegerKind(kind);
    for (const std::string& part : parts) {
        double number;
        if (!parseNumber(part, integer, &number)) break;
        value->numbers.push_back(number);
    }
    // Both counts are needed: for a two-number kind, 1,2,x stops with two numbers but has three
    // parts. The size test also comes before numbers[0] is read.
    if (int(value->numbers.size()) != n || int(parts.size()) != n ||
        (kind == ParamKind::Boolean && value->numbers[0] != 0 && value->numbers[0] != 1)) {
        const char* shape = kind == ParamKind::Boolean ? "0 or 1"
                            : n == 1                   ? (integer ? "an integer" : "a number")
                            : n == 2 ? (integer ? "two integers as x,y" : "two numbers as x,y")
                                     : "numbers separated by commas";
        *error = "bad value " + quoted(text) + " for '" + param.name() + "': expected " + shape;
        *value = ParamValue();
        return false;
    }
    return true;
}

bool CheckParamRange(const Param& param, const ParamValue& value, std::string* error) {
    const ParamKind kind = param.kind();
    if (kind == ParamKind::Boolean || kind == ParamKind::Choice) return true;
    const bool integer = IsIntegerKind(kind);
    for (size_t i = 0; i < value.numbers.size(); ++i) {
        const PropertySet& p = param.props();
        // dimension gives -1 for a missing property, so an element that lacks a minimum or a
        // maximum is not checked.
        if (p.dimension(kOfxParamPropMin) <= int(i) || p.dimension(kOfxParamPropMax) <= int(i)) continue;
        const double lo =
            integer ? p.getInt(kOfxParamPropMin, int(i)) : p.getDouble(kOfxParamPropMin, int(i));
        const double hi =
            integer ? p.getInt(kOfxParamPropMax, int(i)) : p.getDouble(kOfxParamPropMax, int(i));
        if (value.numbers[i] < lo || value.numbers[i] > hi) {
            *error = "value " + FormatParamValue(param, value) + " for '" + param.name() +
                     "' is outside its range " + FormatNumber(lo) + " to " + FormatNumber(hi);
            return false;
        }
    }
    return true;
}

std::string FormatNumber(double number) {
    char text[64];
    // Whole numbers keep plain digits: 100000 prints as such, where the loop below would give
    // 1e+05.
    if (number == std::trunc(number) && std::fabs(number) < 1e15) {
        std::snprintf(text, sizeof text, "%.0f", number);
        return text;
    }
    // Tries more digits until the text reads back equal: 0.27 gives 0.3, then 0.27. Seventeen
    // digits are enough for any finite double.
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, number);
        if (std::strtod(text, nullptr) == number) break;
    }
    return text;
}

std::string FormatParamValue(const Param& param, const ParamValue& value) {
    if (IsStringKind(param.kind())) return value.text;
    std::string text;
    for (size_t i = 0; i < value.numbers.size(); ++i) text += (i ? "," : "") + FormatNumber(value.numbers[i]);
    return text;
}

}  // namespace ofxhost
