#pragma once
// The solver's working copy of one camera's lens and of what belongs to its shot as a whole: the solver
// frames, the per-frame focal factor, the lens model, the lens parameter tracks, field-of-view locks,
// the rolling shutter and, for the left eye of a stereo shot, the rig channels and hold spans. Per-frame
// arrays are indexed by the solver frame index 0..nFrames-1; frames[k] is the frame number.
// The focal factor at solver frame k is focalScale·focal[k] = 1/tan(fov/2), fov across the image width.
// Owned by the run (Crank), which builds one per camera before the object traces; one thread.
//
// The classic lens derivatives read the model, aspect, focal factors and the solver column of each
// classic parameter (negative when the parameter is not solved); the trace owns the PartiaLens it makes
// (MakePartiaLens is defined with the derivatives, in Mave/Main/lens/PartiaLens.cpp).

#include <cstdint>
#include <memory>
#include <vector>

#include "Mave/Main/lens/SolverLensModel.h"
#include "Mave/Main/solver/ParmTrace.h"
#include "Mave/Main/solver/StereoChanTrace.h"

class Crank;
class PartiaLens;
class Phase;
struct Matrix;
struct ObjTrace;
struct Strident;

// The slope by which a driven track's value follows its driver at the frame: 1 for a track that is not
// driven, 0 outside the driver's knots.
double DriverSlope(const ParmTrace& track, int frame);

// Lens modes.
enum LensMode : int { kLensKnown = 0, kLensFixed = 1, kLensZoom = 2, kLensGuess = 3 };

struct LensTrace {
    Crank* crank = nullptr;
    int camObj = -1;
    ObjTrace* camTrace = nullptr;  // stored by the camera's object trace
    int shot = -1;
    int nFrames = 0;
    std::vector<int> frames;
    int frameStep = 1;
    int lensMode = kLensKnown;
    int origLensMode = kLensKnown;
    int isSurvey = 0;
    int is360VR = 0;
    int stereoSide = 0;  // 0 none, 1 left eye, 2 right eye
    int otherEyeLens = -1;
    std::vector<ObjTrace*> objs;  // the object traces on this lens, not owned
    int nObjs = 0;
    bool shotExcluded = false;  // the trace's shot is left out of the solve
    double focalScale = 1;
    std::vector<double> focal;
    SolverLensModel model = SolverLensModelInitial();
    double rollingShutter = 0;
    double seedFocal = 1;
    double savedFocalScale = 1;
    std::vector<double> savedFocal;
    SolverLensModel savedModel = SolverLensModelInitial();
    double savedRolling = 0;
    double aspect = 1;  // image width over height
    double pixelAspect = 1;
    std::vector<uint8_t> focalActive;
    int nFocalActive = 0;
    std::vector<double> fovLockData;    // Zoom with field-of-view locks; empty otherwise
    std::vector<double> fovLockWeight;  // linear, 0 where unlocked or hard
    double fovLockScale = 1;
    std::unique_ptr<ParmTrace> anamorphTrace;
    std::unique_ptr<ParmTrace> driverTrace;
    int advLensType = kLensClassic;
    int nCoeffs = 0;
    int nPerFrameTracks = 0;
    int animatedDistortion = 0;
    std::vector<std::unique_ptr<ParmTrace>> coeffs;
    std::vector<int> perFrameTracks;  // the which of every per-frame track, in perFrameId order
    int solveClassic[7] = {};
    int solveRolling = 0;
    int imgW = 0;
    int imgH = 0;

    // Bundle layout; every column -1 when not solved.
    int lensBase = -1;
    int lensColumnCount = 0;
    bool solveFrameFocal = false;       // per-frame factors are solved
    std::vector<int> frameFocalColumn;  // per frame; negative: not solved at that frame
    int focalColumn = -1;
    int kColumn = -1;
    int cubicColumn = -1;
    int quarticColumn = -1;
    int centerColumn = -1;  // the lens centre uses two consecutive columns
    int eccentricityColumn = -1;
    int squeezeColumn = -1;
    int anamorphicDistanceColumn = -1;
    int rollingColumn = -1;
    int isZoom = 0;
    std::vector<int> focalBlock, focalBlockCol, perFrameBlock, perFrameBlockCol;
    int bundleFocalFrames = 0;
    int bundleObjects = 0;
    int bundlePoints = 0;
    int inUse = 0;
    int liveStereoPairs = 0;

    // Stereo rig, left-eye lens only.
    int stereoConstraints = 0;
    int dominance = -1;
    std::vector<int> stereoObjs, stereoPartners;
    int fovTie = 0;
    double identiWeight = 0;
    int chanMode[6] = {-1, -1, -1, -1, -1, -1};
    std::vector<uint16_t> stereoLockWords;  // bit 1 distance held, 64 interocular hold, 128 vergence hold
    uint16_t stereoLockAll = 0;
    std::vector<double> chanValue[6];
    std::vector<double> chanWeight[6];
    double iodValue = 1;
    double stereoMeans[6] = {};
    double savedStereoMeans[6] = {};
    int chanColumn[6] = {-1, -1, -1, -1, -1, -1};
    std::vector<std::unique_ptr<StereoChanTrace>> iodSpans, vergSpans;
    std::vector<int> iodHold, vergHold;  // per frame, the holding span, -1 none; empty without spans
    // Whether frame k's keyed interocular distance is a target: channel 0 keyed, or keyed on locked
    // frames and held at k.
    bool DistanceKeyedAt(int k) const {
        constexpr int kKeyedOnLocked = 3, kDistanceHeld = 1;
        return chanMode[0] == 1 ||
               (chanMode[0] == kKeyedOnLocked && k < static_cast<int>(stereoLockWords.size()) &&
                (stereoLockWords[k] & kDistanceHeld));
    }

    std::unique_ptr<PartiaLens> partiaLens;

    LensTrace();
    // The trace of camera camObj: frames, lens model and tracks, rolling shutter and focal values by
    // lens mode, read through the phase. A frame step below 1 counts as 1; negative frame numbers are
    // left out (the run reports them).
    LensTrace(Crank* run, Phase* phase, int camera);
    LensTrace(LensTrace&&);
    LensTrace& operator=(LensTrace&&);
    ~LensTrace();

    // Keeps, and brings back, the lens values and focal factors, the poses, points and holds of every
    // object on the lens that is not passive, every track's key and per-frame values and, while the
    // stereo pair is solved together, the rig means and span values.
    void Save();
    void Restore();

    // Every maximal run of frames whose stereo lock word has bit becomes a span appended to spans.
    // Returns the span index per frame (-1 outside spans); empty when there is none.
    std::vector<int> ConfigStereoHold(int bit, std::vector<std::unique_ptr<StereoChanTrace>>& spans);

    // Adds column col of the two rows of from onto the key unknowns of the track in to (a driven
    // track: onto its driver's, by the slope of the driver's spline).
    void ExpandParmPartials(const ParmTrace* track, int frame, const Strident& from, int col,
                            Strident& to) const;
    // to (2 rows) = the per-coefficient derivatives of from spread onto the per-frame tracks.
    void ExpandAdvFAPartials(int frame, const Strident& from, Matrix& to) const;

    // Makes the cheapest PartiaLens that covers what the classic lens uses or solves (none when the shot
    // is excluded or the lens is not classic), replacing the one held.
    void MakePartiaLens();

    // Activates every coefficient track, the anamorphic-distance and the driver track at the frame.
    void ActivateTracks(int frame);

    // Bundle adjustment loop
    // On a left eye's lens with the right eye's camera trace: sets the camera trace's stereoSolved when
    // both are solved and share an active frame; then, with solved rig channels, stereoMeans and the
    // distance scale iodValue become the means over the shared frames, and every hold span's value its
    // mean over its shared frames (an interocular span's also the distance scale).
    void CheckStereoCam(ObjTrace* other);

    // Fixed and Guess lenses: focalScale becomes 1/tan of half the mean field of view over the solved
    // frames (each 2·atan(1/(focalScale·focal))), and each solved frame's focal 1. Nothing without one.
    void AverageFocal();
    // The frame's focal factor from a field of view (radians, across the width); the frame's focal
    // and lens tracks become active.
    void SolveFocalFromFov(int frame, double fov);

  private:
    void ReadFrames(Phase* phase);
    void ReadClassic(Phase* phase, int calcFlags);
    void ReadAdvanced(Phase* phase);
    void ReadFocal(Phase* phase);
    // Save (restore false) or Restore.
    void Keep(bool restore);
};
