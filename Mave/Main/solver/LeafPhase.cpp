/*
 * Answers questions about shots, trackers, objects and constraints from the scene, as a phase with
 * no inputs and nothing to compute. Plain settings are read by root, entity and field number,
 * while values needing more work are passed to the owner, usually after a check that the entity
 * exists, with zeros, -1 or an identity otherwise. The scene is asked of the owner at each call
 * and no copy is kept here. Apart from three that store advanced-constraint results, the setters
 * are empty, so calls to them leave the scene unchanged.
 */
#include "Mave/Main/solver/LeafPhase.h"

#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/solver/IndividualPathRecord.h"
#include "Mave/Main/solver/KeySearch.h"
#include "Mave/Main/solver/SceneRelations.h"

namespace {

// First step of a scene path: which table the entity index refers to.
constexpr int kSceneRoot = 0;
constexpr int kShotRoot = 1;
constexpr int kTrackerRoot = 2;
constexpr int kObjectRoot = 3;
constexpr int kConstraintRoot = 16;

// Object fields with one element per frame. Solved and seed data lie in separate lists, so a
// reader must pick the right one.
constexpr int kSolvedPath = 6;
constexpr int kSeedPath = 7;
constexpr int kSolvedFov = 9;
constexpr int kSeedFov = 10;
// First of a run of fields, one key channel per lens parameter: parameter 2 is field 142.
constexpr int kAdvLens = 140;
constexpr int kAnamorphDistance = 268;
// First of six shot fields, 90 to 95, one value channel for each stereo channel.
constexpr int kStereoChanValue = 90;

// Element count of the list at the entity's field; 0 for a negative entity, whose path would end at
// the root table.
int ListCount(const Scene* scene, int root, int entity, int field) {
    return entity < 0 ? 0 : scene->GetCount(root, entity, field);
}

// Reads one whole field as a T. The size passed on is that of T, so T must have the stored layout
// of the field.
template <class T>
T Datum(const Scene* scene, int root, int entity, int field) {
    T value;
    ReadDatum(scene, root, entity, field, &value, sizeof value);
    return value;
}

// Does the same for one element of a list; the index is passed on as given, without a range check
// here.
template <class T>
T Element(const Scene* scene, int root, int entity, int field, int element) {
    T value;
    ReadElement(scene, root, entity, field, element, &value, sizeof value);
    return value;
}

// The field-of-view key a frame reads: frames past the list take its last key, an empty list its
// prototype.
FovKey FovAt(const Scene* scene, Pint object, int field, int frame) {
    const int count = ListCount(scene, kObjectRoot, object, field);
    // With 100 keys, frame 120 reads element 99 and frame -3 reads element 0. For an empty list
    // the frame passes through unchanged, without computing -1 as a last element.
    const int element = frame < 0 ? 0 : count == 0 || frame < count ? frame : count - 1;
    return Element<FovKey>(scene, kObjectRoot, object, field, element);
}

}  // namespace

Scene* LeafPhase::GetScene() const { return owner->GetScene(); }
// These four checks guard the calls passed to the owner and the writes, which would otherwise get
// an index that names nothing.
bool LeafPhase::IsShot(ShInt shot) const { return IsEntity(GetScene(), kShotRoot, shot); }
bool LeafPhase::IsTracker(TkInt t) const { return IsEntity(GetScene(), kTrackerRoot, t); }
bool LeafPhase::IsObject(Pint object) const { return IsEntity(GetScene(), kObjectRoot, object); }
bool LeafPhase::IsConstraint(int r) const { return IsEntity(GetScene(), kConstraintRoot, r); }

// ---- Identity and running

void LeafPhase::Construct() {}
void LeafPhase::GetKindName(RString& out) { out = "LeafKind"; }
// Has no controls to offer: the list pointer is cleared, so the caller doesn't keep an old one.
int LeafPhase::GetUISpec(GUITxSpec*& list, int) {
    list = nullptr;
    return 0;
}
// The fixed answers from here to RunMyself describe a phase outside any numbered chain: no kind,
// no number, no inputs, and always already run with success.
int LeafPhase::GetPhaseKind() { return -1; }
void LeafPhase::GetPhaseName(RString& out) { out = "LeafPhase"; }
void LeafPhase::GetPhaseDescription(RString& out) { out = "Read-only Access to 'Regular' Scene"; }
int LeafPhase::GetUniqueID() { return 0; }
int LeafPhase::MyPhaseNo() { return -1; }
int LeafPhase::GetIsRoot() { return 0; }
int LeafPhase::NInput() { return 0; }
Phase* LeafPhase::GetInput(int) { return nullptr; }
int LeafPhase::Run() { return 1; }
int LeafPhase::HasBeenRun() { return 1; }
int LeafPhase::RunMyself() { return 1; }
int LeafPhase::CrankMe() { return 0; }
// Codes below 100 are answered with 1, all others with 0.
int LeafPhase::TestSF(int code) { return code < 100 ? 1 : 0; }

// ---- Scene-wide settings

int LeafPhase::GetWantConstraints() { return GetScene()->GetI(kSceneRoot, 11); }
int LeafPhase::GetSceneAdvCnsEnabled() { return GetScene()->GetI(kSceneRoot, 115); }
double LeafPhase::GetSceneAdvCnsOverallWeight() { return GetScene()->GetD(kSceneRoot, 116); }

// ---- Shots and stereo

int LeafPhase::GetShotStart(ShInt s) { return GetScene()->GetI(kShotRoot, s, 2); }
int LeafPhase::GetShotEnd(ShInt s) { return GetScene()->GetI(kShotRoot, s, 3); }
// The list holds one byte per frame, so it has to be read as uint8_t.
int LeafPhase::GetShotSkipFrame(ShInt s, int f) { return Element<uint8_t>(GetScene(), kShotRoot, s, 33, f); }
int LeafPhase::GetShotEnableRolling(ShInt s) { return GetScene()->GetI(kShotRoot, s, 107); }
double LeafPhase::GetShotRollingShutter(ShInt s) { return GetScene()->GetD(kShotRoot, s, 108); }
int LeafPhase::GetShotStereo(ShInt s) { return GetScene()->GetI(kShotRoot, s, 69); }
int LeafPhase::GetShotStereoDominance(ShInt s) { return GetScene()->GetI(kShotRoot, s, 83); }
// A partner the scene does not hold (a damaged moving object's partner field) counts as none.
Pint LeafPhase::OtherStereo(Pint o) {
    // Both ends are checked: o before the owner is asked, and the partner it names afterwards.
    const Pint partner = IsObject(o) ? owner->OtherStereo(o) : -1;
    return IsObject(partner) ? partner : -1;
}
// The other stereo queries on objects build on OtherStereo too, so they agree on what counts as a
// pair.
int LeafPhase::InStereoPair(Pint o) { return OtherStereo(o) >= 0 ? 1 : 0; }
Pint LeafPhase::DominantStereo(Pint o) { return OtherStereo(o) >= 0 ? owner->DominantStereo(o) : -1; }

// -1 without a partner. Otherwise the stereo value of the shot that o belongs to decides: 1 makes
// o the left eye, anything else the partner.
Pint LeafPhase::StereoLeft(Pint o) {
    const Pint partner = OtherStereo(o);
    if (partner < 0) return -1;
    return GetShotStereo(GetScene()->GetI(kObjectRoot, o, 2)) == 1 ? o : partner;
}

// Mirror of StereoLeft, with 2 marking o as the right eye. Given the object of a pair whose shot
// says 2, StereoLeft returns the partner and this returns o.
Pint LeafPhase::StereoRight(Pint o) {
    const Pint partner = OtherStereo(o);
    if (partner < 0) return -1;
    return GetShotStereo(GetScene()->GetI(kObjectRoot, o, 2)) == 2 ? o : partner;
}

int LeafPhase::GetShotStereoActuals(Pint o, int f, double* six) {
    if (IsObject(o)) return owner->GetShotStereoActuals(o, f, six);
    // All six values are cleared, so a caller that ignores the returned 0 doesn't read leftovers.
    for (int i = 0; i < 6; ++i) six[i] = 0;
    return 0;
}

// The modes take fields 84 to 89, so c must be 0 to 5: a c of 6 would land on 90, the first value
// channel.
int LeafPhase::GetShotStereoChanMode(int c, ShInt s) { return GetScene()->GetI(kShotRoot, s, 84 + c); }

double LeafPhase::GetShotStereoChanWeight(int c, ShInt s, int f) {
    // The channel is checked as well as the shot, since c selects one of six.
    return IsShot(s) && c >= 0 && c < 6 ? owner->GetShotStereoChanWeight(c, s, f) : 0;
}

// Shot field 102 holds 4-byte lock words.
int LeafPhase::GetStereoAxisLock(ShInt s, int i) {
    return Element<int32_t>(GetScene(), kShotRoot, s, 102, i);
}

// ---- Object lens and path settings

int LeafPhase::GetObjLensMode(Pint o) { return GetScene()->GetI(kObjectRoot, o, 11); }
int LeafPhase::GetObjCalcDistort(Pint o) { return GetScene()->GetI(kObjectRoot, o, 13); }
int LeafPhase::GetObjAdvLensType(Pint o) { return GetScene()->GetI(kObjectRoot, o, 138); }
// Modes are stored as signed bytes, one per parameter.
int LeafPhase::GetObjAdvLensParmMode(int n, Pint o) {
    return Element<int8_t>(GetScene(), kObjectRoot, o, 139, n);
}
int LeafPhase::ObjAdvLensParmNumKey(int n, Pint o) {
    // A negative n would step back into the fields before the first parameter channel, so it
    // counts as a channel without keys.
    return n < 0 ? 0 : ListCount(GetScene(), kObjectRoot, o, kAdvLens + n);
}
int LeafPhase::ObjAdvLensParmKeyIdx(int n, Pint o, int f) {
    // -1 means no key exactly at f, even when the channel has keys on both sides of it.
    return n < 0 ? -1 : KeyIndexAt(GetScene(), kObjectRoot, o, kAdvLens + n, f);
}
int LeafPhase::ObjAdvLensParmKeyFrame(int n, Pint o, int i) {
    // Takes a key index i, as ObjAdvLensParmKeyIdx returns, and not a frame.
    return IsObject(o) && n >= 0 ? owner->ObjAdvLensParmKeyFrame(n, o, i) : -1;
}
int LeafPhase::GetObjAnamorphDistanceMode(Pint o) { return GetScene()->GetI(kObjectRoot, o, 269); }
int LeafPhase::ObjAnamorphDistanceNumKey(Pint o) {
    // Here the channel is a single field, so there is no parameter number to check.
    return ListCount(GetScene(), kObjectRoot, o, kAnamorphDistance);
}
int LeafPhase::ObjAnamorphDistanceKeyIdx(Pint o, int f) {
    return KeyIndexAt(GetScene(), kObjectRoot, o, kAnamorphDistance, f);
}
int LeafPhase::ObjAnamorphDistanceKeyFrame(Pint o, int i) {
    return IsObject(o) ? owner->ObjAnamorphDistanceKeyFrame(o, i) : -1;
}
double LeafPhase::GetObjIdentiWeight(Pint o) { return GetScene()->GetD(kObjectRoot, o, 50); }
double LeafPhase::GetObjDistanceConstraint(Pint o, int f) {
    // Values that depend on the frame are left to the owner, here and in the two filter queries
    // below; an unknown object gives 0.
    return IsObject(o) ? owner->GetObjDistanceConstraint(o, f) : 0;
}
int LeafPhase::GetObjFilterMode(Pint o) { return GetScene()->GetI(kObjectRoot, o, 54); }
double LeafPhase::GetObjFilterFrequency(Pint o, int f) {
    return IsObject(o) ? owner->GetObjFilterFrequency(o, f) : 0;
}
double LeafPhase::GetObjFilterStrength(Pint o, int f) {
    return IsObject(o) ? owner->GetObjFilterStrength(o, f) : 0;
}

// ---- Solver settings

int LeafPhase::GetSolverMode(Pint o) { return GetScene()->GetI(kObjectRoot, o, 15); }
int LeafPhase::GetSolverAutoMode(Pint o) { return GetScene()->GetI(kObjectRoot, o, 19); }
int LeafPhase::GetSolverEffort(Pint o) { return GetScene()->GetI(kObjectRoot, o, 16); }
int LeafPhase::GetSolverStartAuto(Pint o) { return GetScene()->GetI(kObjectRoot, o, 20); }
int LeafPhase::GetSolverEndAuto(Pint o) { return GetScene()->GetI(kObjectRoot, o, 21); }
double LeafPhase::GetObjWorldSize(Pint o) { return GetScene()->GetD(kObjectRoot, o, 5); }
double LeafPhase::GetObjWeight(Pint o) { return GetScene()->GetD(kObjectRoot, o, 36); }
int LeafPhase::GetSolverNoFarConvert(Pint o) { return GetScene()->GetI(kObjectRoot, o, 49); }
int LeafPhase::GetSolverTransition(Pint o) { return GetScene()->GetI(kObjectRoot, o, 17); }
int LeafPhase::GetSolverAxisLockStatus(Pint o) { return IsObject(o) ? owner->GetSolverAxisLockStatus(o) : 0; }
int LeafPhase::GetSolverAxisLock(Pint o, int f) {
    // The low 12 bits of the frame's lock word are passed on; higher bits are masked away so that
    // callers don't see them as locks.
    return Element<int32_t>(GetScene(), kObjectRoot, o, 41, f) & 0xfff;
}
double LeafPhase::GetSoftLockWeight(int n, Pint o, int f) {
    return IsObject(o) ? owner->GetSoftLockWeight(n, o, f) : 0;
}

// The path is handed over as it comes, without an entity check. The results arrive through out and
// frames, and the return is 0 in every case.
int LeafPhase::FetchKeyed(double* out, int* frames, int count, int flags, int root, int entity, int field) {
    owner->FetchKeyed(out, frames, count, flags, root, entity, field);
    return 0;
}

// ---- Field of view, tracker and constraint inputs

int LeafPhase::GetObjFOV(Pint o, int f, double& fov) {
    if (IsObject(o)) return owner->GetObjFOV(o, f, fov);
    fov = 0;
    return 0;
}
// Frames outside the seed list take its nearest end key. The return is that key's own valid mark,
// so fov should be used only when it isn't 0.
int LeafPhase::GetObjSeedFOV(Pint o, int f, double& fov) {
    const FovKey key = FovAt(GetScene(), o, kSeedFov, f);
    fov = key.fov;
    return key.valid;
}
// Reads the element at f itself, without the move to the last key that GetObjSeedFOV makes for
// frames past the end.
int LeafPhase::GetObjSeedFOVKeyType(Pint o, int f) {
    return Element<FovKey>(GetScene(), kObjectRoot, o, kSeedFov, f).keyt;
}
int LeafPhase::GetTrackerIsSeed(TkInt t) { return GetScene()->GetI(kTrackerRoot, t, kTrkSeedFlag); }
// The mark is the top bit of the flags word, which makes the signed value negative.
int LeafPhase::TrackerIsGolden(TkInt t) { return GetScene()->GetI(kTrackerRoot, t, kTrkFlags) < 0 ? 1 : 0; }
double LeafPhase::GetTrackerDist(TkInt t) { return GetScene()->GetD(kTrackerRoot, t, kTrkDistance); }
int LeafPhase::GetTrackerIsPegged(TkInt t) {
    // Bit 4 of the lock word, just above the four bits that GetTrackerAxisLock returns. The shift
    // binds before the mask: 21 >> 4 is 1, so a word of 21 reads as pegged.
    return GetScene()->GetI(kTrackerRoot, t, kTrkLockBits) >> 4 & 1;
}
int LeafPhase::GetTrackerHistory(TkInt t, int f, QvPoint& uv, double& fom) {
    if (IsTracker(t)) return owner->GetTrackerHistory(t, f, uv, fom, 0);
    // Position and fom are cleared too, so a missing tracker leaves nothing from an earlier call.
    uv = {0, 0};
    fom = 0;
    return 0;
}
int LeafPhase::GetTrackerAxisPolarity(TkInt t) { return GetScene()->GetI(kTrackerRoot, t, kTrkAxisPolarity); }
int LeafPhase::GetPointWorldPos(TkInt t, int f, Vector& out) {
    return IsTracker(t) ? owner->GetPointWorldPos(t, f, out) : 0;
}
int LeafPhase::GetAdvCnsEnable(int r) { return GetScene()->GetI(kConstraintRoot, r, 4); }
double LeafPhase::GetAdvCnsWeight(int r) { return GetScene()->GetD(kConstraintRoot, r, 8); }
int LeafPhase::GetAdvCnsFreeze(int r) { return GetScene()->GetI(kConstraintRoot, r, 16); }
// The four arguments are fields 11 to 14. An i of 4 would read field 15, the options, as a number,
// so other indices give 0.
double LeafPhase::GetAdvCnsArgVal(int r, int i) {
    return i >= 0 && i < 4 ? GetScene()->GetD(kConstraintRoot, r, 11 + i) : 0;
}
int LeafPhase::GetAdvCnsOptions(int r) { return GetScene()->GetI(kConstraintRoot, r, 15); }

// ---- Transforms and ranges

namespace {

// No rotation and no translation: the pose reported for an object the scene doesn't hold.
const Transform kIdentity = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}};

// Shared answer of the transform queries for a missing object. The caller may pass a null status
// when it doesn't want one.
int NoTransform(Transform& out, int* status) {
    out = kIdentity;
    if (status) *status = 0;
    return 0;
}

}  // namespace

// This form returns just the pose, so a missing object can't be told from one at the identity; the
// form below also returns a result and a status.
Transform LeafPhase::GetObjTrans(Pint o, int f) { return IsObject(o) ? owner->GetObjTrans(o, f) : kIdentity; }
int LeafPhase::GetObjTrans(Pint o, int f, Transform& out, int* status) {
    return IsObject(o) ? owner->GetObjTrans(o, f, out, status) : NoTransform(out, status);
}
int LeafPhase::GetObjSeedTrans(Pint o, int f, Transform& out, int* status) {
    return IsObject(o) ? owner->GetObjSeedTrans(o, f, out, status) : NoTransform(out, status);
}
int LeafPhase::GetObjSolveTrans(Pint o, int f, Transform& out, int* status) {
    return IsObject(o) ? owner->GetObjSolveTrans(o, f, out, status) : NoTransform(out, status);
}
int LeafPhase::GetObjXFKey(Pint o, int f, OldTransformKey& out, int mode) {
    if (IsObject(o)) return owner->GetObjXFKey(o, f, out, mode);
    // The whole key is replaced, its two other members by 0.
    out = {kIdentity, 0, 0};
    return 0;
}
void LeafPhase::SetObjSolveTrans(Pint, int, Transform&, int, int) {}
void LeafPhase::SetObjXFKey(Pint, int, const OldTransformKey&, int) {}
double LeafPhase::GetShotRate(ShInt s) { return GetScene()->GetD(kShotRoot, s, 4); }
double LeafPhase::GetShotBiasTime(ShInt s) { return GetScene()->GetD(kShotRoot, s, 16); }
int LeafPhase::GetSolverStartFrame(Pint o) { return GetScene()->GetI(kObjectRoot, o, 22); }
int LeafPhase::GetSolverEndFrame(Pint o) { return GetScene()->GetI(kObjectRoot, o, 23); }
double LeafPhase::GetSolverSceneError(Pint o) { return GetScene()->GetD(kObjectRoot, o, 18); }

// ---- Solved object data

int LeafPhase::GetObjHasHistory(Pint o, int seed) {
    const Scene* scene = GetScene();
    if (ListCount(scene, kObjectRoot, o, kSolvedPath) > 0) return 1;
    return seed != 0 && ListCount(scene, kObjectRoot, o, kSeedPath) > 0 ? 1 : 0;
}
int LeafPhase::GetObjHasFOVHistory(Pint o) {
    return ListCount(GetScene(), kObjectRoot, o, kSolvedFov) > 0 ? 1 : 0;
}
int LeafPhase::GetObjHex(Pint o, int f, HexKey& out, int mode) {
    if (IsObject(o)) return owner->GetObjHex(o, f, out, mode);
    // The key is value-initialized, so the caller gets a defined one along with the 0.
    out = {};
    return 0;
}
// Works as GetObjSeedFOV does, on the solved list: past its end the last solved key is repeated,
// with that key's valid mark.
int LeafPhase::GetObjSolveFOV(Pint o, int f, double& fov) {
    const FovKey key = FovAt(GetScene(), o, kSolvedFov, f);
    fov = key.fov;
    return key.valid;
}
int LeafPhase::GetObjSolveFOVKeyType(Pint o, int f) {
    return Element<FovKey>(GetScene(), kObjectRoot, o, kSolvedFov, f).keyt;
}
// The model comes back through out, and the return is 0 whether or not the object exists. A
// missing object gets the initial model instead of an unset one.
double LeafPhase::GetObjLensModel(Pint o, int f, SolverLensModel& out) {
    if (IsObject(o))
        owner->GetObjLensModel(o, f, out);
    else
        out = SolverLensModelInitial();
    return 0;
}
double LeafPhase::GetObjDistort(Pint o) { return GetScene()->GetD(kObjectRoot, o, 12); }
double LeafPhase::GetObjCubic(Pint o) { return GetScene()->GetD(kObjectRoot, o, 117); }
double LeafPhase::GetObjQuartic(Pint o) { return GetScene()->GetD(kObjectRoot, o, 118); }
// Stored as a point and not a number, so it is read as a whole record.
QvPoint LeafPhase::GetObjLensCenter(Pint o) { return Datum<QvPoint>(GetScene(), kObjectRoot, o, 119); }
double LeafPhase::GetObjEccentricity(Pint o) { return GetScene()->GetD(kObjectRoot, o, 120); }
double LeafPhase::GetObjSquashFOV(Pint o) { return GetScene()->GetD(kObjectRoot, o, 121); }
double LeafPhase::GetObjSquashSlope(Pint o) { return GetScene()->GetD(kObjectRoot, o, 122); }
double LeafPhase::GetObjSolvedRolling(Pint o) { return GetScene()->GetD(kObjectRoot, o, 123); }
double LeafPhase::GetObjAdvLensParm(int n, Pint o, int f) {
    // Both the object and a non-negative parameter number are required before the owner is asked.
    return IsObject(o) && n >= 0 ? owner->GetObjAdvLensParm(n, o, f) : 0;
}
double LeafPhase::GetObjAnamorphDistance(Pint o, int f) {
    return IsObject(o) ? owner->GetObjAnamorphDistance(o, f) : 0;
}

// ---- Selection and results

int LeafPhase::NSelected() {
    TrackerAccess& trackers = *owner;
    if (trackers.selectionStale) trackers.ReloadSelection();
    return trackers.selected.count;
}
TkInt LeafPhase::Selected(int i) {
    TrackerAccess& trackers = *owner;
    if (trackers.selectionStale) trackers.ReloadSelection();
    // An index outside the list gives -1, which is no tracker.
    return i >= 0 && i < trackers.selected.count ? trackers.selected[i] : -1;
}
int LeafPhase::IsSelected(TkInt t) { return GetScene()->GetI(kTrackerRoot, t, kTrkSelected); }
// Just the low four bits, leaving out the peg bit: a word of 21 gives 5.
int LeafPhase::GetTrackerAxisLock(TkInt t) { return GetScene()->GetI(kTrackerRoot, t, kTrkLockBits) & 0xf; }
Vector LeafPhase::GetTrackerSeedPos(TkInt t) {
    return Datum<Vector>(GetScene(), kTrackerRoot, t, kTrkSeedPosition);
}
// A link to a tracker the scene does not hold counts as none.
TkInt LeafPhase::GetTrackerLink(TkInt t) {
    const TkInt link = GetScene()->GetI(kTrackerRoot, t, kTrkLinked);
    // Callers can therefore use any link that isn't -1 as an index into the trackers.
    return IsTracker(link) ? link : -1;
}
Vector LeafPhase::GetTrackerSolvePos(TkInt t) {
    return Datum<Vector>(GetScene(), kTrackerRoot, t, kTrkSolvedPosition);
}
// Returns the state of the frame's record, by which the caller can tell a solved position from a
// filled-in or absent one. pos may be null when the state is all that is wanted.
int LeafPhase::GetTrackerIndividualPath(TkInt t, int f, Vector* pos) {
    const auto e = Element<IndividualPathRecord>(GetScene(), kTrackerRoot, t, kTrkIndividualPath, f);
    if (pos) *pos = {e.x, e.y, e.z};
    return e.state;
}
int LeafPhase::GetTrackerIndividualPathLength(TkInt t) {
    return ListCount(GetScene(), kTrackerRoot, t, kTrkIndividualPath);
}
double LeafPhase::GetTrackerError(TkInt t) { return GetScene()->GetD(kTrackerRoot, t, kTrkSolveError); }
int LeafPhase::GetTrackerIsSolved(TkInt t) { return GetScene()->GetI(kTrackerRoot, t, kTrkSolvedState); }
int LeafPhase::GetTrackerWantFar(TkInt t) { return GetScene()->GetI(kTrackerRoot, t, kTrkFarRequested); }
int LeafPhase::GetTrackerGotFar(TkInt t) { return GetScene()->GetI(kTrackerRoot, t, kTrkFar); }
int LeafPhase::IsZWT(TkInt t) { return GetScene()->GetI(kTrackerRoot, t, kTrkZeroWeighted); }
double LeafPhase::GetTrackerWeight(TkInt t, int f) {
    return IsTracker(t) ? owner->GetTrackerWeight(t, f) : 0;
}
int LeafPhase::IsTrackerWeightAnimated(TkInt t) {
    // One key gives the same weight everywhere, so it takes two for the weight to vary over time.
    return ListCount(GetScene(), kTrackerRoot, t, kTrkWeightChannel) >= 2 ? 1 : 0;
}
int LeafPhase::GetAdvCnsIsSolved(int r) { return GetScene()->GetI(kConstraintRoot, r, 17); }
Vector LeafPhase::GetAdvCnsResult(int r, int i) {
    // The four results are fields 18 to 21, right before the error text in 22, so an index outside
    // 0 to 3 gives a zero vector instead of reading on.
    return i >= 0 && i < 4 ? Datum<Vector>(GetScene(), kConstraintRoot, r, 18 + i) : Vector{0, 0, 0};
}
void LeafPhase::GetAdvCnsError(int r, RString& out) { GetScene()->GetRS(out, kConstraintRoot, r, 22); }
double LeafPhase::GetShotStereoChanValue(int c, ShInt s, int f) {
    // Reads through the owner with the same shot and channel limits as the weight.
    return IsShot(s) && c >= 0 && c < 6 ? owner->GetShotStereoChanValue(c, s, f) : 0;
}
int LeafPhase::ShotStereoChanValueKeyIdx(int c, ShInt s, int f) {
    // Searches the channel's keys directly; -1 means that no key lies exactly at f.
    return KeyIndexAt(GetScene(), kShotRoot, s, kStereoChanValue + c, f);
}

// ---- Writing: only the advanced-constraint results

void LeafPhase::ClearAllSolved(int) {}
void LeafPhase::SetShotRate(ShInt, double) {}
void LeafPhase::SetShotBiasTime(ShInt, double) {}
void LeafPhase::SetSolverStartFrame(Pint, int) {}
void LeafPhase::SetSolverEndFrame(Pint, int) {}
void LeafPhase::SetSolverSceneError(Pint, double) {}
void LeafPhase::SetObjHex(Pint, int, const HexKey&, int) {}
void LeafPhase::SetObjSolveFOV(Pint, int, double, int) {}
void LeafPhase::SetObjSolveFOVKeyType(Pint, int, int) {}
void LeafPhase::DeleteObjHistory(Pint) {}
void LeafPhase::DeleteObjFOVHistory(Pint) {}
void LeafPhase::SetObjDistort(Pint, double) {}
void LeafPhase::SetObjCubic(Pint, double) {}
void LeafPhase::SetObjQuartic(Pint, double) {}
void LeafPhase::SetObjLensCenter(Pint, QvPoint) {}
void LeafPhase::SetObjEccentricity(Pint, double) {}
void LeafPhase::SetObjSquashFOV(Pint, double) {}
void LeafPhase::SetObjSquashSlope(Pint, double) {}
void LeafPhase::SetObjSolvedRolling(Pint, double) {}
void LeafPhase::ResetObjAdvLensParm(int, Pint) {}
void LeafPhase::SetObjAdvLensParm(int, Pint, int, double) {}
void LeafPhase::ResetObjAnamorphDistance(Pint) {}
void LeafPhase::SetObjAnamorphDistance(Pint, int, double) {}
void LeafPhase::SetSelected(TkInt, int) {}
void LeafPhase::ClearSelection() {}
void LeafPhase::SetTrackerAxisLock(TkInt, int) {}
void LeafPhase::SetTrackerSeedPos(TkInt, const Vector&) {}
void LeafPhase::SetTrackerLink(TkInt, TkInt) {}
void LeafPhase::SetTrackerSolvePos(TkInt, const Vector&, int) {}
void LeafPhase::SetTrackerIndividualPath(TkInt, int, const Vector&, int) {}
void LeafPhase::ClearTrackerIndividualPath(TkInt) {}
void LeafPhase::SetTrackerError(TkInt, double) {}
void LeafPhase::SetTrackerWantFar(TkInt, int) {}
void LeafPhase::SetTrackerGotFar(TkInt, int) {}
void LeafPhase::SetIsZWT(TkInt, int) {}
void LeafPhase::ChopTrackerWeight(TkInt, double) {}
void LeafPhase::SetShotStereoChanFixedValue(int, ShInt, double) {}
void LeafPhase::CalcPathSpline(Pint, int, int) {}
void LeafPhase::CalcFOVSpline(Pint) {}
void LeafPhase::UpdateZWT(Pint) {}
void LeafPhase::StereoPanSet(ShInt, int, int, int, int, int) {}

// Each of the three writers checks the constraint first, so an index that names none changes
// nothing.
void LeafPhase::SetAdvCnsIsSolved(int r, int v) {
    if (IsConstraint(r)) SetInt(GetScene(), v, kConstraintRoot, r, 17);
}
void LeafPhase::SetAdvCnsResult(int r, int i, const Vector& v) {
    // The index has the same limits as in GetAdvCnsResult; without them a 4 would put a vector
    // into the error text's field.
    if (IsConstraint(r) && i >= 0 && i < 4) GetScene()->Set(DT_VEC, &v, sizeof v, kConstraintRoot, r, 18 + i);
}
void LeafPhase::SetAdvCnsError(int r, const char* text) {
    // A null text is stored as an empty one, which clears an earlier message.
    if (IsConstraint(r)) SetText(GetScene(), text ? text : "", kConstraintRoot, r, 22);
}

// -1 for a tracker the scene doesn't hold, which IsShot can then be asked about like any other
// shot number.
ShInt LeafPhase::GetTrackerShot(TkInt t) { return IsTracker(t) ? owner->GetTrackerShot(t) : -1; }
