#pragma once
// The set-up and write-back that the Automatic and Tripod seeders share: locked focal factors, the seed's
// lens, the field-of-view candidates, the trackers the two start frames share, and the seeded state
// (points, lens, the camera at the first start frame).

#include <cstdint>
#include <vector>

#include "Mave/Main/lens/SolverLensEngine.h"
#include "Mave/Main/numerics/QvPoint.h"
#include "Mave/Main/numerics/Vector.h"
#include "Mave/Main/solver/PoseAngles.h"

class Crank;
class Phase;
class QvoI;
struct LensTrace;
struct ObjTrace;

// The trackers seen at both start frames, in list order: undistorted positions at each frame, far flags and
// indices into the object's tracker list.
struct SeedPairs {
    std::vector<QvPoint> first, second;
    std::vector<uint8_t> isFar;
    std::vector<int> tracker;
    int Count() const { return static_cast<int>(tracker.size()); }
};

// The object trace to seed; null when obj names none or, after the message "%s: No trackers, please fix or
// set its solving mode to Disabled", when it has no tracker.
ObjTrace* SeedObject(Crank& run, int obj);

// Whether the lens has a locked focal factor at the frame.
bool IsFocalLocked(const LensTrace& lens, int frame);
// Swaps the frames when only the second is locked, then sets the per-frame factor of each locked one to
// lock / base focal value.
void ApplyLockedFocals(LensTrace& lens, int& first, int& second);

// The seed's lens at the frame (BuildFrameLens.h) with the classic terms that the camera is set to
// calculate (phase->GetObjCalcDistort) set to 0.
SolverLensEngine SeedLensEngine(Phase* phase, const LensTrace& lens, int frame);

// Fields of view to try (degrees), the starting zoom ratio and the focal factors f1, f2 that undistort the
// two start frames.
struct SeedFocals {
    std::vector<double> fovDeg;
    double zoom = 1, f1 = 1, f2 = 1;
};
// By lens mode: the lens's own focal factor when it is Known, locked at the first frame or (with
// activeCounts) already active somewhere; the guess for Guess; else the search list.
SeedFocals ChooseSeedFocals(const LensTrace& lens, int first, int second, bool activeCounts,
                            const std::vector<double>& searchList);

// The shared trackers of the two frames, undistorted with f1 and f2.
SeedPairs GatherSeedPairs(const ObjTrace& o, int first, int second, const SolverLensEngine& engine, double f1,
                          double f2);

// Asks the application's message window to show the pending solver messages now.
void ShowMessagesNow(QvoI* app);

// Issues "%s: Using frames %s and %s for starters" with the frames as the user sees them.
void ReportStartFrames(Crank& run, const ObjTrace& o, int first, int second);

// Copies points[j] into the shared tracker j, marked active, first seen at frame first.
void WriteSeedPoints(ObjTrace& o, const SeedPairs& pairs, const std::vector<Vector>& points, int first);
// With setsFocal, the base focal value becomes focal and the factor at the frame 1; the lens and its tracks
// are made active at the frame.
void SettleSeedLens(LensTrace& lens, int frame, double focal, bool setsFocal);
// The camera at the frame sits at centre with rotation rot (by default at the origin unturned), and the
// frame is active.
void PlaceSeedCamera(ObjTrace& o, int frame, const Rot3& rot = Rot3Identity(),
                     const Vector& centre = {0, 0, 0});
