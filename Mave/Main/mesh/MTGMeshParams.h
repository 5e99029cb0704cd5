#pragma once
// The extraction parameters of one mesh in a texture extraction run, set per run and per frame by the
// mesh's projection and read by its sampling. The texture buffer's operations are handed them and use
// none.

#include "Mave/Main/numerics/Transform.h"

struct MTGMeshParams {
    int is360 = 0;           // 360-degree (equirectangular) footage
    double focalFactor = 0;  // at the frame
    double shotAspect = 0;
    double anamorphicDistance = 0;  // at the frame
    double tiltLimit = 0;           // cos((1 - mesh field 47) pi / 2)
    double tiltFalloff = 0;         // preference texFalloff
    Transform camera = {};          // camera transform at the frame
    Transform meshToCamera = {};
    Transform projection = {};
};
