// Set-up checks of the scene values a solve reads: solve and lens modes, lens model type, world size,
// randomisation amounts, seed path, solved path of a refine and seed fields of view.

#include "Mave/Main/solver/SettingChecks.h"

#include <algorithm>
#include <cmath>

#include "Mave/Main/facets/ObjectKeys.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/lens/SolverLensModel.h"
#include "Mave/Main/solver/Crank.h"
#include "Mave/Main/solver/Phase.h"

namespace {

constexpr int kSeedKey = 1;
constexpr int kSolvedKey = 0;
constexpr int kKeyFound = 2;

struct Randomisation {
    int field;
    const char* name;
};
// Object fields with the words that name them in the message. CheckAmounts reads them in this
// order and stops at the first bad one.
constexpr Randomisation kRandomisations[] = {
    {130, "point randomisation"},          {131, "first-pass path randomisation"},
    {132, "remaining-pass path randomisation"}, {133, "point-path randomisation"},
    {134, "refine-mode randomisation"},    {136, "tripod first-pass randomisation"},
};

bool IsFinite(const HexKey& key) {
    return std::isfinite(key.x) && std::isfinite(key.y) && std::isfinite(key.z) && std::isfinite(key.tilt) &&
           std::isfinite(key.pan) && std::isfinite(key.roll);
}

// The first solver frame whose key of the path (kSeedKey or kSolvedKey) holds a value that is not
// finite, else -1; found counts the frames with a key.
int FirstNonFiniteKey(Crank& run, const ObjTrace& o, int path, int* found) {
    *found = 0;
    for (int k = 0; k < o.nFrames; ++k) {
        HexKey key{};
        const int status = run.phase->GetObjHex(o.objIndex, o.frames[k], key, path);
        // The two paths report a key differently: a solved key needs status 2 exactly, while any
        // nonzero status counts as a seed key. Frames without a key are passed over, so the zeroed
        // key is not tested for them.
        if (path == kSolvedKey ? status != kKeyFound : status == 0) continue;
        ++*found;
        // Gives the scene's frame number rather than k, ready for the message. On this early
        // return found covers the frames up to this one, not the whole path.
        if (!IsFinite(key)) return o.frames[k];
    }
    return -1;
}

int CheckModes(Crank& run, const ObjTrace& o) {
    const char* name = o.name.Text();
    // The modes are tested as ranges, so a mode added outside the present first and last
    // enumerators is refused until the bounds here move.
    if (o.solveMode < kSolveAuto || o.solveMode > kSolveRazA) {
        run.CrankMessage("%s: *** Solve mode %d is not a solve mode; choose one from Auto to RazA.", name,
                         o.solveMode);
        return 0;
    }
    if (o.solveMode == kSolveStereo && o.stereoMode == 0) {
        run.CrankMessage("%s: *** Stereo mode needs the shot to be one eye of a stereo pair; choose another "
                         "solve mode.",
                         name);
        return 0;
    }
    // The lens must be set; CheckObjects passes over objects without one before it calls these
    // checks.
    const LensTrace& lens = *o.lens;
    if (lens.lensMode < kLensKnown || lens.lensMode > kLensGuess) {
        run.CrankMessage("%s: *** Lens mode %d is not a lens mode; choose Known, Fixed, Zoom or Guess.", name,
                         lens.lensMode);
        return 0;
    }
    // The upper bound is inclusive because types count from 1, so kLensTypeCount is itself a valid
    // type.
    if (lens.advLensType < kLensClassic || lens.advLensType > kLensTypeCount) {
        run.CrankMessage("%s: *** Lens model type %d is not a lens model; choose a type from 1 to %d.", name,
                         lens.advLensType, kLensTypeCount);
        return 0;
    }
    return 1;
}

int CheckAmounts(Crank& run, const ObjTrace& o) {
    const char* name = o.name.Text();
    // Written as a negated comparison so that NaN fails along with zero and negative sizes.
    // Infinity passes it and is caught by the second test.
    if (!(o.worldSize > 0) || !std::isfinite(o.worldSize)) {
        run.CrankMessage("%s: *** The world size is %g; it must be a positive distance.", name, o.worldSize);
        return 0;
    }
    for (const Randomisation& r : kRandomisations) {
        const double amount = run.phase->owner->GetD(3, o.objIndex, r.field);
        // Zero and negative amounts pass; the test is for NaN and infinity alone.
        if (std::isfinite(amount)) continue;
        run.CrankMessage("%s: *** The %s is %g; it must be a finite number.", name, r.name, amount);
        return 0;
    }
    return 1;
}

int CheckPaths(Crank& run, const ObjTrace& o) {
    const char* name = o.name.Text();
    int found = 0;
    // The seed path is checked in every solve mode, and a path without keys passes. The count it
    // leaves in found is replaced by the solved path's count below.
    const int badSeed = FirstNonFiniteKey(run, o, kSeedKey, &found);
    if (badSeed >= 0) {
        run.CrankMessage("%s: *** The seed path at frame %d holds a value that is not a finite number.", name,
                         badSeed);
        return 0;
    }
    const bool refine = o.solveMode == kSolveRefine || o.solveMode == kSolveRefTripod;
    if (!refine || o.kind != kKindCamera) return 1;
    const int badSolved = FirstNonFiniteKey(run, o, kSolvedKey, &found);
    if (badSolved >= 0) {
        run.CrankMessage("%s: *** The solved path at frame %d holds a value that is not a finite number.", name,
                         badSolved);
        return 0;
    }
    // Reached when no solved key was bad, so found is the full count over the solver's frames, and
    // 0 means there is nothing to refine.
    if (found == 0) {
        run.CrankMessage("%s: *** %s needs a solved path, and there is none; solve it first.", name,
                         short_solver_mode_name[o.solveMode]);
        return 0;
    }
    return 1;
}

// The seed fields of view the solve starts from: all of a Known lens, the first of a Guess lens and
// those of a Seed Path camera.
int CheckSeedFieldsOfView(Crank& run, const ObjTrace& o) {
    const LensTrace& lens = *o.lens;
    // A Known lens or a Seed Path solve checks every lens frame, whatever the other setting. A
    // Guess lens of 100 frames in another mode checks frame 0 alone, and a Fixed or Zoom lens
    // there checks none.
    const bool all = lens.lensMode == kLensKnown || o.solveMode == kSolveSeedPath;
    if (!all && lens.lensMode != kLensGuess) return 1;
    const int frames = all ? lens.nFrames : std::min(lens.nFrames, 1);
    for (int k = 0; k < frames; ++k) {
        double fov = 0;
        // A frame without a seed value passes. The value is in radians, so 3.2 is refused and
        // reported as 183.346 degrees; NaN fails both comparisons and is refused as well.
        if (!run.phase->GetObjSeedFOV(lens.camObj, lens.frames[k], fov) || (fov > 0 && fov < M_PI)) continue;
        run.CrankMessage("%s: *** The seed field of view at frame %d is %g degrees; it must lie between 0 and "
                         "180 degrees.",
                         o.name.Text(), lens.frames[k], fov * 180 / M_PI);
        return 0;
    }
    return 1;
}

}  // namespace

int CheckSolveSettings(Crank& run, const ObjTrace& o) {
    // The first failing check ends the chain, so one problem is reported at a time. The modes come
    // first because the later checks choose what to test by them.
    return CheckModes(run, o) && CheckAmounts(run, o) && CheckPaths(run, o) && CheckSeedFieldsOfView(run, o);
}
