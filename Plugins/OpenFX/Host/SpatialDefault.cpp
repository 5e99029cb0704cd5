/*
 * Converts a normalised default by finding the parameter's double type in a table, then scaling
 * each number and, for positions, adding the project offset. The output is written only when a row
 * matches.
 */
#include "Plugins/OpenFX/Host/SpatialDefault.h"

namespace ofxhost {
namespace {

struct SpatialType {
    const char* type;
    ParamKind kind;
    bool isY;  // a 1D type along Y (2D types run along X then Y)
    bool isAbsolute;
};

const SpatialType kSpatialTypes[] = {
    {kOfxParamDoubleTypeX, ParamKind::Double, false, false},
    {kOfxParamDoubleTypeXAbsolute, ParamKind::Double, false, true},
    {kOfxParamDoubleTypeY, ParamKind::Double, true, false},
    {kOfxParamDoubleTypeYAbsolute, ParamKind::Double, true, true},
    {kOfxParamDoubleTypeXY, ParamKind::Double2D, false, false},
    {kOfxParamDoubleTypeXYAbsolute, ParamKind::Double2D, false, true},
};

}  // namespace

bool CanonicalDefault(const Param& param, OfxPointD projectSize, OfxPointD projectOffset, ParamValue* value) {
    const PropertySet& p = param.props();
    if (p.getString(kOfxParamPropDefaultCoordinateSystem) != kOfxParamCoordinatesNormalised) return false;
    const std::string type = p.getString(kOfxParamPropDoubleType);
    for (const SpatialType& s : kSpatialTypes) {
        // Type and kind must both match, so a 1D type set on a 2D parameter is not converted.
        if (type != s.type || param.kind() != s.kind) continue;
        *value = param.defaultValue();
        for (size_t i = 0; i < value->numbers.size(); ++i) {
            // Index 1 exists only in 2D values. An absolute XY default of (0.5, 0.5) with size
            // 1920 x 1080 and offset (0, 100) becomes (960, 640).
            const bool alongY = s.isY || i == 1;
            value->numbers[i] *= alongY ? projectSize.y : projectSize.x;
            if (s.isAbsolute) value->numbers[i] += alongY ? projectOffset.y : projectOffset.x;
        }
        return true;
    }
    return false;
}

}  // namespace ofxhost
