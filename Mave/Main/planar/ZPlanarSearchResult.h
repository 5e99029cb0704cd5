#pragma once
// What a planar search gives and the inputs both searches share.

#include "Mave/Main/numerics/QvPoint.h"
#include "Mave/Main/numerics/Vector.h"
#include "Mave/Main/planar/ZPlanarSearchGrid.h"

// The tracker's settings and per-frame inputs of one planar search. Positions are normalised.
struct ZPlanarSearchInput {
    Vector corners[4] = {};          // corners at the last good frame (homogeneous for a 3D tracker)
    QvPoint refPoint = {0.5, 0.5};   // tracker point inside the quad, bilinear parameters
    int flags = 0;                   // planar flags
    double rotationRange = 0;        // radians
    double scaleRange = 0;           // as stored: the scale factor range is 1 + this
    double aspectRange = 0;
    int matchMethod = 0;
    int refinement = 1;              // 0 coarse, 1 and 2 full (3D: 1 coarse then full), other none
    QvPoint searchPos = {0, 0};      // predicted tracker point at the frame
    QvPoint searchSize = {0, 0};     // search area width and height
    bool hasSearchArea = false;      // a search-area key at the frame replaces the prediction
    QvPoint searchArea[4] = {};      // its corners 0 .. 3
    ZPlanarSearchPrefs prefs;
    // 3D only.
    double trackerAspect = 1;        // per-frame ratio, used with flags bit 6
    bool hasFieldOfView = false;     // the camera's field of view at the frame is valid
    double fieldOfView = 0;          // radians
};

struct ZPlanarSearchResult {
    Vector corners[4] = {};
    QvPoint position = {0, 0};  // bilinear point of the corners
    double fom = 0;             // figure of merit over the reference's white level
};
