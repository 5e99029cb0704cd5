// Parameter values as text, as the command line takes and prints them.
#pragma once

#include <string>

#include "Plugins/OpenFX/Host/Param.h"

namespace ofxhost {

// Integer and Double: one number; 2D and 3D kinds, RGB and RGBA: numbers separated by commas ("x,y");
// Boolean: 0 or 1; Choice: an option label or a zero-based index; String: the text as it is. False with a
// one-line message when the text does not fit the kind (ranges are not checked here).
bool ParseParamValue(const Param& param, const std::string& text, ParamValue* value, std::string* error);

// False with a one-line message when a number lies outside the parameter's minimum and maximum.
bool CheckParamRange(const Param& param, const ParamValue& value, std::string* error);

// The shortest text that reads back to the same value; choices as their index, strings as they are.
std::string FormatParamValue(const Param& param, const ParamValue& value);
std::string FormatNumber(double number);

}  // namespace ofxhost
