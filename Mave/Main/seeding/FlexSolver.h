#pragma once
// The flex solver: fits an ordered chain of n 3-D points to the 2-D flex curves drawn over a flex on the
// images of one or more cameras, keeping the chain smooth and its ends at their anchors.
//
// Scene records: flex row f of root table 11 (0 name, 2 object the flex moves with or negative, 3 seed
// points, 4 solved points, 5-7 bending, stiffness and end weights, 8/10 start and end points with 14/15
// saying they are given, 9/11 start and end modes, 12 n, 13 RMS error in hpix); curve row r of root
// table 12 (0 flex, 1 camera, 4 enable keys: frame in bits 0-30, on in bit 31); row r of root table 13
// holds the curve's control points, one child list per point indexed by frame, each element a 32-bit
// word then x and y as floats.
//
// Units: 3-D values inside the solver are scene units divided by scale. Image positions are aspect
// scaled, (x, y / aspect), so both axes count in half image widths. A frame's projection P takes a
// point X of the flex's space (world, or the flex object's space) to p = X·P, seen at (px/pz, py/pz),
// in front of the camera when pz >= 0. Runs on one thread; reads the scene without locks.

#include <memory>
#include <vector>

#include "Mave/Main/numerics/Matrix3.h"
#include "Mave/Main/numerics/QvPoint.h"
#include "Mave/Main/numerics/Transform.h"
#include "Mave/Main/numerics/Vector.h"

class FlexAccess;
class FlexSolver;

// The drawn curve of one frame, undistorted and sampled about once per pixel of its length.
struct FlexSamples {
    std::vector<QvPoint> points;        // aspect scaled
    std::vector<float> segmentLengths;  // i: from sample i to i + 1; the last is 0
};

// The match of one chain point on one frame: the sample it was nearest to (-1 none) and where the point
// was seen then.
struct FlexMatch {
    int sample = -1;
    QvPoint at = {0, 0};
};

// One drawn flex curve with everything its frames need during the fit.
class SolverCurve {
  public:
    // Reads curve row of table 12 for a solver whose scale and point count are set.
    SolverCurve(FlexAccess& scene, FlexSolver& solver, int row);

    int object = -1;  // flex field 2
    int camera = -1;
    int attached = 0;
    int shot = -1;
    int firstFrame = 0;
    int lastFrame = -1;
    int frameCount = 0;  // frame index i stands for firstFrame + i
    double aspect = 1;
    double inverseAspect = 1;
    int width = 0;  // image width in pixels
    std::vector<char> usable;
    std::vector<double> focal;
    std::vector<Transform> cameraPoses;  // the camera in the flex's space, solver units
    std::vector<Transform> projections;
    std::vector<std::unique_ptr<FlexSamples>> samples;  // null for frames that are not usable
    std::vector<std::vector<FlexMatch>> matches;        // [point][frame]

  private:
    // Whether the frame can be used, with its poses, focal factor and samples set when it can.
    bool SetUpFrame(FlexAccess& scene, const FlexSolver& solver, int row, int i);
};

class FlexSolver {
  public:
    explicit FlexSolver(FlexAccess& scene) : scene(scene) {}

    // Loads flex index. Afterwards curveCount says whether there is anything to solve: 0 also for a flex
    // of fewer than 2 points, which has no chain to fit.
    void SetFlex(int index);
    // Rebuilds the natural-spline second derivatives of the chain over its parameters.
    void ReSpline();
    // The chain's curve at u in [0, 1].
    Vector CurveAt(double u);

    // Iterates a loaded solver with curves and writes flex field 13. Returns false, writing nothing,
    // when no evaluation was ever accepted.
    bool Run();
    // One accepted step and the next step solved: 1; 0 when the step size fell below 1e-6 first.
    int Step();

    FlexAccess& scene;
    int flex = -1;
    double scale = 1;
    double inverseScale = 1;
    int n = 0;
    std::vector<Vector> points;
    int curveCount = 0;
    std::vector<std::unique_ptr<SolverCurve>> curves;
    std::vector<double> params;  // j / (n - 1)
    std::vector<Vector> second;
    std::vector<Vector> savedPoints;
    std::vector<Vector> step;
    double stepSize = 0;
    int successCount = 0;
    double bestError = 0;
    double fitError = 0;
    int iteration = 0;
    int totalFrames = 0;
    Vector startTarget = {0, 0, 0};
    Vector endTarget = {0, 0, 0};
    int startMode = 0;
    int endMode = 0;
    double bendingWeight = 0;
    double stiffnessWeight = 0;
    double endWeight = 0;

    // Point accumulators of one evaluation.
    struct PointTotals {
        double energy = 0;
        int rows = 0;
        double imageEnergy = 0;
        int observations = 0;
    };
    std::vector<PointTotals> totals;
    // The block-banded normal system: blocks[d][j] couples point j with point j + d - 2.
    std::vector<Matrix3x3> blocks[5];
    std::vector<Matrix3x1> rhs;

  private:
    double fitErrorTrial = 0;  // image RMS of the last evaluation
    void ReadSeed();
    void SpaceEvenly();
    // Evaluates the chain at points + stepSize·step into the system and totals; returns the error.
    double Evaluate();
    void AddObservations(int j, const Vector& T);
    void AddAnchor(int j, const Vector& target, int mode, const Vector& T);
    void AddStiffness(int j);
    void AddBending(int j, const Vector& T);
    // Solves the system in place by block elimination; the solution becomes step.
    void SolveSystem();
    Vector Direction(int j) const;
};
