#pragma once
// The candidate grid shared by the 2D and 3D planar searches, and the quad geometry both use.
//
// Positions are normalised frame coordinates (x and y from -1 to 1 across the frame); corners are in the
// planar order top-left, top-right, bottom-left, bottom-right, as (x, y, w) Vectors.

#include <cstdint>

#include "Mave/Main/facets/DRect.h"
#include "Mave/Main/numerics/QvPoint.h"
#include "Mave/Main/numerics/Vector.h"

// The "Planar Tracking" preferences of the searches, as stored.
struct ZPlanarSearchPrefs {
    double positionStep = 4.0;                   // pixels
    double rotationStep = 0.017453292519943295;  // radians
    double scaleStep = 0.005;                    // fraction
    double positionAllow = 1.5;                  // least steps per half range for a grid axis
    double rotationAllow = 1.5;
    double scaleAllow = 1.5;
};

// Counts and steps of the grid. x and y steps in normalised units, rotation in radians, scale in ln units.
struct ZPlanarGrid {
    int nx = 1, ny = 1, nrot = 1, nscale = 1;
    double xStep = 0, yStep = 0, rotationStep = 0, scaleStep = 0;
    int64_t Count() const { return int64_t{nx} * ny * nrot * nscale; }
};

// Indices of candidate j along each axis, centred: index - (count - 1) / 2.
struct ZPlanarGridOffsets {
    double x, y, rotation, scale;
};

// The grid for a search of searchSize (normalised width and height) on a width x height frame, with
// rotation range rotationRange (radians, 0 for none) and scale range scaleRange (a factor, 1 for none).
// A translation axis whose half range is within the least steps has one position; a rotation or scale
// range within them is searched at its centre and both ends (step = range) rather than left out. Non-finite
// or non-positive steps and ranges leave their axis at one position; an axis has at most 20001 positions,
// so Count() cannot overflow.
ZPlanarGrid ZMakePlanarGrid(ZPlanarSearchPrefs const& prefs, QvPoint searchSize, int width, int height,
                            double rotationRange, double scaleRange);

// Candidate j: scale fastest, then rotation, y and x.
ZPlanarGridOffsets ZPlanarGridAt(ZPlanarGrid const& grid, int64_t j);

// The tracker point inside corners for bilinear parameters ref (a along 0-1, b along 0-2); with
// homogeneous set, w is interpolated too and divides the point ((0, 0) when it is 0).
QvPoint ZPlanarBilinearPoint(Vector const corners[4], QvPoint ref, bool homogeneous);

// The 2D candidate at centre: each offset rotated by theta in square units (image aspect A) and scaled by
// s, then, for k != 1, corners 0-1 and 2-3 stretched apart by k along their difference; w = 1.
void ZPlanarCandidate(QvPoint const offsets[4], QvPoint centre, double s, double theta, double k,
                      double aspect, Vector corners[4]);

// Whether all four corners (divided by a non-zero w when homogeneous) lie inside the closed outline of four
// points (winding number); true when outline is null.
bool ZPlanarInOutline(Vector const corners[4], bool homogeneous, QvPoint const* outline);

// The outline of a search area with corners 0 .. 3 (the order 0, 1, 3, 2 around it) written to outline;
// reach becomes the corners' bounding box. Returns outline.
QvPoint const* ZPlanarSearchAreaOutline(QvPoint const corners[4], QvPoint outline[4], DRect& reach);

// An empty box for ZPlanarBoxAdd: (+1e30, +1e30) to (-1e30, -1e30).
inline DRect ZPlanarEmptyBox() { return {1e30, 1e30, -1e30, -1e30}; }
inline void ZPlanarBoxAdd(DRect& box, double x, double y) {
    if (x < box.left) box.left = x;
    if (x > box.right) box.right = x;
    if (y < box.top) box.top = y;
    if (y > box.bottom) box.bottom = y;
}

// Widens reach by the candidate (offsets at centre, s, theta, k) with every corner grown by half (a
// normalised half size) on each side.
void ZPlanarWidenReach(QvPoint const offsets[4], QvPoint centre, double s, double theta, double k,
                       double aspect, QvPoint half, DRect& reach);

// Widens centreBounds by the centres at which the candidate (offsets, s, theta, k) still touches reach:
// reach's minimum less the smallest offset and its maximum less the largest, per axis.
void ZPlanarWidenCentres(QvPoint const offsets[4], double s, double theta, double k, double aspect,
                         DRect const& reach, DRect& centreBounds);
