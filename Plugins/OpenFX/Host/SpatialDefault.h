// Defaults of spatial double parameters given in normalised coordinates (0 to 1 across the project).
#pragma once

#include "Plugins/OpenFX/Api/ofxCore.h"
#include "Plugins/OpenFX/Host/Param.h"

namespace ofxhost {

// The canonical default of a parameter whose kOfxParamPropDefaultCoordinateSystem is normalised and whose
// double type is X, Y or XY (sizes: scaled by the project size) or their Absolute forms (positions: scaled,
// then moved by the project offset). False for every other parameter, whose default needs no conversion;
// the deprecated Normalised double types keep normalised values, as the plug-in reads them so.
bool CanonicalDefault(const Param& param, OfxPointD projectSize, OfxPointD projectOffset, ParamValue* value);

}  // namespace ofxhost
