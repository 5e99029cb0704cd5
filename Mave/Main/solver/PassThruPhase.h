#pragma once
// The phase that reads and writes the regular scene: it reads as LeafPhase does, writes every solver
// result into the field its operation names (each write one undoable edit), and its Run is the entry
// point of a solve. Writes to an entity index the scene does not hold, or to a negative frame, change
// nothing.

#include "Mave/Main/solver/LeafPhase.h"

class PassThruPhase : public LeafPhase {
  public:
    explicit PassThruPhase(QvoI* owner) : LeafPhase(owner) {}

    void GetKindName(RString& out) override;
    void GetPhaseName(RString& out) override;
    void GetPhaseDescription(RString& out) override;
    // Runs one solve of the scene over the owner's solve-stop word and returns its result: 0 also when
    // a solved result had to be refused. An exception of the solve passes on to the caller.
    int Run() override;
    // Code 5 follows the scene's texture switch (scene field 62), code 6 the owner's automatic
    // coordinate-system switch; other codes 1 below 100, else 0.
    int TestSF(int code) override;

    void ClearAllSolved(int mode) override;
    void SetShotRate(ShInt shot, double rate) override;
    void SetShotBiasTime(ShInt shot, double t) override;
    void SetSolverStartFrame(Pint object, int frame) override;
    void SetSolverEndFrame(Pint object, int frame) override;
    void SetSolverSceneError(Pint object, double e) override;
    void SetObjHex(Pint object, int frame, const HexKey& key, int mode) override;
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
    void ResetObjAdvLensParm(int n, Pint object) override;
    void SetObjAdvLensParm(int n, Pint object, int frame, double v) override;
    // Object field 268 becomes an empty key list whose prototype is (0, 0, 0, frame -1, type 1).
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
    void ChopTrackerWeight(TkInt t, double factor) override;
    void SetShotStereoChanFixedValue(int c, ShInt shot, double v) override;
    void SetObjSolveTrans(Pint object, int frame, Transform& xf, int status, int keytypes) override;
    void SetObjXFKey(Pint object, int frame, const OldTransformKey& key, int mode) override;
    void CalcPathSpline(Pint object, int seed, int zwt) override;
    void CalcFOVSpline(Pint object) override;
    void UpdateZWT(Pint object) override;
    void StereoPanSet(ShInt shot, int first, int last, int direction, int paths, int valueMode) override;

    // Solved results of the last Run that were not finite (or a field of view outside 0 to 180 degrees)
    // and so were written as not solved; such a Run fails.
    int refusedResults = 0;
};
