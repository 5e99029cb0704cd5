#pragma once
// One solver run: built over a phase (the run's window on the scene) and the instance's solve-stop
// word, it owns everything the solve works on (one lens trace per camera, one object trace per camera
// or moving object with their point and hold traces, the bundle layout and matrices, per-worker
// scratch, damping settings, cutset and timing marks) and is destroyed when the solve ends. Built,
// used and destroyed on one thread; the stop word is written by other threads.
//
// Failures inside the solver travel through the stop word: a failing step sets it to 1 when it is 0.
// Scene indices the run reads (cameras, tracker lists, links, stereo partners) are checked before use:
// a bad one is a message and a passive object or no link, never an out-of-range read.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "Mave/Main/numerics/CholCache.h"
#include "Mave/Main/numerics/Matrix.h"
#include "Mave/Main/numerics/MatrixPool.h"
#include "Mave/Main/solver/LensTrace.h"
#include "Mave/Main/solver/ObjTrace.h"

class Phase;

// Per-worker accumulators of the measurement derivatives.
struct PartialSlot {
    Matrix work[6];
};

// Per-worker matrices of the block reduction.
struct ReductionScratch {
    Matrix work[8];
};

// Per-worker (error sum, weight sum) pairs of the net error, interleaved.
struct RmsSlot {
    std::vector<double> sums;
    int used = 0;
};

// A cutset group: the size of the first frame block it applies to, and its (frame threshold, tracker
// threshold) pairs.
struct CutsetGroup {
    int key;
    std::vector<std::pair<int, int>> pairs;
};

class Crank {
  public:
    // Builds the run state: settings, world sizes, lens traces (cameras in ascending object order),
    // object traces (cameras first), links between point traces, stereo rigs and per-worker scratch.
    // Reports problems of the scene through CrankMessage. Allocation failure throws std::bad_alloc.
    Crank(Phase* phase, int volatile* cancelFlag);
    ~Crank();
    Crank(const Crank&) = delete;
    Crank& operator=(const Crank&) = delete;

    // Keeps, and brings back, the solved state of every lens with its objects (LensTrace::Save).
    void Save();
    void Restore();

    // A printf-style message of the run, cut at 4095 bytes, for the instance (QvoI::EnqueueMessage);
    // nothing is formatted when the instance has neither a window nor a message callback. Scene texts
    // go in as %s arguments only.
    void CrankMessage(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // The object the object's trackers link to: -1 none, -2 several objects, -3 a chain of links.
    // Cached in the object trace; mutual links end on the cache.
    int LinkMaster(int obj);

    // The coordinate-system freedoms the object's constraints leave open over frames first to last
    // (-1, -1 all frames and trackers; -2, -1 the active ones), as bits 4 origin, 2 orientation,
    // 1 scale; partial, when not null, receives the partly pinned ones.
    int MustNail(int obj, int first, int last, int* partial);

    // Pre-aligns the seeded object to its constraints (PreAlignObject, Mave/Main/seeding/PreAlign.h,
    // over MustNail(obj, -2, -1)); the second argument is not read. 1 on success, 0 when every
    // candidate broke the polarity hints.
    int PreAlign(int obj, int unused);

    // Appends the 63 candidate world sizes 1e-10, 2e-10, 5e-10, ..., 5e10.
    void BuildWorldScales();
    // Re-derives the object's world size from its solved extent, snapped to worldSizes, and applies it
    // to the object and to what shares its scale.
    void CheckWorldScale(int obj);

    // Converts poses of moving objects between solving format and estimation format (rotation object
    // to camera, camera centre in object coordinates); cameras only get their angles refreshed.
    // obj < 0: every object; frame < 0: every active frame, else that frame whether active or not.
    void ToEstimateFormat(int obj, int frame);
    void ToSolvingFormat(int obj, int frame);

    // Finished solves of the process: 0 at load, raised by one as each solve builds its usage records.
    static inline int solver_id_counter = 0;

    // Run identity and control.
    Phase* phase;
    int volatile* cancelFlag;
    int64_t startClock = 0;
    int64_t growthStart = 0;
    std::vector<double> worldSizes;
    int constraintsAsked = 0;
    int wantConstraints = 0;
    double preAlignError = 0;  // the figure of merit of the last pre-alignment, 0 before and on failure

    // Solve settings read from the scene.
    int maxIterations = 0;
    int keepWorldSize = 0;
    int stopOnIterations = 0;
    double hpixLimit = 0;
    int troubleMode = 0;

    // Traces.
    int nObjects = 0;
    std::vector<std::unique_ptr<ObjTrace>> objects;  // index = scene object index
    int nLenses = 0;
    std::vector<std::unique_ptr<LensTrace>> lenses;  // cameras in ascending object order
    int maxImageDim = 0;
    int nTrackers = 0;
    std::vector<PtTrace*> trackerPoints;  // not owned; null for trackers no trace holds

    // Write-back lists of tracker indices.
    std::vector<int> madeFarTrackers;
    std::vector<int> zwtTrackers;
    std::vector<int> droppedTrackers;

    // Bundle layout and normal equations.
    int reducedUnknowns = 0;
    int globalUnknowns = 0;
    std::vector<int> blockSizes, blockFirstPoint, blockLastPoint;
    int blockCount = 0;
    std::unique_ptr<Matrix[]> blockDiag, blockInverse, blockPointCoupling, blockScaledCoupling;
    std::vector<int> blockFirstColumn;
    std::unique_ptr<Matrix[]> blockGlobalCoupling;
    int pointUnknowns = 0;
    Matrix reducedMatrix;
    std::unique_ptr<Matrix[]> threadReduced;
    std::vector<uint8_t> threadReducedUsed;
    std::unique_ptr<Matrix[]> blockRhs;
    Matrix reducedRhs;
    std::unique_ptr<Matrix[]> blockSolution;
    Matrix reducedSolution;
    MatrixPool matrixPool;
    std::vector<std::vector<int>> blockMembers;

    // Per-worker scratch, one record per pool thread; null without a pool.
    std::unique_ptr<PartialSlot[]> partialSlots;
    std::unique_ptr<ReductionScratch[]> threadScratch;
    std::unique_ptr<RmsSlot[]> rmsSlots;

    // Bundle temporaries.
    Matrix scratchCoupling, scratchGlobal, scratchRhs;

    // Damping settings of the Levenberg-Marquardt loop.
    double troubleDelay = 10.0;  // seconds
    double lambdaStart = 1e-6;
    double lambdaUp = 10.0;
    double lambdaMax = 100.0;
    double updateTolerance = 1e-7;
    double pivotTolerance = -1e-12;
    double improveTolerance = 1e-6;
    double largeUpdate = 500.0;
    double lambdaDown = 1.4677992676220697;  // 10^(1/6)

    // Bundle loop state.
    double stepFraction = 0;
    int computeLambda = 0;
    double lmLambda = 0;
    int betterRun = 0, worseRun = 0, failedSolves = 0, reduceBlockSize = 0, safeMode = 0;
    int iterations = 0, totalIterations = 0, runawayRounds = 0;
    double timeLimit = 0;  // seconds; 0 no limit

    CholCache cholCache;

    // Cutset and reduction.
    int reduceBlockPref = 0;
    std::vector<CutsetGroup> cutsetGroups;
    int reduceBlockCount = 0;
    std::vector<int> reduceBlockStarts;
    std::vector<uint8_t> reduceBlockMap;

    // Timing.
    int timingOn = 0;
    std::vector<const char*> timingNames;
    std::vector<double> timingValues;
    FILE* timingFile = nullptr;
    int timingHeaderCount = -1;
    int64_t timingClock = 0;

  private:
    void BuildLenses();
    void BuildObjects();
    void ListLensObjects();
    void ScaleWeights();
    void MakeKnownLenses();
    void SetStereoSides();
    void LinkPoints();
    void InheritTripod();
    void BuildStereoRigs();
    void BuildStereoRig(LensTrace& lens);
    // The camera number of object o's camera, -1 when its camera field names no camera.
    int CameraNumber(int o) const;
    std::vector<int> cameraNumber;  // per object: the number of the camera it names, -1 none
};
