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
    TkInt partner = -1;  // the other eye's tracker of a stereo pair, given the same result
    int vr = 0;          // the shot is 360VR: observations are directions, projections viewing poses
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
    Pint object;      // whose pose the observation is seen through
    Pint camera;      // whose lens
    double aspect;    // of the camera's shot
};

// Fills the tracker, its object (tracker field 13), camera (object field 1) and shot (camera field 2).
// Returns false when one of them names nothing in the scene.
bool ReadZWTRelations(Phase& phase, TkInt tracker, ZWTSetup& setup);

// 1 when the shot is a 360VR shot (bit 0 of shot field 118).
int IsVRShot(Phase& phase, ShInt shot);

// Reads the frame range, aspect, want-far flag, world size and 360VR flag into a setup with its
// relations.
void ReadZWTShot(Phase& phase, ZWTSetup& setup);

// The usable frames in ascending order: a position with status bit 4 and a pose of the object (and, for
// a near tracker of a moving object, of its camera too). Weights come from the tracker's first frame
// when they are not animated; the anamorphic distance from the first frame unless it has two or more
// keys. out is emptied first and given the shot's frame count as capacity. On a 360VR shot no lens is
// read: corrected is the raw position and the projection the pose the observation is viewed through
// (the object's, or for a near tracker of a moving object its camera's in the object's coordinates).
void CollectZWTObservations(Phase& phase, const ZWTSetup& setup, Tab<ZWTObservation>& out);

// Weighted RMS distance, in half image widths, between the tracked positions and the point P seen
// through each observation with its camera's lens applied; far points are projected without
// translation. 0 without observations.
double ZWTError(Phase& phase, const ZWTSetup& setup, const Tab<ZWTObservation>& observations,
                const Vector& P);

// Appends the observations of b to those of a, keeping the frames ascending and, at a shared frame,
// a's observation first.
void MergeZWTObservations(Tab<ZWTObservation>& a, const Tab<ZWTObservation>& b);

// The far point of the summed direction S: the world size along S, with the tracker's locks substituted
// and the length restored. False when it has no direction.
bool FarZWTPoint(Phase& phase, const ZWTSetup& setup, const Vector& S, Vector& P);

// Writes the point and state, the error and, when gotFar is not null, the got-far flag of the setup's
// tracker and then of its partner, in one stay inside the tracker facet's lock.
void WriteZWT(Phase& phase, const ZWTSetup& setup, const Vector& P, int state, double error,
              const int* gotFar);
// The failed solve: point (0, 0, 0), state 0, error 0, the got-far flags untouched.
void WriteZWTFailure(Phase& phase, const ZWTSetup& setup);
