#pragma once
// What the zero-weighted tracker solves share: the tracker's set-up read from the scene, its usable
// frames as observation records, the error measure and the write-out of a result.
//
// Image positions are normalised tracker coordinates (u across the width, v across the height, -1 to
// 1). A frame's projection M maps a point (row vector) to q = X·R_M + t_M, seen at u = q0/q2,
// v = q1/(q2 + delta); M is Inv(pose of the object)·L, or for a near tracker of a moving object
// (pose of the object)·Inv(pose of its camera)·L, with L = diag(f, -f·aspect, -1).
// Everything reads through the phase and a few direct scene reads, and writes through its setters;
// calls for different trackers may run on several threads at once.

#include "Mave/Base/Tab.h"
#include "Mave/Main/numerics/QvPoint.h"
#include "Mave/Main/numerics/Transform.h"
#include "Mave/Main/numerics/Vector.h"
#include "Mave/Main/solver/Phase.h"

// The tracker, its object, camera and shot, and the shot values a solve needs.
struct ZWTSetup {
    TkInt tracker = -1;
    Pint object = -1;
    Pint camera = -1;
    ShInt shot = -1;
    int first = 0;
    int last = -1;
    double aspect = 1;  // image width over height
    int wantFar = 0;
    double worldSize = 0;
};

// One usable frame of the tracker.
struct ZWTObservation {
    QvPoint raw;        // the tracked position
    QvPoint corrected;  // with the lens distortion removed
    Transform projection;
    int frame;
    double weight;
    double focal;     // 1/tan(fov/2)
    double anamorph;  // the camera's anamorphic distance (0 for far trackers)
};

// Fills the tracker, its object (tracker field 13), camera (object field 1) and shot (camera field 2).
// Returns false when one of them names nothing in the scene.
bool ReadZWTRelations(Phase& phase, TkInt tracker, ZWTSetup& setup);

// 1 when the shot is a 360VR shot (bit 0 of shot field 118).
int IsVRShot(Phase& phase, ShInt shot);

// Reads the frame range, aspect, want-far flag and world size into a setup with its relations.
void ReadZWTShot(Phase& phase, ZWTSetup& setup);

// The usable frames in ascending order: a position with status bit 4 and a pose of the object (and, for
// a near tracker of a moving object, of its camera too). Weights come from the tracker's first frame
// when they are not animated; the anamorphic distance from the first frame unless it has two or more
// keys. out is emptied first and given the shot's frame count as capacity.
void CollectZWTObservations(Phase& phase, const ZWTSetup& setup, Tab<ZWTObservation>& out);

// Weighted RMS distance, in half image widths, between the tracked positions and the point P seen
// through each observation with the lens applied; far points are projected without translation. 0
// without observations.
double ZWTError(Phase& phase, const ZWTSetup& setup, const Tab<ZWTObservation>& observations,
                const Vector& P);

// Writes the point and state, the error and, when gotFar is not null, the got-far flag, inside the
// tracker facet's lock.
void WriteZWT(Phase& phase, TkInt tracker, const Vector& P, int state, double error, const int* gotFar);
