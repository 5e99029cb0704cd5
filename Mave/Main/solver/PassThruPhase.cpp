/*
 * Connects a solver run to the regular scene: Run starts a Crank on this phase, and the setters
 * store what it hands over. Simple values go through Write as single field edits, while other
 * changes are passed to owner after the entity index is checked. Poses, fields of view and tracker
 * positions marked as solved are tested first; bad ones are refused and counted in refusedResults.
 * Run resets that count before solving and reads it afterwards to decide its result.
 */
#include "Mave/Main/solver/PassThruPhase.h"

#include <cmath>

#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/solver/Crank.h"
#include "Mave/Main/solver/IndividualPathRecord.h"

namespace {

constexpr int kShotRoot = 1;
constexpr int kTrackerRoot = 2;
constexpr int kObjectRoot = 3;

constexpr int kSolvedPath = 6;
constexpr int kSolvedFov = 9;
constexpr int kAnamorphDistance = 268;
constexpr int kSceneTextureSwitch = 62;

constexpr double kDefaultRate = 30.0;

// Writes the value into the field (or list element) of an entity the scene holds, as one undoable
// edit. A negative entity would end the path at the root table and replace the table itself.
template <class T>
void Write(Scene* scene, int type, const T& value, int root, int entity, int field, int element = -1) {
    if (entity < 0 || entity >= scene->GetCount(root)) return;
    // The scene receives only an address and a byte count, so type must match T at each call.
    scene->Set(type, &value, sizeof value, root, entity, field, element);
}

// Values carrying this state skip the finite-number checks, since they do not claim to be results.
constexpr int kNotSolved = 0;
constexpr double kPlaceholderFov = 0.7853981633974483;  // 45 degrees

bool IsFinite(const Vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool IsFinite(const HexKey& k) {
    return IsFinite(Vector{k.x, k.y, k.z}) && IsFinite(Vector{k.tilt, k.pan, k.roll});
}

}  // namespace

void PassThruPhase::GetKindName(RString& out) { out = "PassThruKind"; }
void PassThruPhase::GetPhaseName(RString& out) { out = "Overall Scene"; }
void PassThruPhase::GetPhaseDescription(RString& out) { out = "Access to 'Regular' Scene"; }

int PassThruPhase::Run() {
    // Must be cleared before DoCrank, or refusals from an earlier run would make this one report
    // failure.
    refusedResults = 0;
    Crank crank(this, &owner->solveStop);
    const int solved = crank.DoCrank();
    if (refusedResults == 0) return solved;
    crank.CrankMessage("*** %d solved values were not finite numbers (or fields of view outside 0 to 180 "
                       "degrees); they are left unsolved.",
                       refusedResults);
    // A single refused value turns the whole run's result into 0, whatever DoCrank returned; the
    // values that were accepted stay in the scene.
    return 0;
}

int PassThruPhase::TestSF(int code) {
    if (code == 5) return GetScene()->GetI(0, kSceneTextureSwitch);
    if (code == 6) return owner->autoCoordinateSystem;
    return LeafPhase::TestSF(code);
}

void PassThruPhase::ClearAllSolved(int mode) { owner->ClearAllSolved(mode); }

void PassThruPhase::SetShotRate(ShInt s, double rate) {
    // Zero and negative rates become 30, so -24 is stored as 30. NaN needs its own test because
    // NaN > 0 is false; it is stored unchanged and not replaced by the default.
    Write(GetScene(), DT_DBL, rate > 0 || std::isnan(rate) ? rate : kDefaultRate, kShotRoot, s, 4);
}
void PassThruPhase::SetShotBiasTime(ShInt s, double t) { Write(GetScene(), DT_DBL, t, kShotRoot, s, 16); }
void PassThruPhase::SetSolverStartFrame(Pint o, int f) { Write(GetScene(), DT_INT, f, kObjectRoot, o, 22); }
void PassThruPhase::SetSolverEndFrame(Pint o, int f) { Write(GetScene(), DT_INT, f, kObjectRoot, o, 23); }
void PassThruPhase::SetSolverSceneError(Pint o, double e) {
    Write(GetScene(), DT_DBL, e, kObjectRoot, o, 18);
}

void PassThruPhase::SetObjHex(Pint o, int f, const HexKey& key, int mode) {
    if (!IsObject(o)) return;
    // A refused key returns before any write, so the frame keeps whatever entry it had.
    if (key.val != kNotSolved && !IsFinite(key)) {
        ++refusedResults;
        return;
    }
    owner->SetObjHex(o, f, key, mode);
}

void PassThruPhase::SetObjSolveFOV(Pint o, int f, double fov, int valid) {
    // An element of -1 is Write's default for addressing the field itself, so a negative frame
    // must not get that far.
    if (f < 0) return;
    // The angle is in radians, with both limits excluded; the negated range test also catches NaN.
    // A solved 3.5 is counted and stored as 45 degrees, marked not solved. Unlike a refused pose,
    // the frame is still written, so an older solved value does not survive.
    if (valid != kNotSolved && !(fov > 0 && fov < M_PI)) {
        ++refusedResults;
        fov = kPlaceholderFov;
        valid = kNotSolved;
    }
    FovKey key;
    // The stored key is read first so that its other members, such as the key type, survive the
    // write.
    ReadElement(GetScene(), kObjectRoot, o, kSolvedFov, f, &key, sizeof key);
    key.fov = fov;
    key.valid = valid;
    Write(GetScene(), DT_FOVKEY, key, kObjectRoot, o, kSolvedFov, f);
}

void PassThruPhase::SetObjSolveFOVKeyType(Pint o, int f, int type) {
    if (f < 0) return;
    FovKey key;
    ReadElement(GetScene(), kObjectRoot, o, kSolvedFov, f, &key, sizeof key);
    // Counterpart of SetObjSolveFOV: only the key type changes, while the angle and its valid
    // state are kept.
    key.keyt = type;
    Write(GetScene(), DT_FOVKEY, key, kObjectRoot, o, kSolvedFov, f);
}

void PassThruPhase::DeleteObjHistory(Pint o) {
    // Write is not involved here, so the index is checked directly before the object's elements
    // are deleted.
    if (IsObject(o)) DeleteAllElements(GetScene(), kObjectRoot, o, kSolvedPath);
}
void PassThruPhase::DeleteObjFOVHistory(Pint o) {
    if (IsObject(o)) DeleteAllElements(GetScene(), kObjectRoot, o, kSolvedFov);
}

void PassThruPhase::SetObjDistort(Pint o, double v) { Write(GetScene(), DT_DBL, v, kObjectRoot, o, 12); }
void PassThruPhase::SetObjCubic(Pint o, double v) { Write(GetScene(), DT_DBL, v, kObjectRoot, o, 117); }
void PassThruPhase::SetObjQuartic(Pint o, double v) { Write(GetScene(), DT_DBL, v, kObjectRoot, o, 118); }
void PassThruPhase::SetObjLensCenter(Pint o, QvPoint p) { Write(GetScene(), DT_PNT, p, kObjectRoot, o, 119); }
void PassThruPhase::SetObjEccentricity(Pint o, double v) {
    Write(GetScene(), DT_DBL, v, kObjectRoot, o, 120);
}
void PassThruPhase::SetObjSquashFOV(Pint o, double v) { Write(GetScene(), DT_DBL, v, kObjectRoot, o, 121); }
void PassThruPhase::SetObjSquashSlope(Pint o, double v) { Write(GetScene(), DT_DBL, v, kObjectRoot, o, 122); }
void PassThruPhase::SetObjSolvedRolling(Pint o, double v) {
    Write(GetScene(), DT_DBL, v, kObjectRoot, o, 123);
}

void PassThruPhase::ResetObjAdvLensParm(int n, Pint o) {
    // Calls on owner bypass the range check in Write, so the object index and the parameter number
    // are checked here.
    if (IsObject(o) && n >= 0) owner->ResetObjAdvLensParm(n, o);
}
void PassThruPhase::SetObjAdvLensParm(int n, Pint o, int f, double v) {
    if (IsObject(o) && n >= 0) owner->SetObjAdvLensParm(n, o, f, v);
}

void PassThruPhase::ResetObjAnamorphDistance(Pint o) {
    if (!IsObject(o)) return;
    Scene* scene = GetScene();
    // The old track is dropped before MakeChannel puts a fresh one in its place; in the reverse
    // order the null tree would replace the new channel.
    scene->SetTree(nullptr, kObjectRoot, o, kAnamorphDistance);
    MakeChannel(scene, kObjectRoot, o, kAnamorphDistance, GenKey{{0, 0, 0}, -1, 1});
}
void PassThruPhase::SetObjAnamorphDistance(Pint o, int f, double v) {
    if (IsObject(o)) owner->SetObjAnamorphDistance(o, f, v);
}

void PassThruPhase::SetSelected(TkInt t, int on) {
    if (IsTracker(t)) owner->SetSelected(t, on);
}
void PassThruPhase::ClearSelection() { owner->ClearSelection(); }

void PassThruPhase::SetTrackerAxisLock(TkInt t, int bits) {
    const int old = GetScene()->GetI(kTrackerRoot, t, kTrkLockBits);
    // Only the low four bits are replaced: old 0x35 with bits 0x2 gives 0x32. The argument is not
    // masked, so it must stay within 0 to 0xf or it would set the bits kept from the old value.
    Write(GetScene(), DT_INT, (old & ~0xf) | bits, kTrackerRoot, t, kTrkLockBits);
}
void PassThruPhase::SetTrackerSeedPos(TkInt t, const Vector& pos) {
    Write(GetScene(), DT_VEC, pos, kTrackerRoot, t, kTrkSeedPosition);
}
void PassThruPhase::SetTrackerLink(TkInt t, TkInt link) {
    Write(GetScene(), DT_INT, link, kTrackerRoot, t, kTrkLinked);
}
void PassThruPhase::SetTrackerSolvePos(TkInt t, const Vector& pos, int solved) {
    const bool refused = solved != kNotSolved && !IsFinite(pos);
    if (refused) ++refusedResults;
    // Position and state are written as a pair. A refused result is stored as the origin and not
    // solved, so the tracker cannot keep a solved state from before next to a rejected position.
    Write(GetScene(), DT_VEC, refused ? Vector{0, 0, 0} : pos, kTrackerRoot, t, kTrkSolvedPosition);
    Write(GetScene(), DT_INT, refused ? kNotSolved : solved, kTrackerRoot, t, kTrkSolvedState);
}

void PassThruPhase::SetTrackerIndividualPath(TkInt t, int f, const Vector& pos, int state) {
    if (f < 0) return;
    // Coordinates are narrowed to float for the record, leaving about seven significant digits. No
    // finite check is made here and refusedResults is not touched.
    const IndividualPathRecord e = {state, static_cast<float>(pos.x), static_cast<float>(pos.y),
                                    static_cast<float>(pos.z)};
    Write(GetScene(), DT_INDIV, e, kTrackerRoot, t, kTrkIndividualPath, f);
}
void PassThruPhase::ClearTrackerIndividualPath(TkInt t) {
    if (IsTracker(t)) DeleteAllElements(GetScene(), kTrackerRoot, t, kTrkIndividualPath);
}

void PassThruPhase::SetTrackerError(TkInt t, double e) {
    Write(GetScene(), DT_DBL, e, kTrackerRoot, t, kTrkSolveError);
}
void PassThruPhase::SetTrackerWantFar(TkInt t, int v) {
    Write(GetScene(), DT_INT, v, kTrackerRoot, t, kTrkFarRequested);
}
void PassThruPhase::SetTrackerGotFar(TkInt t, int v) {
    Write(GetScene(), DT_INT, v, kTrackerRoot, t, kTrkFar);
}
void PassThruPhase::SetIsZWT(TkInt t, int v) {
    Write(GetScene(), DT_INT, v, kTrackerRoot, t, kTrkZeroWeighted);
}

void PassThruPhase::ChopTrackerWeight(TkInt t, double factor) {
    if (IsTracker(t)) owner->ChopTrackerWeight(t, factor);
}
void PassThruPhase::SetShotStereoChanFixedValue(int c, ShInt s, double v) {
    // Accepts channels 0 to 5 of an existing shot; other arguments are dropped without a message
    // or a count.
    if (IsShot(s) && c >= 0 && c < 6) owner->SetShotStereoChanFixedValue(c, s, v);
}

void PassThruPhase::SetObjSolveTrans(Pint o, int f, Transform& xf, int status, int keytypes) {
    // Packs the loose arguments into a key with mode 0, so solved transforms pass the same finite
    // check as those given to SetObjXFKey directly.
    SetObjXFKey(o, f, OldTransformKey{xf, status, keytypes}, 0);
}
void PassThruPhase::SetObjXFKey(Pint o, int f, const OldTransformKey& key, int mode) {
    if (!IsObject(o)) return;
    // As in SetObjHex, a refused transform leaves the frame's earlier key in place, and a key
    // marked not solved is passed on unchecked.
    if (key.val != kNotSolved && !IsFiniteTransform(key.xf)) {
        ++refusedResults;
        return;
    }
    owner->SetObjXFKey(o, f, key, mode, -1);
}

void PassThruPhase::CalcPathSpline(Pint o, int seed, int zwt) {
    // The spline and zero-weight updates below work on a whole object through owner; an index that
    // is no object makes them do nothing.
    if (IsObject(o)) owner->CalcPathSpline(o, seed, zwt);
}
void PassThruPhase::CalcFOVSpline(Pint o) {
    if (IsObject(o)) owner->CalcFOVSpline(o, 0, 1);
}
void PassThruPhase::UpdateZWT(Pint o) {
    if (IsObject(o)) owner->UpdateZWT(o);
}
void PassThruPhase::StereoPanSet(ShInt s, int first, int last, int direction, int paths, int valueMode) {
    if (IsShot(s)) owner->StereoPanSet(s, first, last, direction, paths, valueMode);
}
