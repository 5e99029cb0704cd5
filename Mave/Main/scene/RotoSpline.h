#pragma once
// The outline of a roto spline at one frame as a closed polyline, sampled from the control points by
// chord length: natural cubic curves from corner to corner, or one periodic curve through all points when
// none is a corner. Sampling adapts until every interval's midpoint lies within the tolerance of its
// chord. Built once in the constructor, read-only afterwards.

#include <memory>

#include "Mave/Base/Tab.h"
#include "Mave/Main/scene/IRotoLayer.h"
#include "Mave/Main/scene/RotoAccess.h"

class QvoScene;

namespace scene {

class Spline : public IRotoLayer {
  public:
    // Outline points 2 and up of spline s at the frame (absolute positions); the invert flag from spline
    // field 11; query points are scaled by ((w - 1) / w, (h - 1) / h) of the shot's frame size.
    Spline(QvoScene* scene, SplineID s, int frame, double tolerance);
    // The outline through n points with a corner flag each; invert off, scale (1, 1).
    Spline(int n, const QvPoint* points, const char* corners, double tolerance);

    // Non-zero winding of the scaled point around the samples, XOR the invert flag.
    bool Inside(QvPoint p) const override;
    // The samples rasterised for an image of width x height pixels (column (width - 1) / 2 * (1 + x /
    // aspect), row (height - 1) / 2 * (1 + y)): per row, the columns where edges cross it, sorted. An
    // edge counts the row at its start and not the one at its end; a horizontal edge exactly on a row
    // adds both end columns. Null for a negative height.
    std::unique_ptr<Tab<double>[]> Crossing(int width, int height, double aspect) const;

    double tolerance;
    bool invert = false;
    QvPoint scale = {1, 1};
    Tab<QvPoint> points;  // deduplicated, starting at a corner, closed by a copy of the first
    Tab<double> chord;    // cumulative chord length at each point
    Tab<char> corners;
    Tab<int> sources;  // input number of each point
    int cornerCount = 0;
    double totalLength = 0;
    Tab<double> segmentKnots, segmentX, segmentY;
    Tab<double> curvatureX, curvatureY;
    Tab<double> sampleChord;
    Tab<QvPoint> samples;  // closed: the first sample equals the last
    QvPoint boxMin = {1e30, 1e30};
    QvPoint boxMax = {-1e30, -1e30};

  private:
    void Take(QvPoint p, bool corner, int source);
    void CopyToEnd(int j);
    void Finish();
    void Build();
    void AddKnot(int k);
    void EndSegment();
    QvPoint Evaluate(double t) const;
    void Examine(double t0, double t1);
};

}  // namespace scene
