#pragma once
// Rays of a 360-degree (equirectangular) camera: the observed direction of an image position with two
// unit vectors across it, and the ray from the camera to a tracker point.

#include "Mave/Main/solver/ObjTrace.h"

struct VRObservedRay {
    Vector D, T1, T2;  // the direction and its tangent basis
};

// The ray of image position (u, v), both spanning −1 .. 1; (0, 0) looks along −z.
VRObservedRay ObservedVRRay(double u, double v);

// The camera-space ray, in world units, to point X of object o at frame f; a far point X of a camera is
// a direction.
Vector PredictedVRRay(const ObjTrace& o, const Vector& X, bool far, int f);
