// The operations on a phase's own entry of root table 14: main object, parameters (field 256 + n)
// and their descriptions, tracker selection (field 10, ids ascending) and clearing of solve data.
// A phase bound to the regular scene (phaseNo -1) has no entry: these neither read nor change root
// table 14 then, and answer as for a missing entry.

#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/KeyAccessor.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/solver/GUISpec.h"
#include "Mave/Main/solver/KeySearch.h"
#include "Mave/Main/solver/Phase.h"

namespace {

constexpr int kPhaseRoot = 14;
constexpr int kRunFlag = 3;
constexpr int kMainObject = 9;
constexpr int kSelection = 10;
// Parameter n sits at this field plus n, so parameter 3 is field 259; the solve-data ranges end at
// 255 and cannot touch one.
constexpr int kFirstParameter = 256;

constexpr int kTrackerRoot = 2;
constexpr int kObjectRoot = 3;
constexpr int kMeshRoot = 4;
constexpr int kTrackerId = 16;
constexpr int kObjectId = 58;
constexpr int kMeshId = 53;

// The solve-data fields of an entry, in the order they are emptied.
constexpr struct {
    int first, last;
} kSolveData[] = {{32, 34}, {42, 47}, {64, 78}, {128, 255}, {96, 107}, {112, 114}, {125, 127}};

// The unique id of entity index of a root table; 0 for a negative index.
RUID IdOf(const Scene* scene, int root, int index, int idField) {
    // Storing this 0 is how the setters below clear a reference when they get index -1.
    return index < 0 ? 0 : scene->GetRUID(root, index, idField);
}

// Index of the first id of the ascending list that is not below id (the count when none).
int LowerBound(const RUID* ids, int count, RUID id) {
    // Ids before lo are below id and ids from hi on are not, until the two meet. With ids 5, 9, 12
    // and id 10: mid 1 moves lo to 2, mid 2 moves hi to 2, and the answer is 2.
    int lo = 0, hi = count;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (ids[mid] < id)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// Whether the phase has an entry to work on, and n names a parameter.
bool HasEntry(const Phase& phase, int n = 0) { return phase.owner && phase.phaseNo >= 0 && n >= 0; }

// Dereferences the owner at once, so HasEntry has to have answered true first.
Scene* EntryScene(const Phase& phase) { return phase.owner->GetScene(); }

// Keeps the entity's id rather than its index, so GetReference must search the same root with the
// same id field to get the index back. Index -1 stores id 0.
void SetReference(Phase& phase, int n, int root, int index, int idField) {
    if (!HasEntry(phase, n)) return;
    Scene* scene = EntryScene(phase);
    SetRUIDValue(scene, IdOf(scene, root, index, idField), kPhaseRoot, phase.phaseNo, kFirstParameter + n);
}

int GetReference(const Phase& phase, int n, int root, int idField) {
    if (!HasEntry(phase, n)) return -1;
    const Scene* scene = EntryScene(phase);
    return FindEntityByRUID(scene, root, idField,
                            scene->GetRUID(kPhaseRoot, phase.phaseNo, kFirstParameter + n));
}

// Position of tracker t's id in the phase's selection, or -1; insertAt receives where it belongs.
int SelectionIndex(const Phase& phase, TkInt t, int* insertAt) {
    // Expects HasEntry to hold and the selection to be ascending, since the search halves it. With
    // ids 5 and 9 selected and a tracker of id 7, insertAt becomes 1 and the result is -1.
    const Scene* scene = EntryScene(phase);
    const RUID id = IdOf(scene, kTrackerRoot, t, kTrackerId);
    const int count = scene->GetCount(kPhaseRoot, phase.phaseNo, kSelection);
    const auto* ids = static_cast<const RUID*>(
        scene->GetQuickListPtr(DT_RUID, sizeof(RUID), kPhaseRoot, phase.phaseNo, kSelection, 0));
    // Without a list the position is 0, which is right for the first id of a list made later.
    const int at = ids ? LowerBound(ids, count, id) : 0;
    if (insertAt) *insertAt = at;
    return ids && at < count && ids[at] == id ? at : -1;
}

}  // namespace

// ---- Main object

Pint Phase::MainObj() {
    if (!HasEntry(*this)) return -1;
    const Scene* scene = EntryScene(*this);
    return FindEntityByRUID(scene, kObjectRoot, kObjectId, scene->GetRUID(kPhaseRoot, phaseNo, kMainObject));
}

void Phase::SetMainObj(Pint object) {
    if (!HasEntry(*this)) return;
    Scene* scene = EntryScene(*this);
    SetRUIDValue(scene, IdOf(scene, kObjectRoot, object, kObjectId), kPhaseRoot, phaseNo, kMainObject);
}

// ---- Plain parameters

int Phase::NPar() {
    // A missing entry gives -256, the same as an entry with no fields would, so a loop from 0 to
    // below NPar runs zero times.
    if (!HasEntry(*this) || EntryScene(*this)->GetSafeType(kPhaseRoot, phaseNo) == DT_NUL)
        return -kFirstParameter;
    // The count covers the fixed fields too: 259 fields mean 3 parameters, and an entry with 100
    // gives -156, so the result can be negative.
    return EntryScene(*this)->GetCount(kPhaseRoot, phaseNo) - kFirstParameter;
}

int Phase::GetParI(int n) {
    return HasEntry(*this, n) ? EntryScene(*this)->GetI(kPhaseRoot, phaseNo, kFirstParameter + n) : 0;
}

double Phase::GetParD(int n) {
    return HasEntry(*this, n) ? EntryScene(*this)->GetD(kPhaseRoot, phaseNo, kFirstParameter + n) : 0;
}

void Phase::GetParS(int n, RString& out) {
    if (HasEntry(*this, n))
        EntryScene(*this)->GetRS(out, kPhaseRoot, phaseNo, kFirstParameter + n);
    else
        out = "";
}

void Phase::SetParI(int n, int v) {
    if (HasEntry(*this, n)) SetInt(EntryScene(*this), v, kPhaseRoot, phaseNo, kFirstParameter + n);
}

void Phase::SetParD(int n, double v) {
    if (HasEntry(*this, n)) SetDouble(EntryScene(*this), v, kPhaseRoot, phaseNo, kFirstParameter + n);
}

void Phase::SetParS(int n, const char* text) {
    if (HasEntry(*this, n))
        SetText(EntryScene(*this), text ? text : "", kPhaseRoot, phaseNo, kFirstParameter + n);
}

void Phase::DelPar(int n) {
    if (HasEntry(*this, n)) EntryScene(*this)->Delete(1, kPhaseRoot, phaseNo, kFirstParameter + n);
}

// ---- References to objects, trackers and meshes

Pint Phase::GetParO(int n) { return GetReference(*this, n, kObjectRoot, kObjectId); }
TkInt Phase::GetParT(int n) { return GetReference(*this, n, kTrackerRoot, kTrackerId); }
Mint Phase::GetParM(int n) { return GetReference(*this, n, kMeshRoot, kMeshId); }
// Each setter uses the same root and id field as its getter above; if the pairs differed, the id
// would be looked up among the wrong entities.
void Phase::SetParO(int n, Pint object) { SetReference(*this, n, kObjectRoot, object, kObjectId); }
void Phase::SetParT(int n, TkInt t) { SetReference(*this, n, kTrackerRoot, t, kTrackerId); }
void Phase::SetParM(int n, Mint mesh) { SetReference(*this, n, kMeshRoot, mesh, kMeshId); }

// ---- Animated parameters

void Phase::AnimPar(int n, double v) {
    if (!HasEntry(*this, n)) return;
    const GenKey prototype = {{v, 0, 0}, -1, 1};
    const GenKey first = {{v, 0, 0}, 0, 1};
    Scene* scene = EntryScene(*this);
    // The channel has to exist before its element 0 can be set.
    MakeChannel(scene, kPhaseRoot, phaseNo, kFirstParameter + n, prototype);
    scene->Set(DT_GENKEY, &first, sizeof first, kPhaseRoot, phaseNo, kFirstParameter + n, 0);
}

int Phase::IsAnimPar(int n) {
    return HasEntry(*this, n) &&
           EntryScene(*this)->GetSafeType(kPhaseRoot, phaseNo, kFirstParameter + n) == DT_LIS;
}

double Phase::GetParA(int n, int frame) {
    if (!HasEntry(*this, n)) return 0;
    return KeyAccessor(1, EntryScene(*this), kPhaseRoot, phaseNo, kFirstParameter + n).GetDbl(frame);
}

int Phase::IsKeyParA(int n, int frame) {
    return HasEntry(*this, n) &&
           KeyIndexAt(EntryScene(*this), kPhaseRoot, phaseNo, kFirstParameter + n, frame) >= 0;
}

void Phase::SetParA(int n, int frame, double v) {
    if (HasEntry(*this, n))
        KeyAccessor(1, EntryScene(*this), kPhaseRoot, phaseNo, kFirstParameter + n).SetKeyDbl(frame, v);
}

void Phase::DelKeyParA(int n, int frame, int flags) {
    if (HasEntry(*this, n))
        KeyAccessor(1, EntryScene(*this), kPhaseRoot, phaseNo, kFirstParameter + n)
            .DeleteKeys(frame, flags, 1);
}

void Phase::RescaleAnimPar(int n, double s) {
    if (!HasEntry(*this, n)) return;
    KeyAccessor keys(1, EntryScene(*this), kPhaseRoot, phaseNo, kFirstParameter + n);
    // The count is fixed at the start and checked against the current one in the loop, so keys
    // added by a write do not prolong it and a shorter list is not overrun.
    const int count = keys.keyCount;
    // A write may move the list: the key pointer is read afresh from the accessor each time.
    for (int j = 0; j < count && j < keys.keyCount; ++j) {
        // Takes the frame before the write, then reads and writes at that same frame, so a key of
        // 4 with s 0.5 becomes 2 in place.
        const int frame = keys.keys[j].frame;
        keys.SetKeyDbl(frame, keys.GetDbl(frame) * s);
    }
}

// ---- Parameter descriptions

int Phase::GetParInfo(int n, GUITxSpec& out, int mode) {
    // Searches the specs for a field number, so n 2 matches parNo 258, and copies the first match.
    // When none fits, out is left as it was and the result is 0.
    GUITxSpec* list = nullptr;
    const int count = GetUISpec(list, mode);
    if (count < 1 || !list) return 0;
    for (int i = 0; i < count; ++i) {
        if (list[i].parNo != kFirstParameter + n) continue;
        out = list[i];
        return 1;
    }
    return 0;
}

void Phase::GetParName(int n, RString& out, int mode) {
    GUITxSpec desc;
    if (GetParInfo(n, desc, mode))
        out = desc.name;
    else
        out.SPrintf("Param%d", n);
}

double Phase::GetParSign(int n, int mode) {
    GUITxSpec desc;
    // Without a description, or with another kind, the sign is positive without loading a spec.
    if (!GetParInfo(n, desc, mode) || (desc.kind != 3 && desc.kind != 5 && desc.kind != 6)) return 1.0;
    GUISpec spec;
    spec.LoadFrom(desc, nullptr);
    // A range4 of 0 counts as positive.
    return spec.range4 >= 0 ? 1.0 : -1.0;
}

// ---- Tracker selection

int Phase::GetParNSelected() {
    return HasEntry(*this) ? EntryScene(*this)->GetCount(kPhaseRoot, phaseNo, kSelection) : 0;
}

TkInt Phase::GetParSelected(int i) {
    if (!HasEntry(*this)) return -1;
    return owner->GetTrackerByID(EntryScene(*this)->GetRUID(kPhaseRoot, phaseNo, kSelection, i));
}

int Phase::GetParIsSelected(TkInt t) {
    return HasEntry(*this) && SelectionIndex(*this, t, nullptr) >= 0 ? 1 : 0;
}

void Phase::SetParSelected(TkInt t, int on) {
    // The range check keeps the id 0 of a negative index out of the list.
    if (!HasEntry(*this) || t < 0 || t >= EntryScene(*this)->GetCount(kTrackerRoot)) return;
    int at = 0;
    const int found = SelectionIndex(*this, t, &at);
    // Already in the wanted state: leaving here avoids a duplicate id on selecting and a delete at
    // -1 on deselecting.
    if ((found >= 0) == (on != 0)) return;
    Scene* scene = EntryScene(*this);
    if (found >= 0) {
        scene->Delete(1, kPhaseRoot, phaseNo, kSelection, found);
        return;
    }
    const RUID id = scene->GetRUID(kTrackerRoot, t, kTrackerId);
    if (scene->GetSafeType(kPhaseRoot, phaseNo, kSelection) != DT_LIS) {
        const RUID none = 0;
        MakeList(scene, DT_RUID, &none, sizeof none, kPhaseRoot, phaseNo, kSelection);
    }
    // Opens a slot and fills it, which keeps the ids ascending for the binary search: with 5 and
    // 12 selected, id 9 has at 1 and the list becomes 5, 9, 12.
    scene->Insert(1, kPhaseRoot, phaseNo, kSelection, at);
    scene->Set(DT_RUID, &id, sizeof id, kPhaseRoot, phaseNo, kSelection, at);
}

void Phase::SetParClearSelection() {
    if (HasEntry(*this)) DeleteAllElements(EntryScene(*this), kPhaseRoot, phaseNo, kSelection);
}

// ---- Solve data

void Phase::ClearSolveData() {
    if (!HasEntry(*this)) return;
    Scene* scene = EntryScene(*this);
    if (scene->GetI(kPhaseRoot, phaseNo, kRunFlag) != 0) SetInt(scene, 0, kPhaseRoot, phaseNo, kRunFlag);
    if (scene->GetSafeType(kPhaseRoot) == DT_NUL) return;
    // Fields that are not lists are skipped, so a scalar in one of these ranges keeps its value.
    for (const auto& range : kSolveData)
        for (int field = range.first; field <= range.last; ++field)
            if (scene->GetSafeType(kPhaseRoot, phaseNo, field) == DT_LIS)
                DeleteAllElements(scene, kPhaseRoot, phaseNo, field);
}
