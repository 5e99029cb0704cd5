// Throwing away solve results before a fresh solve.

#include <algorithm>

#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/ObjectKeys.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/facets/ShotAccess.h"
#include "Mave/Main/lens/AdvLensParms.h"
#include "Mave/Main/numerics/Vector.h"
#include "Mave/Main/prefs/LivePrefs.h"

namespace {

enum ClearMode { kClearForSolve = 0, kClearEverything = 1, kClearKeepingPathFrames = 2 };

constexpr int kSolverLog = 76;  // scene field
// Object fields.
constexpr int kLensMode = 11;
constexpr int kSolveMode = 15;
constexpr int kSceneError = 18;
// Tracker fields.
constexpr int kTrackerObject = 13;
constexpr int kSolvedPosition = 20;
constexpr int kSolvedFlag = 21;
constexpr int kSolveError = 23;
constexpr int kFrameResults = 31;

// Solve modes whose objects keep their results; 7 keeps its trackers' too.
bool KeepsObject(int solveMode) { return solveMode == 7 || solveMode == 9; }
// Objects a normal solve leaves as they are, with their trackers.
bool KeptByNormalSolve(int mode, int solveMode) {
    return mode == kClearForSolve && (solveMode == 1 || solveMode == 3);
}

// The frames of the shot's stored range that the shot can have: from frame 0 to below its frame count and
// kMaxShotFrames. False when none is left, as for a damaged range that ends before it starts.
bool ShotFrames(const Scene* scene, ShInt shot, int* first, int* last) {
    const int frames = std::clamp(ShotFrameCount(scene, shot), 0, kMaxShotFrames);
    *first = std::max(scene->GetI(1, shot, shotf::kFirstFrame), 0);
    *last = std::min(scene->GetI(1, shot, shotf::kLastFrame), frames - 1);
    return *first <= *last;
}

}  // namespace

void QvoI::ClearAllSolved(int mode) {
    if (mode != kClearKeepingPathFrames) SetText(this, "", 0, kSolverLog, -1);

    const int objects = GetSafeType(3) == DT_NOD ? GetCount(3) : 0;
    for (Pint j = 0; j < objects; ++j) {
        const int solveMode = GetI(3, j, kSolveMode);
        if (KeepsObject(solveMode) || KeptByNormalSolve(mode, solveMode)) continue;
        if (GetCount(3, j, objf::kSolvedPath) > 0) {
            int first = 0, last = -1;
            if (mode == kClearKeepingPathFrames && ShotFrames(this, GetI(3, j, objf::kShot), &first, &last)) {
                const HexKey zero = {0, 0, 0, 0, 0, 0, 0, xfkey_default_keytype};
                for (int k = first; k <= last; ++k) SetObjHex(j, k, zero, 0);
            } else {
                DeleteAllElements(this, 3, j, objf::kSolvedPath);
            }
        }
        const Pint camera = TopCameraOf(this, j);
        if (!KeepsObject(GetI(3, camera, kSolveMode)) || GetI(3, camera, kLensMode) == 0)
            DeleteAllElements(this, 3, camera, objf::kSolvedFov);
        SetDouble(this, 0.0, 3, j, kSceneError);
        if (camera != j) continue;
        if (mode == kClearForSolve) {
            ResetLensDistortion(j, GetI(3, j, objf::kLensFlags));
            ResetObjAdvLensParms(j, 3);
        } else {
            CheckAdvLensParms(this, GetI(3, j, objf::kLensModel), 3, j, objf::kAdvLens, 2);
        }
    }

    const Vector origin{0, 0, 0};
    for (TkInt t = 0; t < TrackerCount(); ++t) {
        const int solveMode = GetI(3, GetI(2, t, kTrackerObject), kSolveMode);
        if (solveMode == 7 || KeptByNormalSolve(mode, solveMode)) continue;
        Set(DT_VEC, &origin, sizeof origin, 2, t, kSolvedPosition);
        SetInt(this, 0, 2, t, kSolvedFlag);
        SetDouble(this, 0.0, 2, t, kSolveError);
        DeleteAllElements(this, 2, t, kFrameResults);
    }
    ClearAdvCnsSolve();
}
