#pragma once
// The lens engine of a camera at one solver frame, as the per-frame estimators use it. Image points are
// the trackers' normalised coordinates (u, v from −1 to +1 across width and height); c is the frame's
// focal length, base focal value × focal factor (1 where it is still to be found).

#include "Mave/Main/lens/SolverLensEngine.h"
#include "Mave/Main/numerics/QvPoint.h"

struct LensTrace;

// Classic lens: a copy of the trace's model, identity when it does not distort. Other types: neutral
// classic terms, the trace's type and pixel aspect, each coefficient track's value at the frame in track
// order; never the identity. The engine is set up for the trace's image aspect.
SolverLensEngine BuildFrameLens(const LensTrace& lens, int frame);

// The undistorted position of an observed point; p itself when the engine is the identity.
QvPoint Undistort(const SolverLensEngine& engine, QvPoint p, double c);
// The distorted position of an undistorted point; p itself when the engine is the identity.
QvPoint Distort(const SolverLensEngine& engine, QvPoint p, double c);

// The anamorphic distance of the lens at the frame; 0 without the track.
double AnamorphicDistanceAt(const LensTrace& lens, int frame);
