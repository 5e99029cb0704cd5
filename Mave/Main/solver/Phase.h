#pragma once
// The solver's interface to the scene: a solve reads every setting and writes every result through a
// phase, naming objects, shots, trackers and meshes by index (-1 means none). Frames are scene frame
// numbers; flags are ints 0 or 1; angles are radians; fields of view are full horizontal angles.
//
// A phase holds its application object (owner, not owned) and the number of its entry in the phase
// table, root table 14; -1 binds it to the regular scene, which is what both concrete phases carry
// (LeafPhase reads, PassThruPhase reads and writes). Everything is read from the scene at the call, so
// a phase stays valid across scene edits while its owner lives. Getters given an index the scene does
// not hold answer 0, the list's prototype or -1; setters given one change nothing. A phase is used by
// one thread at a time and takes no lock.

#include "Mave/Base/RString.h"
#include "Mave/Main/facets/ObjectKeys.h"
#include "Mave/Main/facets/SceneIndex.h"
#include "Mave/Main/lens/SolverLensModel.h"
#include "Mave/Main/numerics/QvPoint.h"
#include "Mave/Main/numerics/Transform.h"
#include "Mave/Main/numerics/Vector.h"
#include "Mave/Main/solver/GUITxSpec.h"
#include "Mave/Main/tracker/TrackerRecord.h"

class QvoI;

class Phase {
  public:
    explicit Phase(QvoI* owner, int phaseNo = -1) : owner(owner), phaseNo(phaseNo) {}
    virtual ~Phase() = default;
    Phase(const Phase&) = delete;
    Phase& operator=(const Phase&) = delete;

    // ---- Lifetime and identity
    // Second-stage set-up.
    virtual void Construct() = 0;
    // 0: nothing to upgrade.
    virtual int Upgrade();
    // Name of the phase kind.
    virtual void GetKindName(RString& out) = 0;
    // The empty string.
    virtual void GetCategory(RString& out);
    // Number of parameter descriptions, list set to them (not owned); 0 and null when there are none.
    virtual int GetUISpec(GUITxSpec*& list, int mode) = 0;
    // Kind number; -1 for the regular-scene phases.
    virtual int GetPhaseKind() = 0;
    // Display name and one-line description.
    virtual void GetPhaseName(RString& out) = 0;
    virtual void GetPhaseDescription(RString& out) = 0;
    virtual int GetUniqueID() = 0;
    // Number of the phase entry; -1 for the regular scene.
    virtual int MyPhaseNo() = 0;
    virtual int GetIsRoot() = 0;
    // Input phases: their count, input i (not owned; null when none), and input i's name ("Source"
    // for input 0, else "In" and i in decimal).
    virtual int NInput() = 0;
    virtual Phase* GetInput(int i) = 0;
    virtual void GetInputName(int i, RString& out);

    // ---- Running
    // Runs the phase: PassThruPhase runs a solve and returns its result, LeafPhase returns 1.
    virtual int Run() = 0;
    virtual int HasBeenRun() = 0;
    virtual int RunMyself() = 0;
    virtual int CrankMe() = 0;
    // Clears the run flag of the phase entry and empties its solve data; nothing for phaseNo -1.
    virtual void ClearSolveData();
    // 1 when the optional solve stage of the code runs: 1 zero-weighted trackers, 2 individual paths,
    // 3 locked lights, 4 flexes, 5 textures, 6 automatic coordinate systems, 7 path filtering,
    // 8 growth and refinement, 9 world scale and pre-alignment.
    virtual int TestSF(int code) = 0;
    // Nothing.
    virtual void VerifyParams();
    virtual void Clicked(int item);
    virtual void RClicked(int item);

    // ---- Parameters of the phase entry (field 256 + n). For phaseNo -1 none of these touches the
    // scene: getters answer -1, 0, -256, +1.0 or empty as fits, setters do nothing.
    // Main object, -1 when unset or gone; -1 clears it.
    virtual Pint MainObj();
    virtual void SetMainObj(Pint object);
    // Number of parameter slots; -256 when the entry is missing.
    virtual int NPar();
    // Name of parameter n from its description, else "Param%d".
    virtual void GetParName(int n, RString& out, int mode);
    // Copies the description of parameter n into out; 1 when found, else 0.
    virtual int GetParInfo(int n, GUITxSpec& out, int mode);
    // -1.0 when the description is numeric (kind 3, 5 or 6) with a negative (or NaN) fourth range
    // number, else +1.0.
    virtual double GetParSign(int n, int mode);
    // Removes the slot of parameter n.
    virtual void DelPar(int n);
    // Makes parameter n a key list holding v at frame 0.
    virtual void AnimPar(int n, double v);
    // 1 when parameter n is a key list.
    virtual int IsAnimPar(int n);
    // Multiplies every key of parameter n by s.
    virtual void RescaleAnimPar(int n, double s);
    virtual int GetParI(int n);
    virtual double GetParD(int n);
    // Animated parameter at a frame: keys, splines between, end values outside.
    virtual double GetParA(int n, int frame);
    // 1 when the animated parameter has a key exactly at the frame.
    virtual int IsKeyParA(int n, int frame);
    virtual void GetParS(int n, RString& out);
    // Referenced object, tracker or mesh; -1 when unset or gone.
    virtual Pint GetParO(int n);
    virtual TkInt GetParT(int n);
    virtual Mint GetParM(int n);
    virtual void SetParI(int n, int v);
    virtual void SetParD(int n, double v);
    // Sets or inserts the key at the frame.
    virtual void SetParA(int n, int frame, double v);
    // Deletes keys as KeyAccessor::DeleteKeys(frame, flags, 1).
    virtual void DelKeyParA(int n, int frame, int flags);
    virtual void SetParS(int n, const char* text);
    // Stores the entity's unique id (0 for a negative index).
    virtual void SetParO(int n, Pint object);
    virtual void SetParT(int n, TkInt t);
    virtual void SetParM(int n, Mint mesh);
    // Trackers selected for the phase (entry field 10, ids ascending).
    virtual int GetParNSelected();
    virtual TkInt GetParSelected(int i);
    virtual int GetParIsSelected(TkInt t);
    virtual void SetParSelected(TkInt t, int on);
    virtual void SetParClearSelection();

    // ---- Scene constraint settings
    // Use the trackers' classic constraints; use advanced constraints; their overall weight.
    virtual int GetWantConstraints() = 0;
    virtual int GetSceneAdvCnsEnabled() = 0;
    virtual double GetSceneAdvCnsOverallWeight() = 0;

    // ---- Shots and stereo
    // First and last frame of the shot.
    virtual int GetShotStart(ShInt shot) = 0;
    virtual int GetShotEnd(ShInt shot) = 0;
    // Non-zero: the solver ignores the frame.
    virtual int GetShotSkipFrame(ShInt shot, int frame) = 0;
    virtual int GetShotEnableRolling(ShInt shot) = 0;
    virtual double GetShotRollingShutter(ShInt shot) = 0;
    // 0 none, 1 left eye, 2 right eye.
    virtual int GetShotStereo(ShInt shot) = 0;
    virtual int GetShotStereoDominance(ShInt shot) = 0;
    // Stereo partner, -1 outside stereo; 1 when there is one; the member on the dominant eye.
    virtual Pint OtherStereo(Pint object) = 0;
    virtual int InStereoPair(Pint object) = 0;
    virtual Pint DominantStereo(Pint object) = 0;
    // Left-eye and right-eye member of the object's pair, -1 outside stereo.
    virtual Pint StereoLeft(Pint object) = 0;
    virtual Pint StereoRight(Pint object) = 0;
    // The six measured rig values at a frame into six; 0 and zeros when unavailable.
    virtual int GetShotStereoActuals(Pint object, int frame, double* six) = 0;
    // Solve mode and weight of stereo rig value c (0 to 5).
    virtual int GetShotStereoChanMode(int c, ShInt shot) = 0;
    virtual double GetShotStereoChanWeight(int c, ShInt shot, int frame) = 0;
    // Lock flag i of the stereo rig.
    virtual int GetStereoAxisLock(ShInt shot, int i) = 0;

    // ---- Object lens and path settings
    // Field-of-view solve mode; switch: solve classic distortion; lens model type.
    virtual int GetObjLensMode(Pint object) = 0;
    virtual int GetObjCalcDistort(Pint object) = 0;
    virtual int GetObjAdvLensType(Pint object) = 0;
    // Lens coefficient n: solve mode, key count, index of the key at the frame (-1 when none), frame
    // of key i.
    virtual int GetObjAdvLensParmMode(int n, Pint object) = 0;
    virtual int ObjAdvLensParmNumKey(int n, Pint object) = 0;
    virtual int ObjAdvLensParmKeyIdx(int n, Pint object, int frame) = 0;
    virtual int ObjAdvLensParmKeyFrame(int n, Pint object, int i) = 0;
    // The same for the anamorphic distance.
    virtual int GetObjAnamorphDistanceMode(Pint object) = 0;
    virtual int ObjAnamorphDistanceNumKey(Pint object) = 0;
    virtual int ObjAnamorphDistanceKeyIdx(Pint object, int frame) = 0;
    virtual int ObjAnamorphDistanceKeyFrame(Pint object, int i) = 0;
    virtual double GetObjIdentiWeight(Pint object) = 0;
    // Distance constraint at a frame.
    virtual double GetObjDistanceConstraint(Pint object, int frame) = 0;
    // Path filtering: mode bits 0x01-0x20 path channels x, y, z, tilt, pan, roll, 0x40 field of view,
    // 0x80 distance; per-frame frequency (per second) and strength (0 off, 1 full).
    virtual int GetObjFilterMode(Pint object) = 0;
    virtual double GetObjFilterFrequency(Pint object, int frame) = 0;
    virtual double GetObjFilterStrength(Pint object, int frame) = 0;

    // ---- Solver settings
    // 0 Auto, 1 Refine, 2 Tripod, 3 Ref.Tripod, 4 Seed Points, 5 Seed Path, 6 Indirectly, 7 Disabled,
    // 8 Stereo, 9 Mocap, 10 RazA.
    virtual int GetSolverMode(Pint object) = 0;
    // 0 Undirected, 1 Left, 2 Right, 3 Upwards, 4 Downwards, 5 Push In, 6 Pull Back.
    virtual int GetSolverAutoMode(Pint object) = 0;
    virtual int GetSolverEffort(Pint object) = 0;
    virtual int GetSolverStartAuto(Pint object) = 0;
    virtual int GetSolverEndAuto(Pint object) = 0;
    virtual double GetObjWorldSize(Pint object) = 0;
    virtual double GetObjWeight(Pint object) = 0;
    virtual int GetSolverNoFarConvert(Pint object) = 0;
    virtual int GetSolverTransition(Pint object) = 0;
    // Union over the shot of the 12 axis-lock flags, bits 12-23 for flags that vary.
    virtual int GetSolverAxisLockStatus(Pint object) = 0;
    // The 12 axis-lock flags at a frame.
    virtual int GetSolverAxisLock(Pint object, int frame) = 0;
    // Weight of soft lock n at a frame.
    virtual double GetSoftLockWeight(int n, Pint object, int frame) = 0;
    // The keyed channel (root, entity, field) at count frame numbers into out, as QvoI::FetchKeyed
    // (flags 1 turns decibel weights into factors). Returns 0.
    virtual int FetchKeyed(double* out, int* frames, int count, int flags, int root, int entity,
                           int field) = 0;
    // 0.
    virtual int ModifyFetchKeyed();

    // ---- Field of view, tracker and constraint inputs
    // Field of view at a frame, solved list first, else the seed list; returns the key's valid word.
    virtual int GetObjFOV(Pint object, int frame, double& fov) = 0;
    // Seed field of view at a frame; returns the valid word. Its key type.
    virtual int GetObjSeedFOV(Pint object, int frame, double& fov) = 0;
    virtual int GetObjSeedFOVKeyType(Pint object, int frame) = 0;
    virtual int GetTrackerIsSeed(TkInt t) = 0;
    virtual int TrackerIsGolden(TkInt t) = 0;
    virtual double GetTrackerDist(TkInt t) = 0;
    virtual int GetTrackerIsPegged(TkInt t) = 0;
    // 2-D track at a frame with the active offset added; returns the status bits.
    virtual int GetTrackerHistory(TkInt t, int frame, QvPoint& uv, double& fom) = 0;
    virtual int GetTrackerAxisPolarity(TkInt t) = 0;
    // Solved world position at a frame; 0 when unsolved.
    virtual int GetPointWorldPos(TkInt t, int frame, Vector& out) = 0;
    // Advanced constraint r: enabled, weight, freeze, numeric argument i (0 to 3), option bits.
    virtual int GetAdvCnsEnable(int r) = 0;
    virtual double GetAdvCnsWeight(int r) = 0;
    virtual int GetAdvCnsFreeze(int r) = 0;
    virtual double GetAdvCnsArgVal(int r, int i) = 0;
    virtual int GetAdvCnsOptions(int r) = 0;

    // ---- Transforms and ranges (identity when there is no key)
    virtual Transform GetObjTrans(Pint object, int frame) = 0;
    // The transform into out; returns the key status, also stored in *status when not null.
    virtual int GetObjTrans(Pint object, int frame, Transform& out, int* status) = 0;
    virtual int GetObjSeedTrans(Pint object, int frame, Transform& out, int* status) = 0;
    virtual int GetObjSolveTrans(Pint object, int frame, Transform& out, int* status) = 0;
    virtual int GetObjXFKey(Pint object, int frame, OldTransformKey& out, int mode) = 0;
    // A solved-path key from a transform with the status and key types given.
    virtual void SetObjSolveTrans(Pint object, int frame, Transform& xf, int status, int keytypes) = 0;
    virtual void SetObjXFKey(Pint object, int frame, const OldTransformKey& key, int mode) = 0;
    // Frames per second and time offset of the shot.
    virtual double GetShotRate(ShInt shot) = 0;
    virtual double GetShotBiasTime(ShInt shot) = 0;
    // First and last solved frame; error of the last solve.
    virtual int GetSolverStartFrame(Pint object) = 0;
    virtual int GetSolverEndFrame(Pint object) = 0;
    virtual double GetSolverSceneError(Pint object) = 0;

    // ---- Solved object data
    // 1 when the solved path has keys, or, with seed not 0, the seed path has.
    virtual int GetObjHasHistory(Pint object, int seed) = 0;
    // 1 when the solved field-of-view list has keys.
    virtual int GetObjHasFOVHistory(Pint object) = 0;
    // Path key at a frame; mode 0 solved, 1 seed, 2 solved else seed. Returns the key status.
    virtual int GetObjHex(Pint object, int frame, HexKey& out, int mode) = 0;
    // Solved field of view at a frame (frames past the list read its last key); returns the valid word.
    virtual int GetObjSolveFOV(Pint object, int frame, double& fov) = 0;
    virtual int GetObjSolveFOVKeyType(Pint object, int frame) = 0;
    // Fills the solver lens model at a frame. Returns 0.
    virtual double GetObjLensModel(Pint object, int frame, SolverLensModel& out) = 0;
    virtual double GetObjDistort(Pint object) = 0;
    virtual double GetObjCubic(Pint object) = 0;
    virtual double GetObjQuartic(Pint object) = 0;
    virtual QvPoint GetObjLensCenter(Pint object) = 0;
    virtual double GetObjEccentricity(Pint object) = 0;
    virtual double GetObjSquashFOV(Pint object) = 0;
    virtual double GetObjSquashSlope(Pint object) = 0;
    virtual double GetObjSolvedRolling(Pint object) = 0;
    // Lens coefficient n and the anamorphic distance at a frame.
    virtual double GetObjAdvLensParm(int n, Pint object, int frame) = 0;
    virtual double GetObjAnamorphDistance(Pint object, int frame) = 0;

    // ---- Selection and results
    // The selected trackers of the active object: their count and the i-th (i below the count).
    virtual int NSelected() = 0;
    virtual TkInt Selected(int i) = 0;
    virtual int IsSelected(TkInt t) = 0;
    // The four axis-lock bits.
    virtual int GetTrackerAxisLock(TkInt t) = 0;
    virtual Vector GetTrackerSeedPos(TkInt t) = 0;
    // Linked tracker, or -1 (also for a link to a tracker the scene does not hold).
    virtual TkInt GetTrackerLink(TkInt t) = 0;
    virtual Vector GetTrackerSolvePos(TkInt t) = 0;
    // Per-frame position of an individual tracker into *pos when not null; returns its state
    // (2 solved, 1 filled in, 0 none).
    virtual int GetTrackerIndividualPath(TkInt t, int frame, Vector* pos) = 0;
    virtual int GetTrackerIndividualPathLength(TkInt t) = 0;
    virtual double GetTrackerError(TkInt t) = 0;
    virtual int GetTrackerIsSolved(TkInt t) = 0;
    virtual int GetTrackerWantFar(TkInt t) = 0;
    virtual int GetTrackerGotFar(TkInt t) = 0;
    virtual int IsZWT(TkInt t) = 0;
    virtual double GetTrackerWeight(TkInt t, int frame) = 0;
    // 1 when the weight has two or more keys.
    virtual int IsTrackerWeightAnimated(TkInt t) = 0;
    // Advanced constraint r: solved flag, result vector i (0 to 3), error text.
    virtual int GetAdvCnsIsSolved(int r) = 0;
    virtual Vector GetAdvCnsResult(int r, int i) = 0;
    virtual void GetAdvCnsError(int r, RString& out) = 0;
    // Stereo rig value c at a frame; index of its key at the frame, or -1.
    virtual double GetShotStereoChanValue(int c, ShInt shot, int frame) = 0;
    virtual int ShotStereoChanValueKeyIdx(int c, ShInt shot, int frame) = 0;

    // ---- Writing results (LeafPhase writes only the three advanced-constraint results)
    // Clears previous solve results; mode 2 keeps the solver text.
    virtual void ClearAllSolved(int mode) = 0;
    // Frame rate (not above 0: 30); time offset.
    virtual void SetShotRate(ShInt shot, double rate) = 0;
    virtual void SetShotBiasTime(ShInt shot, double t) = 0;
    virtual void SetSolverStartFrame(Pint object, int frame) = 0;
    virtual void SetSolverEndFrame(Pint object, int frame) = 0;
    virtual void SetSolverSceneError(Pint object, double e) = 0;
    // Path key at a frame: mode 1 seed, 2 solved when it has keys else seed, 3 seed when the solved
    // path is empty or option bit 17 is set, else solved; any other mode solved.
    virtual void SetObjHex(Pint object, int frame, const HexKey& key, int mode) = 0;
    // Solved field of view and valid word, key type kept; key type, the rest kept.
    virtual void SetObjSolveFOV(Pint object, int frame, double fov, int valid) = 0;
    virtual void SetObjSolveFOVKeyType(Pint object, int frame, int type) = 0;
    // Empties the solved path; the solved field-of-view list.
    virtual void DeleteObjHistory(Pint object) = 0;
    virtual void DeleteObjFOVHistory(Pint object) = 0;
    virtual void SetObjDistort(Pint object, double v) = 0;
    virtual void SetObjCubic(Pint object, double v) = 0;
    virtual void SetObjQuartic(Pint object, double v) = 0;
    virtual void SetObjLensCenter(Pint object, QvPoint p) = 0;
    virtual void SetObjEccentricity(Pint object, double v) = 0;
    virtual void SetObjSquashFOV(Pint object, double v) = 0;
    virtual void SetObjSquashSlope(Pint object, double v) = 0;
    virtual void SetObjSolvedRolling(Pint object, double v) = 0;
    // Lens coefficient n back to its neutral single key; a key of it at a frame.
    virtual void ResetObjAdvLensParm(int n, Pint object) = 0;
    virtual void SetObjAdvLensParm(int n, Pint object, int frame, double v) = 0;
    // Empties the anamorphic distance keys; a key at a frame.
    virtual void ResetObjAnamorphDistance(Pint object) = 0;
    virtual void SetObjAnamorphDistance(Pint object, int frame, double v) = 0;
    virtual void SetSelected(TkInt t, int on) = 0;
    virtual void ClearSelection() = 0;
    // Replaces the four axis-lock bits, the pegged bit kept.
    virtual void SetTrackerAxisLock(TkInt t, int bits) = 0;
    virtual void SetTrackerSeedPos(TkInt t, const Vector& pos) = 0;
    virtual void SetTrackerLink(TkInt t, TkInt link) = 0;
    // Solved position, then the solved flag.
    virtual void SetTrackerSolvePos(TkInt t, const Vector& pos, int solved) = 0;
    // Per-frame position (stored as floats) and state of an individual tracker; emptying them.
    virtual void SetTrackerIndividualPath(TkInt t, int frame, const Vector& pos, int state) = 0;
    virtual void ClearTrackerIndividualPath(TkInt t) = 0;
    virtual void SetTrackerError(TkInt t, double e) = 0;
    virtual void SetTrackerWantFar(TkInt t, int v) = 0;
    virtual void SetTrackerGotFar(TkInt t, int v) = 0;
    virtual void SetIsZWT(TkInt t, int v) = 0;
    virtual void SetAdvCnsIsSolved(int r, int v) = 0;
    virtual void SetAdvCnsResult(int r, int i, const Vector& v) = 0;
    virtual void SetAdvCnsError(int r, const char* text) = 0;
    // Multiplies the weight keys inside the tracker's shot by factor.
    virtual void ChopTrackerWeight(TkInt t, double factor) = 0;
    // Makes stereo rig value c constant.
    virtual void SetShotStereoChanFixedValue(int c, ShInt shot, double v) = 0;

    // ---- Rebuilding derived data
    // Refills the path between keys (ObjectAccess::CalcPathSpline); the field-of-view list.
    virtual void CalcPathSpline(Pint object, int seed, int zwt) = 0;
    virtual void CalcFOVSpline(Pint object) = 0;
    // Re-solves the object's zero-weighted trackers.
    virtual void UpdateZWT(Pint object) = 0;

    // ---- Bodies written against the operations above
    // Applies the similarity (scale s, then xf) to everything the solve wrote for the object and the
    // objects that depend on it; object -1: every independent camera. flags bits 0-3 the mode
    // (0 relative to the object at frame, 1 composed with it, 2 trackers scaled only), 0x1000 stereo
    // partner handled, 0x2000 indirect hand-over done. Each object is changed at most once per call.
    // Returns 0.
    virtual int ApplyTransform(Pint object, int frame, double s, const Transform& xf, int flags);
    // The single other object owning the trackers the object's trackers link to, else -1.
    virtual Pint IndirectFrom(Pint object);
    // Low-pass filters the solved path channels, distance or field of view chosen by the filter mode
    // over frames first to last (negative: the shot's start or end) and stores solved keys.
    virtual void FilterPathTrack(Pint object, int first, int last);
    virtual void FilterDistanceTrack(Pint object, int first, int last);
    virtual void FilterFOVTrack(Pint object, int first, int last);
    // Fills the frames of t's per-frame path that are not solved, within its shot and path, with
    // state 1: natural cubic splines through the solved frames, held at the first and last solved
    // points outside them. Nothing without a solved frame.
    virtual void CalcTrackerIndividualPath(TkInt t);
    // The 3-D point, error and got-far flag of a zero-weighted tracker from its track and its object's
    // path (or seed path), written through the setters inside the tracker facet's lock; nothing when the
    // object has no path or t, its object, camera or shot names nothing. A tracker with a stereo partner
    // goes to RunStereoZWT, one of a 360VR shot to RunVRZWT. Calls for different trackers may run on
    // several threads, each with its own phase.
    virtual void RunZWT(TkInt t);
    // The stereo and 360VR forms; they do nothing yet.
    virtual void RunVRZWT(TkInt t);
    virtual void RunStereoZWT(TkInt t, TkInt partner);

    // ---- Last operation
    // Over frames first to last sets one stereo camera's path from the other and the rig values
    // (QvoI::StereoPanSet).
    virtual void StereoPanSet(ShInt shot, int first, int last, int direction, int paths, int valueMode) = 0;

    // The shot of the tracker's object (used by the tracker code).
    virtual ShInt GetTrackerShot(TkInt t) = 0;

    QvoI* owner;  // not owned
    int phaseNo;  // entry of root table 14; -1 the regular scene
};
