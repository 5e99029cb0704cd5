#pragma once
// The automatic coordinate system of a solved camera: the dominant plane of its solved trackers (a
// ground or a wall) becomes a world plane with its normal towards the camera, an axis is turned onto
// the rows of trackers at similar heights, the origin goes to the densest cluster on the plane, and
// the size comes from the trackers' distance constraints or makes the plane's 85th-percentile radius
// 40 units. The similarity is applied through the phase and the plane's trackers are locked where
// they now are. Runs on the calling thread (the plane trials on the worker pool); reads and writes
// the scene only through the phase. Draws from the process-wide generator ransed.

#include <memory>

#include "Mave/Base/ParallelServer.h"
#include "Mave/Base/Tab.h"
#include "Mave/Main/facets/SceneIndex.h"
#include "Mave/Main/numerics/Matrix.h"
#include "Mave/Main/numerics/QvPoint.h"
#include "Mave/Main/numerics/Vector.h"
#include "Mave/Main/tracker/TrackerRecord.h"
#include "Rin/Message.h"

class Phase;

// One candidate plane through three trial trackers (indexes into the usable array, i < j < k) and
// its fit; all results 0 until fitted or when the three points give no plane.
struct APlaceTrial {
    int i, j, k;
    int inliers;
    double normal[3];
    double offset;    // points p on the plane have normal·p = offset
    double residual;  // root mean square distance of the inliers
    double score;
};

struct AutoplaceHeiPair {
    double height;
    int index;  // into the usable array
};

struct AutoplaceUsable {
    Vector pos;  // solved position
    TkInt tracker;
};

// Sort orders: higher score first, then lower residual; height ascending.
bool APlaceTrialCmp(const APlaceTrial& a, const APlaceTrial& b);
bool AutoplaceHeiPairCmp(const AutoplaceHeiPair& a, const AutoplaceHeiPair& b);

// The least-squares matrices of one thread's plane fits.
struct PlaneScratch {
    Matrix rows;
    Matrix rhs;
    Matrix solution;
};

class Autoplace {
  public:
    explicit Autoplace(Phase* phase);

    // Places the camera (the dominant camera of its stereo pair) with the plane of all its usable
    // trackers, or of the selected ones when selectedOnly is nonzero. Returns 1 when the frame was set
    // up; 0, with the scene unchanged, for an object that is no camera or solves as a tripod or not
    // at all, five usable trackers or fewer, fewer than three trial trackers, or no plane with
    // inliers. Existing constraints of its trackers are replaced only when the frame is set up.
    // window: messages for the user; nothing is shown in this system. One call per Autoplace.
    int Place(Pint camera, HWND window, int selectedOnly);

    // Fits the trial's plane to the trial trackers within the inlier threshold of its three points.
    // Reads the usable array only: safe from several threads with their own scratch.
    void PlaneTrial(APlaceTrial& trial, PlaneScratch& scratch) const;
    // The row score of direction angle (radians) in the plane: pairs of trackers at similar heights
    // (within hb) and similar coordinates across the direction (within w), weighted by cosines.
    double OverlapScan(double angle, const Tab<QvPoint>& plane, const Tab<AutoplaceHeiPair>& heights,
                       double w, double hb) const;
    // Moves the origin along the unit axis to the densest place of the trackers' coordinates along
    // it, by a cosine kernel of half-width w refined in three stages.
    void FindOneOrigin(const Vector& axis, double w);

    Phase* phase;
    Pint placed = -1;
    Pint requested = -1;
    int selectedOnly = 0;
    int nUsable = 0;
    Tab<AutoplaceUsable> usable;  // selected ones first, each part in scene order
    int nSelected = 0;
    int nTrial = 0;  // the first nTrial usable trackers take part in the plane trials
    Tab<int> inliers;
    int nInliers = 0;
    Vector origin{0, 0, 0};
    Vector normal{0, 0, 0};
    double offset = 0;
    Vector axis{0, 0, 0};
    Vector cameraPos{0, 0, 0};
    double threshold = 0;
    double originWidth = 0;
    double penalty = 0;
    double distanceLogSum = 0;
    int distanceCount = 0;
    Tab<APlaceTrial> trials;

  private:
    bool IsPlaceable(Pint camera) const;
    void CollectUsable();
    void SetThreshold();
    void MakeTrials();
    void RunTrials();
    // The best trial's plane and its inliers; false when it has no plane or no inlier.
    bool ChoosePlane();
    void ReplaceConstraints();
    // The in-plane axis along the rows of trackers.
    void FindRows(const Vector& second);
    double Size() const;
    void ApplyFrame(double size);
    void LockInliers();
};

// Runs the plane trials of a range on the pool, each thread with its own scratch.
class PlaneTrialTask : public ParallelTask {
  public:
    PlaneTrialTask(Autoplace& place, int threads);
    void Run(int first, int count, int thread) override;

  private:
    Autoplace& place_;
    std::unique_ptr<PlaneScratch[]> scratch_;
};
