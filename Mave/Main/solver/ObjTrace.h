#pragma once
// The solver's working copy of one camera or moving object for one solve: solve mode and options,
// locks and lock weights, hold and frozen frames, distance locks, its tracker traces, and per solver
// frame (index 0..nFrames-1, frames[k] the frame number) the current pose. Owned by the run (Crank);
// one thread.
//
// Pose per frame, rot in the column-vector convention (PoseAngles.h):
//   kind 0 (camera): rot maps world directions into the camera; pos is the camera centre in the world.
//   kind 1 (object in camera): rot maps object directions into the camera; pos is the object origin
//     in camera coordinates.
//   kind 2 (object in world): rot maps object directions into the world; pos the origin in the world.
// The path transform (object to world, a row-vector Transform) is kind 0: (rot, pos); kind 2:
// (transpose(rot), pos); kind 1: (transpose(rot), pos) followed by the camera's path transform.

#include <cstdint>
#include <memory>
#include <vector>

#include "Mave/Base/RString.h"
#include "Mave/Main/numerics/Transform.h"
#include "Mave/Main/numerics/Vector.h"
#include "Mave/Main/solver/HoldTrace.h"
#include "Mave/Main/solver/PoseAngles.h"
#include "Mave/Main/solver/PtTrace.h"

class AdvCnsDescription;
class Crank;
class Phase;
struct BBox;
struct Matrix;
struct CnsTrace;
struct LensTrace;

// Solve modes.
enum SolveMode : int {
    kSolveAuto = 0,
    kSolveRefine = 1,
    kSolveTripod = 2,
    kSolveRefTripod = 3,
    kSolveSeedPoints = 4,
    kSolveSeedPath = 5,
    kSolveIndirectly = 6,
    kSolveDisabled = 7,
    kSolveStereo = 8,
    kSolveMocap = 9,
    kSolveRazA = 10,
};

// The names of the solve modes 0 to 10.
extern const char* const short_solver_mode_name[11];

// Axis-lock bits.
enum AxisLockBit : int {
    kLockX = 0x1,
    kLockY = 0x2,
    kLockZ = 0x4,
    kLockTilt = 0x8,
    kLockPan = 0x10,
    kLockRoll = 0x20,
    kLockFov = 0x40,
    kLockDistance = 0x80,
    kLockHold = 0x100,
    kLockFrozen = 0x200,
};

// Object kinds.
enum ObjKind : int { kKindCamera = 0, kKindObjInCam = 1, kKindObjInWorld = 2 };

struct ObjTrace {
    // The trace of object obj on the lens trace at lensIndex of the run's lens list, read through the
    // phase: mode, options, locks, tracker traces (entered in the run's trackerPoints), holds with
    // their tracker fades. An object left without usable observations becomes Disabled, with a message.
    ObjTrace(Phase* phase, int obj, int lensIndex, LensTrace* lens);
    ~ObjTrace();
    ObjTrace(const ObjTrace&) = delete;
    ObjTrace& operator=(const ObjTrace&) = delete;

    // Overwrites the locked position axes and angles of an active, locked frame, or of every frame
    // for a negative argument. Nothing without lock bits.
    void EnforceObjLocks(int frame);
    // Locks the roll: a moving object becomes world-locked, and the angle arrays exist afterwards.
    void LockRoll();
    // The object-to-world transform of a frame.
    Transform PathTransform(int frame) const;
    // Stores an object-to-world transform as the frame's pose (angles refreshed when kept).
    void SetPathFromTransform(int frame, const Transform& x);

    // Widens box by the object's extent: active frame positions, the 30-70 percentile range of its
    // active near trackers (all of them when there are one or two) and, with withLocks, the locked
    // coordinates of unlinked trackers.
    void MergeObjectPath(BBox& box, int withLocks) const;
    // The six rig values (distance, direction, elevation, vergence, tilt, roll; radians) of this left
    // eye's trace and the right eye's other at solver frame frame, into out[0..5].
    void GetStereoActuals(ObjTrace* other, int frame, double* out) const;
    // The largest camera-to-partner distance over the frames both have active; 0 when not a camera.
    double MaxIOD(const ObjTrace* other) const;
    // Sets the world size and keeps far trackers at that distance.
    void UpdateWorldScale(double size);
    // Moves the solution (estimation form) into the system where a point p becomes (s·p)·R + t:
    // active trackers (far ones rotated only and kept at the world size; pegged axes of unlinked
    // ones set back to their lock point), advanced constraints, active frames' poses (a tripod's
    // positions scaled only) and, with withLensTracks, the camera's anamorphic-distance track scaled.
    // The world size is left to the caller.
    void ApplyAlign(double s, const Transform& xf, bool withLensTracks = true);

    // Advanced constraints (Mave/Main/AdvConstraints/AdvCnsSolver.cpp)
    //
    // Makes the traces of the object's constraints (object field 273, in order) whose rows are enabled
    // with a weight of 0 or more, by kind through the descriptions of registry (the kind registry when
    // not given), then resolves their children. A kind without a trace is left out with a message;
    // unknown kinds and RUIDs that name no row are skipped.
    void LoadAdvCns(Phase* phase);
    void LoadAdvCns(Phase* phase, const std::vector<const AdvCnsDescription*>& registry);
    // Writes each loaded constraint's error text (empty when the object was not in the last bundle),
    // then clears the texts of its disabled and negative-weight rows.
    void SetAdvConstraintErrors(Phase* phase);

    // Scale normalisation and fuzz
    //
    // Rescales the seed solution about the origin (ApplyAlign, and on the partner of a Stereo object)
    // so that its points and path compare with the world size. Returns 1 when rescaled or when the
    // mode needs none (Refine, Seed Points), 0 when the spread cannot be measured.
    int NormalizeObjectScale();
    // The factor NormalizeObjectScale applies: min(0.8·worldSize / (largest active position length,
    // else m), 0.6·worldSize / m), m the 20-80 percentile spread of the active near unlinked trackers
    // along their longest axis; 1 for Refine and Seed Points; 0 when it cannot be measured.
    double NormalizingScale() const;
    // Random perturbations from the generator jiggle (Jiggle.h), uniform in (-amp, amp). Positions:
    // amp = value·worldSize, angles: value·100 degrees. Pegged tracker axes, locked path axes and
    // locked angles draw nothing; a value of 0 draws nothing.
    // Active unlinked trackers' cur; far trackers are put back at the world size.
    void JigglePoints(double value);
    // Positions of active frames that are not held; nothing for a tripod.
    void JigglePath(double value);
    // Angles of active frames that are not held; rot rebuilt.
    void JiggleRotate(double value);

    // Derivative of rot[frame]·v with respect to the frame's three rotation unknowns, column k for
    // unknown k (lock bits 0x8, 0x10, 0x20): the angles (tilt, pan, roll) when the trace keeps angles,
    // else the small rotation δ of a step rot ← (I + [δ]×)·rot. A world-locked object's result is
    // premultiplied by its camera's rotation at the frame. Reads the trace only.
    Rot3 RotationPartials(int frame, const Vector& v) const;
    // The same into an existing 3×3 out from a 3×1 v.
    void RotationPartials(int frame, const Matrix& v, Matrix& out) const;

    int objIndex;
    int lockObj;
    int lensIndex;
    LensTrace* lens;
    int stereoMode = 0;
    int otherStereo = -1;
    int stereoScaled = 0;
    int linkMasterCache = -999;
    int nFrames = 0;
    const int* frames = nullptr;  // the lens trace's frame list
    int isTripod = 0;
    int solveMode = kSolveAuto;
    int origSolveMode = kSolveAuto;
    int isPassive = 0;
    int origPassive = 0;
    int noFarConvert = 0;
    int transition = 0;
    Transform seedXf{};
    int refineFuzzed = 0;
    int csNeeds = 0;
    int fullNeeds = 0;
    int glitchMode = 0;

    // Hard-wired coordinate-system constraints: temporary equations on a few of the object's own
    // trackers (indices into points) that pin the freedoms its constraints leave free, at their values
    // when chosen. hwNeeded holds the needs they answer (4 origin, 2 orientation, 1 scale); with
    // hwHoldFrame -2 the pose of the first active frame is held instead of an origin and orientation
    // (InsertConstraints replaces -2 by that frame).
    //
    // Brings the choice up to date with the needs of the active data (useStored: re-chooses for
    // hwNeeded). Failures leave the previous choice, with a message.
    void AdjustHardwiredConstraints(int useStored);
    void AdjustHWTripod(int needed);
    void AdjustHWNormal(int needed);
    // The most observed active far tracker (count 1) and, for count 2, a second one closest to
    // perpendicular to it. Returns 1 when found.
    int FindNeededTripodPoints(int count, int& first, int& second);
    // Clears the choice when tracker (an index into points) is one of its trackers.
    void ModifyHardwired(int tracker);
    // The equations of the current choice through Crank::InsertConstraint (insert 1) and, in both modes,
    // their squared residuals into errSum and their count into weightSum. scale = 1 / worldSize.
    void HardwiredCoSys(Crank* crank, int insert, double scale, double& errSum, double& weightSum);
    // hwNeeded 0, every tracker index and hwHoldFrame -1, vectors and doubles 0.
    void ClearHardwired();

    // Lists the trackers with a weight on each frame, for the frame-by-frame passes of a bundle; a large
    // object's trackers are read on task_server.
    void ListObservations();
    void ForgetObservations();
    // Fills frameColumnLo and frameColumnHi from the trackers' current point columns, walking the
    // observation lists when they are made.
    void ListFrameColumns();
    // Calls f(i) for every tracker index i that may be observed at frame k, ascending: the listed ones
    // while a bundle runs, else every tracker.
    template <class F>
    void ForEachObserved(int k, F&& f) const {
        if (observedStart.empty()) {
            for (int i = 0; i < nPoints; ++i) f(i);
            return;
        }
        for (int e = observedStart[k]; e < observedStart[k + 1]; ++e) f(observedTrackers[e]);
    }

    int hwNeeded = 0;
    int hwHoldFrame = -1;
    int hwDirA = -1, hwDirB = -1;
    Vector hwPerp1{0, 0, 0}, hwPerp2{0, 0, 0};
    int hwPlaneA = -1, hwPlaneB = -1;
    Vector hwPlaneNormal{0, 0, 0};
    double hwPlaneOffset = 0;
    int hwOrigin = -1;
    Vector hwOriginPos{0, 0, 0};
    int hwFixed = -1;
    Vector hwFixedPos{0, 0, 0};
    int hwScaleA = -1, hwScaleB = -1, hwAxisA = -1, hwAxisB = -1;
    Vector hwAxisDir{0, 0, 0};
    double hwDistance = 0;

    int kind = kKindCamera;
    int seeded = 0;
    double worldSize = 0;
    double origWorldSize = 0;
    double objWeight = 0;
    RString name;
    int independent = 0;
    std::vector<uint8_t> frameActive;
    int nActiveFrames = 0;
    std::vector<int> newFrames;
    std::vector<uint8_t> holdFrame;    // empty unless the object has holds
    std::vector<uint8_t> frozenFrame;  // empty unless some frame is frozen
    int rollLocked = 0;
    std::vector<uint8_t> lockBits;       // empty without locks
    std::vector<uint8_t> hardLockBits;   // lockBits less the soft axis locks
    std::vector<double> softLockWeight;  // six blocks of nFrames: X, Y, Z, tilt, pan, roll
    double distanceScale = 0;
    double errScale = 0;
    std::vector<Vector> lockPos;  // empty without position locks
    std::vector<Vector> lockAng;  // empty without angle locks
    std::vector<Vector> angles;   // empty unless angles are kept
    std::vector<uint8_t> hardDistance;
    std::vector<double> distanceTarget;
    std::vector<double> distanceWeight;
    int nPoints = 0;
    std::vector<std::unique_ptr<PtTrace>> points;        // sorted by PtTraceCompare
    std::vector<std::unique_ptr<CnsTrace>> constraints;  // advanced constraints, in list order
    int nObservations = 0;
    // While a bundle runs, the trackers that have a weight at frame k, ascending:
    // observedTrackers[observedStart[k] .. observedStart[k + 1]). Empty outside a bundle.
    std::vector<int> observedStart;
    std::vector<int> observedTrackers;
    // While a bundle's layout is built, the point columns [frameColumnLo[k], frameColumnHi[k]) of the
    // trackers with a column and a weight at frame k; -1 and -1 for a frame with none. Empty otherwise.
    std::vector<int> frameColumnLo;
    std::vector<int> frameColumnHi;
    std::vector<PtTrace*> newPoints;
    int stereoSolved = 0;
    std::vector<std::unique_ptr<HoldTrace>> holds;
    std::vector<Rot3> rot;
    std::vector<Vector> pos;
    std::vector<Rot3> savedRot;
    std::vector<Vector> savedPos;
    std::vector<Vector> savedAngles;
    double hpixError = 0;
    std::vector<int> frameBlock;
    std::vector<int> frameBlockCol;
    std::vector<int> holdBlock;
    std::vector<int> holdIndex;
    int bundleFrames = 0;
    int bundlePoints = 0;
    int isSolved = 0;
    int extraFrames = 0;
    // Written by a seeder: the signed inclusive frame count from the first start frame to the second;
    // growth reads it once for its first step and resets it.
    int seedSpan = 0;

  private:
    void ReadPoints(Phase* phase);
    void ReadLocks(Phase* phase);
    void ReadDistanceLocks(Phase* phase);
    void ReadFrozen(Phase* phase);
    void ReadHolds(Phase* phase);
    void FadeHold(const HoldTrace& hold);
    // Object-to-world transform of a kind-1 object's camera at the frame (identity without one).
    Transform CameraPath(int frame) const;
    void WorldLock();
};
