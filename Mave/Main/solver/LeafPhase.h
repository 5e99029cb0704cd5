/*
 * Puts the regular scene behind the Phase interface, so solver code such as the lens writer can
 * hold a plain Phase pointer and run the same calls whether or not the results are kept. The class
 * declares no data members of its own, so a read has no cached copy that could go stale. Because
 * most setters drop their values, a set followed by the matching get still shows what the scene
 * held before. Operations of Phase that are not overridden here, such as FilterFOVTrack, keep
 * their base behaviour.
 */
#pragma once
// The phase that reads the regular scene (phaseNo -1) and leaves it alone: its writing operations do
// nothing, apart from the three that store advanced-constraint results; Run returns 1. Every read
// takes the field its operation names at the moment of the call; an entity index the scene does not
// hold reads as 0, a list's prototype or -1, never outside the scene. The owner is not owned.

#include "Mave/Main/solver/Phase.h"

// A forward declaration is enough because this header only passes Scene by pointer; code that
// reaches into the scene needs the full definition.
class Scene;

// The operations carry override, so a signature changed in Phase but not here stops the build
// instead of quietly becoming a separate function.
class LeafPhase : public Phase {
  public:
    // The number -1 is fixed here, so a caller cannot give this phase another one.
    // WriteFieldOfView dereferences the phase's owner without a test, so the owner must be
    // non-null and must outlive the phase.
    explicit LeafPhase(QvoI* owner) : Phase(owner, -1) {}

    // ---- Lifetime and identity
    void Construct() override;
    void GetKindName(RString& out) override;
    // The list is a reference to a pointer, so the call can redirect the caller's own pointer; the
    // int return is separate from it.
    int GetUISpec(GUITxSpec*& list, int mode) override;
    int GetPhaseKind() override;
    void GetPhaseName(RString& out) override;
    void GetPhaseDescription(RString& out) override;
    int GetUniqueID() override;
    int MyPhaseNo() override;
    int GetIsRoot() override;
    int NInput() override;
    Phase* GetInput(int i) override;

    // ---- Running
    int Run() override;
    int HasBeenRun() override;
    int RunMyself() override;
    int CrankMe() override;
    // The lens writer asks this with code 7 after rebuilding a zoom lens's curve, and a nonzero
    // answer makes it call FilterFOVTrack.
    int TestSF(int code) override;

    // ---- Scene constraint settings
    int GetWantConstraints() override;
    int GetSceneAdvCnsEnabled() override;
    double GetSceneAdvCnsOverallWeight() override;

    // ---- Shots and stereo
    int GetShotStart(ShInt shot) override;
    int GetShotEnd(ShInt shot) override;
    int GetShotSkipFrame(ShInt shot, int frame) override;
    int GetShotEnableRolling(ShInt shot) override;
    double GetShotRollingShutter(ShInt shot) override;
    int GetShotStereo(ShInt shot) override;
    int GetShotStereoDominance(ShInt shot) override;
    // The result is itself an object index, so it can be handed back to the other object reads,
    // which also accept an index the scene does not hold.
    Pint OtherStereo(Pint object) override;
    int InStereoPair(Pint object) override;
    Pint DominantStereo(Pint object) override;
    Pint StereoLeft(Pint object) override;
    Pint StereoRight(Pint object) override;
    // Takes an object where its neighbours take a shot. The bare pointer carries no length, so the
    // caller must supply room for six doubles.
    int GetShotStereoActuals(Pint object, int frame, double* six) override;
    // The channel comes before the shot in the channel operations. The lens writer numbers
    // channels 0 to 5.
    int GetShotStereoChanMode(int c, ShInt shot) override;
    double GetShotStereoChanWeight(int c, ShInt shot, int frame) override;
    int GetStereoAxisLock(ShInt shot, int i) override;

    // ---- Object lens and path settings
    int GetObjLensMode(Pint object) override;
    int GetObjCalcDistort(Pint object) override;
    int GetObjAdvLensType(Pint object) override;
    // The parameter number n comes before the object. WriteAdvanced uses a coefficient's position
    // in its list as n, so that order must match the numbering used here.
    int GetObjAdvLensParmMode(int n, Pint object) override;
    int ObjAdvLensParmNumKey(int n, Pint object) override;
    // This takes a frame, while ObjAdvLensParmKeyFrame takes a key index. Both are plain ints, so
    // the compiler will not notice if they are mixed up.
    int ObjAdvLensParmKeyIdx(int n, Pint object, int frame) override;
    int ObjAdvLensParmKeyFrame(int n, Pint object, int i) override;
    int GetObjAnamorphDistanceMode(Pint object) override;
    int ObjAnamorphDistanceNumKey(Pint object) override;
    int ObjAnamorphDistanceKeyIdx(Pint object, int frame) override;
    int ObjAnamorphDistanceKeyFrame(Pint object, int i) override;
    double GetObjIdentiWeight(Pint object) override;
    double GetObjDistanceConstraint(Pint object, int frame) override;
    int GetObjFilterMode(Pint object) override;
    double GetObjFilterFrequency(Pint object, int frame) override;
    double GetObjFilterStrength(Pint object, int frame) override;

    // ---- Solver settings
    int GetSolverMode(Pint object) override;
    int GetSolverAutoMode(Pint object) override;
    int GetSolverEffort(Pint object) override;
    int GetSolverStartAuto(Pint object) override;
    int GetSolverEndAuto(Pint object) override;
    double GetObjWorldSize(Pint object) override;
    double GetObjWeight(Pint object) override;
    int GetSolverNoFarConvert(Pint object) override;
    int GetSolverTransition(Pint object) override;
    int GetSolverAxisLockStatus(Pint object) override;
    int GetSolverAxisLock(Pint object, int frame) override;
    double GetSoftLockWeight(int n, Pint object, int frame) override;
    // Both out and frames are arrays owned by the caller, with count giving their size. Root,
    // entity and field address a scene value in the same order as the GetI calls in the lens
    // writer, such as root 1 for a shot.
    int FetchKeyed(double* out, int* frames, int count, int flags, int root, int entity, int field) override;

    // ---- Field of view, tracker and constraint inputs
    int GetObjFOV(Pint object, int frame, double& fov) override;
    int GetObjSeedFOV(Pint object, int frame, double& fov) override;
    int GetObjSeedFOVKeyType(Pint object, int frame) override;
    int GetTrackerIsSeed(TkInt t) override;
    int TrackerIsGolden(TkInt t) override;
    double GetTrackerDist(TkInt t) override;
    int GetTrackerIsPegged(TkInt t) override;
    int GetTrackerHistory(TkInt t, int frame, QvPoint& uv, double& fom) override;
    int GetTrackerAxisPolarity(TkInt t) override;
    int GetPointWorldPos(TkInt t, int frame, Vector& out) override;
    int GetAdvCnsEnable(int r) override;
    double GetAdvCnsWeight(int r) override;
    int GetAdvCnsFreeze(int r) override;
    double GetAdvCnsArgVal(int r, int i) override;
    int GetAdvCnsOptions(int r) override;

    // ---- Transforms and ranges
    Transform GetObjTrans(Pint object, int frame) override;
    int GetObjTrans(Pint object, int frame, Transform& out, int* status) override;
    int GetObjSeedTrans(Pint object, int frame, Transform& out, int* status) override;
    int GetObjSolveTrans(Pint object, int frame, Transform& out, int* status) override;
    int GetObjXFKey(Pint object, int frame, OldTransformKey& out, int mode) override;
    // Stands among the reads but is a writing operation, so it has no effect here, and
    // GetObjSolveTrans goes on returning the scene's transform.
    void SetObjSolveTrans(Pint object, int frame, Transform& xf, int status, int keytypes) override;
    void SetObjXFKey(Pint object, int frame, const OldTransformKey& key, int mode) override;
    double GetShotRate(ShInt shot) override;
    double GetShotBiasTime(ShInt shot) override;
    int GetSolverStartFrame(Pint object) override;
    int GetSolverEndFrame(Pint object) override;
    double GetSolverSceneError(Pint object) override;

    // ---- Solved object data
    int GetObjHasHistory(Pint object, int seed) override;
    int GetObjHasFOVHistory(Pint object) override;
    int GetObjHex(Pint object, int frame, HexKey& out, int mode) override;
    // Does not return what was just passed to SetObjSolveFOV on this phase, since that value is
    // not stored.
    int GetObjSolveFOV(Pint object, int frame, double& fov) override;
    int GetObjSolveFOVKeyType(Pint object, int frame) override;
    double GetObjLensModel(Pint object, int frame, SolverLensModel& out) override;
    double GetObjDistort(Pint object) override;
    double GetObjCubic(Pint object) override;
    double GetObjQuartic(Pint object) override;
    QvPoint GetObjLensCenter(Pint object) override;
    // The scene holds the signed value e, while SolverLensModel holds e times its magnitude. A
    // scene value of -0.3 therefore corresponds to -0.09 in the model, and WriteClassic converts
    // back before calling the setter.
    double GetObjEccentricity(Pint object) override;
    double GetObjSquashFOV(Pint object) override;
    double GetObjSquashSlope(Pint object) override;
    double GetObjSolvedRolling(Pint object) override;
    double GetObjAdvLensParm(int n, Pint object, int frame) override;
    double GetObjAnamorphDistance(Pint object, int frame) override;

    // ---- Selection and results
    int NSelected() override;
    TkInt Selected(int i) override;
    int IsSelected(TkInt t) override;
    int GetTrackerAxisLock(TkInt t) override;
    Vector GetTrackerSeedPos(TkInt t) override;
    TkInt GetTrackerLink(TkInt t) override;
    Vector GetTrackerSolvePos(TkInt t) override;
    int GetTrackerIndividualPath(TkInt t, int frame, Vector* pos) override;
    int GetTrackerIndividualPathLength(TkInt t) override;
    double GetTrackerError(TkInt t) override;
    int GetTrackerIsSolved(TkInt t) override;
    int GetTrackerWantFar(TkInt t) override;
    int GetTrackerGotFar(TkInt t) override;
    int IsZWT(TkInt t) override;
    double GetTrackerWeight(TkInt t, int frame) override;
    int IsTrackerWeightAnimated(TkInt t) override;
    int GetAdvCnsIsSolved(int r) override;
    Vector GetAdvCnsResult(int r, int i) override;
    void GetAdvCnsError(int r, RString& out) override;
    double GetShotStereoChanValue(int c, ShInt shot, int frame) override;
    int ShotStereoChanValueKeyIdx(int c, ShInt shot, int frame) override;

    // ---- Writing results
    void ClearAllSolved(int mode) override;
    void SetShotRate(ShInt shot, double rate) override;
    void SetShotBiasTime(ShInt shot, double t) override;
    void SetSolverStartFrame(Pint object, int frame) override;
    void SetSolverEndFrame(Pint object, int frame) override;
    void SetSolverSceneError(Pint object, double e) override;
    void SetObjHex(Pint object, int frame, const HexKey& key, int mode) override;
    // The angle is in radians. The lens writer passes valid as 2 for a solved frame and 0 for a
    // placeholder, so the angle means nothing without that flag.
    void SetObjSolveFOV(Pint object, int frame, double fov, int valid) override;
    void SetObjSolveFOVKeyType(Pint object, int frame, int type) override;
    void DeleteObjHistory(Pint object) override;
    void DeleteObjFOVHistory(Pint object) override;
    void SetObjDistort(Pint object, double v) override;
    void SetObjCubic(Pint object, double v) override;
    void SetObjQuartic(Pint object, double v) override;
    void SetObjLensCenter(Pint object, QvPoint p) override;
    void SetObjEccentricity(Pint object, double v) override;
    void SetObjSquashFOV(Pint object, double v) override;
    void SetObjSquashSlope(Pint object, double v) override;
    void SetObjSolvedRolling(Pint object, double v) override;
    // WriteTrack calls this once before the SetObjAdvLensParm calls for the same n, so an
    // implementation that stores values must not clear them again between those sets.
    void ResetObjAdvLensParm(int n, Pint object) override;
    void SetObjAdvLensParm(int n, Pint object, int frame, double v) override;
    void ResetObjAnamorphDistance(Pint object) override;
    void SetObjAnamorphDistance(Pint object, int frame, double v) override;
    void SetSelected(TkInt t, int on) override;
    void ClearSelection() override;
    void SetTrackerAxisLock(TkInt t, int bits) override;
    void SetTrackerSeedPos(TkInt t, const Vector& pos) override;
    void SetTrackerLink(TkInt t, TkInt link) override;
    void SetTrackerSolvePos(TkInt t, const Vector& pos, int solved) override;
    void SetTrackerIndividualPath(TkInt t, int frame, const Vector& pos, int state) override;
    void ClearTrackerIndividualPath(TkInt t) override;
    void SetTrackerError(TkInt t, double e) override;
    void SetTrackerWantFar(TkInt t, int v) override;
    void SetTrackerGotFar(TkInt t, int v) override;
    void SetIsZWT(TkInt t, int v) override;
    // This setter and the two after it are the ones that do store, so a solve running on this
    // phase can still change the scene's constraint results. Do not treat the phase as wholly
    // read-only.
    void SetAdvCnsIsSolved(int r, int v) override;
    void SetAdvCnsResult(int r, int i, const Vector& v) override;
    void SetAdvCnsError(int r, const char* text) override;
    // The factor is dropped, so repeated calls do not accumulate and GetTrackerWeight keeps giving
    // the scene's weight.
    void ChopTrackerWeight(TkInt t, double factor) override;
    void SetShotStereoChanFixedValue(int c, ShInt shot, double v) override;

    // ---- Rebuilding derived data
    void CalcPathSpline(Pint object, int seed, int zwt) override;
    // The lens writer calls this once per camera after its last SetObjSolveFOV, so that a storing
    // phase builds the curve from a complete set of frames.
    void CalcFOVSpline(Pint object) override;
    void UpdateZWT(Pint object) override;

    // ---- Last operation, and the tracker code's
    void StereoPanSet(ShInt shot, int first, int last, int direction, int paths, int valueMode) override;
    ShInt GetTrackerShot(TkInt t) override;

  protected:
    // The method is const but the pointer it returns is not, so even a const member can reach the
    // scene's modifying operations.
    Scene* GetScene() const;
    // Whether the index names an entity of root table 1 (shots), 2 (trackers), 3 (objects) or 16.
    bool IsShot(ShInt shot) const;
    // Trackers, objects and shots are numbered in separate tables, so an index that passes one
    // check says nothing about another.
    bool IsTracker(TkInt t) const;
    bool IsObject(Pint object) const;
    bool IsConstraint(int r) const;
};
