#pragma once
// Image lens maps: shared mappings of a prepared frame between its undistorted and its distorted geometry.
//
// Points are in the frame's normalised image coordinates (x and y from -1 to +1); the aspect argument of the
// point routines is the image's width/height. Apply maps an undistorted point to its distorted position,
// remove does the reverse; each stores in *inside (when not null) 1 when the point lies in the map's valid
// zone or its inverse was found, else 0, and returns the mapped point in either case. The radial routines
// work on the aspect-scaled radius r = √(aspect²·x² + y²) and give the factor rd/r or r/rd.
//
// A map starts with refCount 0; each holder takes a reference with AddRef and gives it back with Release,
// which deletes the map at zero. Once built (and after SetPaddedAspect, which the owner calls before sharing
// the map) a map is read-only and may be used from several threads at once.

#include <cstdint>
#include <vector>

#include "Mave/Base/RString.h"
#include "Mave/Main/numerics/QvPoint.h"
#include "Rin/RinTypes.h"

class CaliMap {
  public:
    CaliMap() = default;
    CaliMap(const CaliMap&) = delete;
    CaliMap& operator=(const CaliMap&) = delete;
    virtual ~CaliMap() = default;

    // Interlocked; return the new count. Release deletes the map when the count falls to 0 or below.
    virtual int AddRef();
    virtual int Release();

    virtual int Valid() const { return 1; }
    // 1 when the map changes no point.
    virtual int Idle() const { return 0; }
    // 1 when the map cannot bound where an output region maps from.
    virtual int NoReverseBound() const { return 0; }

    // Scale the point by RadialApply, or by RadialRemove (whose result goes to *inside).
    virtual QvPoint LensApply(QvPoint p, double aspect, int* inside) const;
    virtual QvPoint LensRemove(QvPoint p, double aspect, int* inside) const;

    // rd/r from the forward table: 0 for r ≤ 0 and for an empty table.
    virtual double RadialApply(double r) const;
    // r/rd from the reverse table. rd ≤ 0 gives factor 1 and returns 1 for 0, 0 for a negative rd; beyond
    // the table it gives endRatio and returns 0; an empty table gives factor 0. Otherwise returns 1.
    virtual int RadialRemove(double rd, double* factor) const;

    virtual int IsImageMap() const { return 0; }
    // The padded image's aspect, given by the owner before the map is shared; ignored unless a map says so.
    virtual void SetPaddedAspect(double) {}

    // Tabulates RadialApply (which must be set up, with rMax) into the reverse table: from r = 0 until the
    // distorted radius reaches rMax or the mapping folds, keeping only the part where rd increases.
    void BuildRemove();

    volatile int32_t refCount = 0;
    int32_t scalesBySensorWidth = 0;  // nonzero: the preprocessor scales the map by the sensor width
    RString name;                     // lens file the map was made from; empty for computed maps
    RString filePath;                 // path of that file
    _FILETIME fileTime{};             // its last-write time when the map was made
    double rMax = 3.16228;            // radius the reverse table must cover, as a distorted radius
    double endRatio = 0;              // r/rd of the last reverse-table entry
    // Forward table of image-based maps: undistorted radius, distorted radius, spline second derivatives.
    int32_t fwdCount = 0;
    std::vector<double> fwdR, fwdRd, fwdD2;
    // Reverse table: distorted radii (increasing), undistorted radii, spline second derivatives of r over rd.
    int32_t revCount = 0;
    std::vector<double> rdTable, rTable, d2Table;
};
