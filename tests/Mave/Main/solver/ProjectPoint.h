#pragma once
// The distorted image point of a world point in frame f of one of the run's cameras (the first unless
// told), as the solver measures it; the lens's PartiaLens must be made.

#include "Mave/Main/lens/PartiaLens.h"
#include "Mave/Main/solver/Crank.h"

inline QvPoint ProjectPoint(const Crank& run, int f, const Vector& point, int camera = 0) {
    const ObjTrace& cam = *run.objects[camera];
    const LensTrace& lens = *cam.lens;
    const double s = lens.focalScale * lens.focal[f];
    const Vector v =
        cam.rot[f] * Vector{point.x - cam.pos[f].x, point.y - cam.pos[f].y, point.z - cam.pos[f].z};
    const QvPoint h{s * v.x / -v.z, -s * lens.aspect * v.y / -v.z};
    QvPoint out{};
    double jd[4], gd[2];
    MStrident<2, 2> j{jd, 2, 2, 2};
    MStrident<2, 1> g{gd, 2, 1, 1};
    Strident none{nullptr, 2, 0, 0};
    lens.partiaLens->Eval(f, h, out, j, none, g, 1);
    return out;
}
