#pragma once
// The texture rectangle of one face of an analytic primitive: [uLo, uHi] x [vLo, vHi] in texture space,
// and how the face's grid runs across it (orientation 0 to 3, see MeshAccess::BlastBoxSide).

struct CuMapInt {
    double uLo;
    double uHi;
    double vLo;
    double vHi;
    int orientation;
};
