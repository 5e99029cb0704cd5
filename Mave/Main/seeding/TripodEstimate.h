#pragma once
// The working state of a tripod frame estimate (Crank::EstimTrip): the frame's observed far trackers,
// their world directions and undistorted image points (u, v/a), from which the rotation, and when asked
// the focal length, are found. Built on the stack for one call.

#include <vector>

#include "Mave/Main/numerics/QvPoint.h"
#include "Mave/Main/numerics/Vector.h"

class Crank;

class TripodEstimate {
  public:
    // Gathers the frame's active far trackers with a weight; obj and frame must be valid.
    TripodEstimate(Crank* crank, int obj, int frame, int estimateFocal);

    // Picks the two observations farthest apart and finds the focal length at which their rays meet at
    // the angle of their directions; fills the rays. 0 when no pair qualifies or no focal length is found.
    int FindScale();
    // Writes the frame's rotation taking the chosen directions onto their rays, a zero position and, when
    // estimating, the focal factor. Always 1.
    int SetRot();

    Crank* crank;
    int object;
    int frame;
    int estimateFocal;
    double aspect = 1;
    double inverseAspect = 1;
    std::vector<Vector> directions;
    std::vector<QvPoint> points;
    std::vector<double> weights;
    int count = 0;
    int first = -1;
    int second = -1;
    double focal = 1;
    std::vector<Vector> rays;

  private:
    // Cosine between the rays of the chosen pair at focal length phi.
    double RayCosine(double phi) const;
};
