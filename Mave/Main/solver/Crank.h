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
#include <string>
#include <utility>
#include <vector>

#include "Mave/Base/Tab.h"
#include "Mave/Main/numerics/CholCache.h"
#include "Mave/Main/numerics/Matrix.h"
#include "Mave/Main/numerics/MatrixPool.h"
#include "Mave/Main/numerics/Strident.h"
#include "Mave/Main/numerics/Transform.h"
#include "Mave/Main/prefs/Lytic.h"
#include "Mave/Main/seeding/EstimPntCache.h"
#include "Mave/Main/seeding/PolishCache.h"
#include "Mave/Main/solver/LensTrace.h"
#include "Mave/Main/solver/ObjTrace.h"

class AutoCranker;
class CrossPredictCache;
class Phase;
struct AutoConfig;
struct PlaneChoice;
struct SolveStage;
struct Matrix3x1;
struct Matrix3x3;
struct SolverLensEngine;
struct StereoGlobalTerm;

// The accumulators of the measurement derivatives for one group of frame blocks.
struct PartialSlot {
    Matrix work[6];
    // What each work matrix holds in the measurement pass (G global columns; the point rows are the
    // W point columns from pointFirst on that the group's blocks couple to): G×G global rows, the
    // gradient over the W point columns then the G global ones, the 3×W point diagonal blocks side by
    // side, the W×G point-global part, and the two-row lens scratch over the lens's global and
    // per-frame unknowns.
    enum Work : int {
        kTrailing = 0,
        kGradient = 1,
        kPointDiagonal = 2,
        kPointGlobal = 3,
        kGlobalLens = 4,
        kFrameLens = 5
    };
    int pointFirst = 0;
};
using PartialCache = PartialSlot;

// Per-worker matrices of the block reduction.
struct ReductionScratch {
    Matrix work[8];
};

// One worker's (error sum, weight sum) pairs of the net error over the frames of its current chunk,
// interleaved, and the trackers that chunk added to.
struct RmsSlot {
    std::vector<double> sums;
    std::vector<int> touched;

    // Adds an error and a weight to tracker i's pair.
    void Add(int i, double error, double weight) {
        double* pair = &sums[2 * static_cast<size_t>(i)];
        if (pair[0] == 0 && pair[1] == 0) touched.push_back(i);
        pair[0] += error;
        pair[1] += weight;
    }
};

// One chunk's sums of the net error for one tracker.
struct RmsChunkSum {
    int tracker;
    double error, weight;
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

    // Runs the whole solve over the freshly built run state: set-up checks, the solve stages (seeding
    // and growth), the write-back, lens results and post-solve steps. 1 when it ran to its end with the
    // stop word 0, else 0; the stop word is 0 afterwards. A refused solve says why.
    int DoCrank();

    // One solve stage: only its members take part (modes, passive flags and lens modes restored after);
    // they are seeded and grown, then pre-aligned when constraints are off. 0 when the stage failed.
    int RunStage(const SolveStage& stage);
    // Seeds the stage's objects (cameras, then moving objects; linked ones after the rest of their
    // group) and checks that the seeding activates every constrained tracker. 0 on failure.
    int SeedStageObjects();
    // Pre-aligns every governing object of a finished stage, with constraints switched on meanwhile.
    void PreAlignPass();

    // Seeding
    //
    // The object's first solution by its solve mode (once per run; later calls return 1). 0 when a
    // seeder or the pre-alignment failed; modes the object cannot have also set the stop word to 1.
    int PerformSeed(int obj);
    // PerformSeed, then SettleFullSeed. 0 when PerformSeed failed.
    int PerformFullSeed(int obj);
    // The mean field of view of a Fixed or Guess lens and the object's locks (or its roll lock).
    void SettleFullSeed(int obj);
    // What follows an Auto seed: the pre-alignment (constraints on) or the scale normalisation, the
    // points' jiggle and the solving form. 0 when the pre-alignment or the normalisation failed.
    int SettleAutoSeed(int obj);
    // Reads the object's solved trackers and path (solved keys only) from the scene; the frames found
    // become active with their fields of view.
    void UsePresolved(int obj);
    // Reads the object's seed path and seed field of view; the frames found become active.
    void SeedPathStart(int obj);
    // Seeds from the single frame that sees the most seed trackers at their seed positions. 0 (stop
    // word 1) with fewer than 4 or a failed estimate.
    int SeedPointsStart(int obj);
    // 1 the object is the governing eye of its stereo pair, -1 the other eye, 0 not in a pair.
    int IsDominant(int obj);
    // Estimation form, PreAlign(obj, kind), solving form; PreAlign's result.
    int PreAlignSeed(int obj, int kind);
    // Sets the stop word to 1 when it is 0; returns 0.
    int StopSeed();
    // The two-eye start of a Stereo camera pair (on the left eye), in estimation form: the reference
    // eye at the start frame at the origin unturned, the other at the best rig (interocular distance
    // 1), the linked trackers both eyes see there triangulated into both traces. 1 on success.
    int DualStart(int obj);

    // Growth
    //
    // Adds frames, trackers and links to the seeded objects pass by pass, with a bundle adjustment after
    // each addition, relaxing its thresholds when a pass adds nothing; then up to three final bundles.
    // 1 when it completed, 0 when a bundle failed or the run was stopped (the traces keep what was added).
    int Grow();
    // Adds frames to object obj walking from solver frame from in direction step (+1, -1) at relaxation
    // level, each estimated from the last solved one; returns the count added; budget drops by one per
    // frame.
    int GrowThisWay(int obj, int from, int step, int level, int lensSolved, int flip, int& budget);
    // Growth steps. The refine fuzz of refined objects not yet fuzzed; true when a previous solution
    // exists to re-establish.
    bool FuzzRefinedObjects();
    // The frame step of a pass: frames added over every object (newFrames lists them).
    int GrowFrameStep(int level);
    int GrowSurvey(int obj, int level, int lensSolved);
    int GrowAlongTime(int obj, int level, int lensSolved);
    // Tracker sweeps of a pass with their bundles: the trackers added, -1 on a failed bundle or a stop.
    int GrowTrackers(int level);
    // One object's part of a sweep; stoppedOnLimit is set when it reached its per-sweep limit.
    int SweepObjectTrackers(int obj, int level, bool& stoppedOnLimit);
    // Inactive trackers linked to an active tracker of another object take its position; the count.
    int ActivateLinks();
    // Gives each stereo camera pair whose interocular distance is set the mean of that distance over
    // the frames both eyes have solved, scaling both eyes' solutions about a camera position; a moving
    // object pair then takes the scale of its cameras' pair, once per run.
    void StereoScaleFix();
    // The objects' new frames as runs of frame numbers, cut at 256 characters.
    std::string FrameListText();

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

    // Classic constraints, soft locks and coordinate system
    //
    // Each adds rows to the normal equations of the bundle step (row mode) or, in its error-sum mode,
    // adds the squared weighted residuals of exactly those rows to *err and their weights to *wt and
    // touches no matrix. Rows whose columns lie outside the layout are passed over; they run on the
    // solve's thread after the measurement pass.
    //
    // The hard-wired coordinate system, first-frame holds and tracker axis locks, links, distances and
    // far radii. obj < 0: row mode over every object; otherwise the error sums of that object. err and
    // wt, when not null, receive the sums in either mode. Returns sqrt(error sum / weight sum) of the
    // call, 0 when nothing was summed.
    double InsertConstraints(int obj, double* err, double* wt);
    // Soft locks of object positions and angles and of per-frame fields of view. wt null: row mode;
    // otherwise error-sum mode (err then not null).
    void ApplySoftLocks(double* err, double* wt);
    // Object distances from the origin (from the camera for a world-locked object); modes as above.
    void ApplyObjectDistanceConstraints(double* err, double* wt);
    // The coordinate-system freedoms the object's constraints leave open over frames first to last
    // (-1, -1 all frames and trackers; -2, -1 the active ones), as bits 4 origin, 2 orientation,
    // 1 scale; partial, when not null, receives the partly pinned ones (Suffice.h).
    int MustNail(int obj, int first, int last, int* partial);

    // Set-up checks, write-back and post-solve steps
    //
    // Checks every object's set-up before seeding: stereo pairing, coordinate-system needs (stored in
    // csNeeds), links, locks, tripod origins and lens settings, with their messages. Work the scene asks
    // for that is not built yet (advanced constraints, stereo rig constraints) is reported and left out.
    // Returns 1 when the solve may go on; a refused solve sets the stop word to 1 (when it is 0) and
    // returns 0.
    int CheckObjects();
    // 1 when the stereo eye obj is set up acceptably (warnings allowed), else 0.
    int CheckStereoSanity(int obj);
    // The rigid transform X (row vectors) from solver to scene coordinates of object obj: where the
    // default constraints put the solution when the governing object's csNeeds leave orientation or
    // origin free. Identity for refined and seeded objects.
    void FinalMapping(int obj, Transform& X);
    // Writes object obj's solution through the phase: error, changed world size, path keys (solved and
    // placeholder) and spline, optional path filtering, tracker points, errors and far state; fills the
    // made-far, zero-weighted and dropped tracker lists. Cameras must be written before their objects.
    void BackLoadObj(int obj);
    // Empties the three tracker lists, writes back every camera and then every moving object that is
    // not passive, and reports the trackers made far or zero-weighted.
    void BackLoadAll();
    // Writes every lens's solved terms or coefficients, anamorphic distance, rolling shutter, field of
    // view by lens mode and stereo rig values, then places tripod stereo cameras from their partners.
    void WriteLensResults();
    // The optional steps after a solve (each behind its stage switch and skipped once the stop word
    // is set), the tracker selection, the usage records and the summary messages.
    void PostSolve();
    // The usage records of the finished solve: one "SolveLens" per camera this run solved, each
    // followed by a "SolveObj" per object on its lens. Raises solver_id_counter by one.
    std::vector<std::pair<const char*, Lytic>> AnalyticsRecords(Phase* phase);
    // Hands AnalyticsRecords to the process-wide record store.
    void CreateAnalytics(Phase* phase);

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
    // Per frame block j, the columns m of blockPointCoupling[j] that take part in its Schur terms, ascending,
    // at blockLiveColumns[blockLiveStart[j] ...], blockLiveCount[j] of them: each iteration's reduction lists
    // the columns with a non-zero, or every column when blockScaledCoupling[j] is not finite.
    std::vector<int64_t> blockLiveColumns;
    std::vector<int64_t> blockLiveStart;
    std::vector<int> blockLiveCount;
    std::unique_ptr<Matrix[]> blockGlobalCoupling;
    // Per frame block j, (H_j^T U_j^-1)^T (l_j x G), from each iteration's block inversion on the pool.
    std::unique_ptr<Matrix[]> blockInverseGlobal;
    int pointUnknowns = 0;
    Matrix reducedMatrix;
    std::unique_ptr<Matrix[]> blockRhs;
    Matrix reducedRhs;
    std::unique_ptr<Matrix[]> blockSolution;
    Matrix reducedSolution;
    MatrixPool matrixPool;
    std::vector<std::vector<int>> blockMembers;

    // Per-worker scratch, one record per pool thread; null without a pool.
    // The measurement pass's accumulators, one per group of partialGroupSize frame blocks; sized by the
    // layout when there is a pool.
    std::unique_ptr<PartialSlot[]> partialGroups;
    int partialGroupCount = 0;
    int partialGroupSize = 1;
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

    // Bundle adjustment loop
    //
    // Unknowns of one bundle: frame blocks (per solved frame the poses of its objects, then the frame's
    // focal and per-frame lens unknowns), eliminated before the solve, and the reduced columns (three per
    // solved tracker, then per lens its whole-shot unknowns, hold positions, stereo channels and
    // advanced-constraint parameters). The normal equations hold the lower triangle of the point part of
    // reducedMatrix, the global rows in full; the right-hand side is J^T r, r observed minus predicted,
    // and the step is added to the unknowns. blockMembers[b] holds (frame, object) as two ints per member.
    // Everything here runs on the solving thread; the tasks it hands the pool index per-worker scratch.

    // One Levenberg-Marquardt bundle adjustment of everything active. 1 on success with the stop word 0;
    // 0 on failure (the stop word is then non-zero) or when the stop word was already set.
    int Bundle();

    // Lays out the unknowns from the traces, allocates the block matrices and chooses the reduction.
    // False, after the two messages and with the stop word set to 1, when a frame block sees no point.
    // An allocation failure is a message and false as well.
    bool LayoutBundle();
    // Appends a frame block of size unknowns with no member; returns its index.
    int AddBlock(int size);
    // Widens block's point range by obj's point traces with a column observed at frame.
    void UpdateBRange(int block, ObjTrace* obj, int frame);
    // Sets the last block's size; size 0 removes the last block.
    void FinishBlock(int size);
    // Frees the layout of the previous bundle (storage of the lists and the pool is kept).
    void ReleaseBundle();
    // Reads the "reduceBlock" and "cutset" preferences (the default cutset when the text is empty).
    void ReadCutset();
    // Parses a cutset text into cutsetGroups; a token starting with "*" switches timing on.
    void ParseCutset(const char* text);
    // Sizes the block matrices, the reduced system and the per-worker accumulators from the counts
    // (blockSizes, blockFirstPoint, blockLastPoint, reducedUnknowns, pointUnknowns); throws
    // std::bad_alloc when memory runs out.
    void AllocateBundle();
    // Chooses reduceBlockSize and the partition of the reduced system from the cutset groups.
    void ChooseReduction();

    // Worker threads the bundle phases use: those of task_server, 0 without a pool.
    static int BundleThreads();
    // Zeroes the normal equations: reducedMatrix (unless matrix is false) and reducedRhs, and with
    // threads 0 every block's matrices; the block map goes to 128.
    void ZeroBundle(int threads, bool matrix = true);
    // Zeroes reducedMatrix's pieces [first, first + count) of kPieceDoubles (BundleStorage.h).
    void ZeroReducedPieces(int64_t first, int64_t count);
    // Eliminates the frame blocks from the reduced system (Schur complement): the block reduction's
    // phases when threads > 0, else on this thread. False when work memory could not be had (the
    // system is then incomplete).
    bool EliminateFrameBlocks(int threads);
    // The frame blocks' steps from the solved reducedSolution.
    void BackSubstitute(int threads);
    // Blockwise elimination on the pool, for the blocked factorisation when reduceBlockSize is set;
    // false when work memory could not be had.
    bool BundleReduce();

    // Net reprojection error (normalised units) of the solved objects, with the constraint sums when
    // withConstraints is set; stores per-tracker rmsError and errWeight and per-object hpixError.
    double NetRMS(int withConstraints);
    // The reprojection sums (e, w) of solved object obj with observation weights times factor; stores its
    // trackers' rmsError and errWeight and its hpixError. Runs on the pool.
    void MeasureObject(int obj, double factor, double& e, double& w);
    RmsSlot& MeasureSlot(int worker);  // the net error's slot of a worker
    // The one-line progress message; mode 0 before, 1 after each iteration, 2 at the end. Returns 0.
    int IterMessage(int iterations, double unused, int mode, int runaways, int count);
    // Dumps every non-finite unknown of the step and the traces to the log.
    void HuntNaNs(const char* what);
    // Appends a timed mark when timing is on: milliseconds since the previous mark.
    void TimingMark(const char* name);
    // As TimingMark, timed from and restarting clock instead of the run's mark clock; a null name only
    // restarts clock.
    void TimingLap(const char* name, int64_t& clock);
    // Appends a value that is not a time when timing is on.
    void TimingValue(const char* name, double value);
    // Writes the iteration's timing row into the timing file (opened on first use).
    void WriteTimingRow();
    // Adds the solved step (already scaled) to every unknown held in the traces.
    void ApplyBundleStep();
    // Disables or makes far the trackers that went behind their first camera or far away; returns the
    // number changed.
    int CatchRunaways();

    // Stereo rig terms (Mave/Main/jacobians/Stereo*.cpp). InsertStereo adds them to the step's normal
    // equations: the two eyes' field-of-view ties on this thread, then the camera-pair and object-pair
    // rows of every frame block, on the pool when there is one. Each block's dense-column terms are
    // kept apart and added in block order, so the equations do not depend on the thread count.
    void InsertStereo();
    // The rig rows of left-eye camera trace obj at solver frame frame; the diagonal and gradient terms of
    // dense columns are appended to global.
    void InsertStereoConstraint(int obj, int frame, std::vector<StereoGlobalTerm>& global);
    // The rows tying the world pose of left-eye moving object obj to its partner's at frame.
    void InsertStereoObjConstraint(int obj, int frame);
    // Zeroes the columns of the rows x 6 pose derivative D (rotation 0-2, position 3-5) that are hard
    // locked for trace at frame (while constraints are on), the roll column whenever the roll is locked,
    // and the position columns where the frame's position is a hold's shared unknown.
    void ClearLockedColumns(const ObjTrace& trace, int frame, double (*D)[6], int rows) const;
    // The error sums of the same terms: squared weighted residuals into *err, squared weights into *wt.
    void IdenticalFOVError(double* err, double* wt);
    void ComputeStereoError(int obj, double* err, double* wt);
    void ComputeStereoObjError(int obj, double* err, double* wt);
    int VRCatchRunaways();
    void NetRMSVRCore(int first, int count, int worker, ObjTrace* object, double factor);

    // Advanced constraints (Mave/Main/AdvConstraints/AdvCnsSolver.cpp), over the objects in order and
    // their constraint traces in load order; only objects in the bundle (isSolved) add rows or columns.
    //
    // The set-up check of every loaded constraint of object obj: 1 when all pass; otherwise 0 with one
    // message per refused constraint appended to messages, and the refused ones leave the solve (and
    // the child lists of compound constraints).
    int CheckAdvCnsSanity(int obj, RString& messages);
    // Activation passes until one changes nothing; reuse applies to objects in Refine and Ref.Tripod.
    // Returns the number of changes over all passes.
    int GrowMoreAdvConstraints(int reuse);
    // The active constraints' rows: err null into the step's normal equations, else their weighted
    // squared residuals into *err and squared weights into *wt (a term that is not finite adds nothing).
    void ApplyAdvConstraints(double* err, double* wt);
    // Columns of the active, unfrozen constraints at the end of the reduced unknowns.
    void SetupAdvConstraints();
    // Applies the solved reduced step to every active, unfrozen constraint.
    void UpdateAdvConstraints(const Matrix& step);

    int maxBlockSize = 0;   // largest frame block of the layout
    RmsSlot inlineRmsSlot;  // the net error's slot without a pool
    // The net error's sums per chunk of frames, added in chunk order whatever the thread count.
    std::vector<std::vector<RmsChunkSum>> rmsChunks;
    int loopThreads = 0;  // worker count of the current iteration

    // Measurement pass and constraint rows
    //
    // Both passes fill the frame blocks (blockDiag, blockPointCoupling from column blockFirstColumn,
    // blockGlobalCoupling, blockRhs) and the point and global part of reducedMatrix and reducedRhs:
    // each point's 3×3 diagonal block, point rows against global columns, global rows in both
    // triangles, then the global rows over the point columns mirrored. They clear the frame blocks,
    // never reducedRhs, and reducedMatrix only when asked to. blockMembers[b] holds (frame, object)
    // pairs, two ints each.
    // Observations with a zero or non-finite weight add nothing. ParallelPartials runs on task_server
    // with one partialGroups record per group of frame blocks, added in group order so that the sums
    // do not depend on the thread count (AccumPartials when there is no pool); AccumPartials runs on
    // the calling thread. LayoutPartialGroups sizes the groups for the layout.
    // With zeroMatrix, the pool run of the groups also zeroes reducedMatrix, which the groups never
    // touch, so that the zeroing needs no pool run of its own; without the pool it is zeroed before
    // AccumPartials.
    void ParallelPartials(bool zeroMatrix = false);
    // Whether ParallelPartials runs the groups on the pool rather than AccumPartials.
    bool PartialsOnPool() const;
    void LayoutPartialGroups();
    void AccumPartials();
    // One observation: tracker (an index into the object's points) of object at solver frame frame,
    // as weighted residual and derivative rows into the normal equations. engine is the pass's engine,
    // set up for the frame when the lens is advanced. cache null: straight into reducedMatrix and
    // reducedRhs, lens scratch from serialScratch (one thread only).
    void Partials(int object, int frame, int tracker, SolverLensEngine* engine, PartialCache* cache);
    // The same for a 360-degree camera: direction residuals, no lens unknowns. 1 when accumulated.
    int VRPartials(int object, int frame, int tracker, PartialCache* cache);
    // Adds one weighted two-row measurement: frame-side blocks at their columns of frame block block,
    // a 2×3 point block at point column pointColumn (none when negative), global-side blocks at their
    // dense columns, and the residual. Dense rows go into cache, or reducedMatrix and reducedRhs when
    // cache is null. Returns 0.
    double JtJAccum(int block, Strident* frameBlocks, int* frameColumns, int frameCount, Strident& pointBlock,
                    int pointColumn, Strident* globalBlocks, int* globalColumns, int globalCount,
                    Strident& residual, PartialCache* cache);
    // Constraint rows, already weighted, with value w·(target − current), on column groups of three
    // dense columns: the diagonal block of a group whole, the coupling of two groups once, in the rows
    // of the larger group; the right-hand side gets block transpose times value. While reduction is in
    // use, the reduceBlockMap entries of coupled point groups become 2. Solve thread only.
    // b < 0: one group only. A and B are 3×1.
    void InsertConstraint(int a, Matrix& A, int b, Matrix& B, double v);
    void InsertConstraintList(Tab<int>& groups, Tab<Matrix3x1*>& blocks, double v);
    void InsertConstraintList(Tab<int>& groups, Tab<Matrix3x3*>& blocks, Matrix3x1& v);
    PartialCache serialScratch;  // lens scratch of the serial pass

    // Frame and point estimation (Mave/Main/seeding/). obj is an object trace index, tracker an index into
    // its point list, frame a solver frame index; an index out of range fails. Each returns 1 on success
    // and 0 on failure unless it says otherwise, and issues no message. Poses are written in estimation
    // form unless stated; the solve's thread only.

    // A 3-D point for a tracker trace from the active frames that see it (perspective camera): the lock
    // point when all axes are pegged, a world-size direction when far, else three weighted linear passes
    // that must end in front of every camera and within ten world sizes of the positions' box. Only on
    // success are the point, active flag and first-view frame written. cache is not used.
    int EstimPnt(int obj, int tracker, EstimPntCache* cache);
    // The same for a 360VR camera: mean direction when far, else the intersection of the viewing rays,
    // which must be of full rank, in front of the first camera and within ten world sizes.
    int EstimVRPnt(int obj, int tracker, EstimPntCache* cache);
    // One point for a tracker pair of the two eyes of a stereo rig (trackerA of objA, trackerB of objB),
    // from both eyes' observations in one system, over objA's frames. Both traces get the point, the
    // active flag and the first-view frame (the first frame both eyes see); 0 leaves both unchanged.
    int EstimStereoPnt(int objA, PtTrace* trackerA, int objB, PtTrace* trackerB, EstimPntCache* cache);

    // Estimates (or, with sourceFrame >= 0, copies from that frame), polishes and activates the frame's
    // pose; lensSettled nonzero keeps a Fixed or Guess field of view. Failure leaves what the estimator
    // or the polish wrote, with the frame inactive.
    int EstimObj(int obj, int frame, int sourceFrame, int lensSettled);
    // Turns a seed a quarter turn about X at the frame: R <- R·M, the frame's position and every active
    // tracker point <- Mᵀ·p; the frame's projections are kept.
    void FixInitialAlignment(int obj, int frame);
    // Resection of the frame from three or more known near points by a global search (and, with
    // solveFocal, of the focal factor); writes the pose in solving form.
    int EstimChurch(int obj, int frame, int solveFocal);
    // Direct linear 3×4 projection P from six or more observed known points.
    int EstimGenCam(int obj, int frame, Matrix& P);
    // Rotation, position and focal length *focal of a projection P (scaled in place), refined under
    // orthonormality constraints; rot and pos receive the pose.
    void Orthogonalize(Matrix& P, int obj, int frame, double* focal, Rot3& rot, Vector& pos);
    // One constrained Gauss-Newton step of Orthogonalize at theta (14×1) into step (14×1); returns the
    // residual norm, 0 with a zero step when the solve fails.
    double OrthogStep(const Matrix& theta, Matrix& step, int obj, int frame);
    // Rotation (and, with estimateFocal, focal factor) of a tripod frame from its far trackers; position 0.
    int EstimTrip(int obj, int frame, int estimateFocal);
    // 360VR resection by a lattice of starts; writes the pose in solving form.
    int VREstimChurch(int obj, int frame);
    // 360VR tripod rotation from three or more far trackers; position 0.
    int VREstimTrip(int obj, int frame);

    // Damped Gauss-Newton refinement of the frame's pose in solving form (and its focal factor with
    // estimateFocal). 1 when converged; 0 leaves the last trial pose.
    int Polish(int obj, int frame, int estimateFocal);
    // Polishes a seed frame, then moves the seed so that the frame's camera sits at the origin with the
    // polished rotation rounded to a signed permutation.
    int AntiPolish(int obj, int frame);
    // One 360VR polish step scaled by fraction (reuse: the step held in cache again): 1 converged, 0 go
    // on, -1 no step (pose unchanged).
    int PolishVRStep(double fraction, int obj, int frame, PolishCache* cache, int reuse);
    // Weighted RMS reprojection error of the frame in half image widths; 0 without weighted observations.
    double RMSErr(int obj, int frame);
    // The 360VR error: weighted RMS of the tangent components of the predicted directions.
    double RMSVRErr(int obj, int frame);

    PolishCache polishCache;
    std::vector<std::unique_ptr<PlaneChoice>> planeChoices;

    // Seeding (Mave/Main/seeding/). obj is an object trace index (one that names nothing fails); frames
    // are solver frame indices. Messages go through CrankMessage; the solve's thread only.

    // How much two frames of a 360VR camera differ by more than a rotation: the RMS of what the best
    // rotation of the shared trackers' directions leaves, over π. *shared gets the shared tracker count.
    // Negative: -(k + 1) for k <= 3 shared trackers, -6 a degenerate fit, -5 a failed decomposition.
    double VRCrossPredict(int obj, int first, int second, CrossPredictCache* cache, int* shared);
    // The two start frames of a seed, chosen where the object leaves them automatic and stored on the
    // object; start and end always receive valid indices. False when no usable pair was found.
    bool AutoFrameSelect(int obj, int& start, int& end);
    // From frame from, walks in direction (+1 or -1) to the first frame whose cross prediction passes
    // threshold (a tripod object takes the best seen); hold frames (hold not null) are skipped, and with
    // needed != 7 a frame whose pair does not nail what the whole shot does. 1 with other and count
    // (shared trackers); 0 with count 0.
    int DetermineOtherFrame(int obj, int direction, int needed, double threshold, const unsigned char* hold,
                            CrossPredictCache& cache, int from, int& other, int& count);
    // Seeds an Auto object from two start frames by a parallel search of two-view configurations: points
    // of the shared trackers, the camera at the first start frame, the lens and the seed span. False,
    // with nothing seeded, when there is no pair, no shared tracker, or the search was cancelled.
    bool AutoStart(int obj);
    // Writes an Auto seed from two-view configuration config of start frames first and second: the
    // shared trackers' points (doubtful ones withdrawn), the lens, the first frame's camera aligned and
    // polished, the seed span.
    void SeedAutoReading(int obj, int first, int second, AutoCranker& cranker, const AutoConfig& config,
                         bool setsFocal);
    // Seeds on a plane with a second reading (planeChoices, emptied): each is carried, beside the one
    // seeded, through growth's first frame step and its bundle, and the reading whose frames fit better
    // stays seeded. Runs only where every object has no advanced constraints, stereo partner or
    // hard-wired choice; else the seeded reading stays.
    void ChoosePlaneReadings();
    // Growth's first frame step and its bundle, as a trial: the error of each frame of object obj that is
    // active afterwards, -1 elsewhere; every frame -1 when the bundle failed.
    std::vector<double> FirstGrowthErrors(int obj);
    // Seeds a Tripod camera: every tracker made far, the rotation between two start frames and the focal
    // factor by a search over fields of view (a 360VR camera from its best-covered frame alone).
    bool TripodStart(int obj);
    // Adds a filler copy of the tracker that alone bridges each run of consecutive frame pairs of a
    // tripod camera, then advises or locks the roll. Returns the fillers added.
    int PatchGaps(int obj);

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
