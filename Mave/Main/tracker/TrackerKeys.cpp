// A tracker's enable state, history, keys and offset at a frame.

#include <cstdint>
#include <cstring>

#include "Mave/Main/facets/BinAccessor.h"
#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/KeyAccessor.h"
#include "Mave/Main/scene/Scene.h"
#include "Mave/Main/tracker/TrackerAccess.h"

namespace {

constexpr int kObjectShot = 2;
constexpr int kValidPosition = 4;

// The key list's index of the key at frame, or -1 (binary search over ascending frames).
int FindKey(const TrackerKey* keys, int count, int frame) {
    // The search range is half open, and a null list makes it empty. With keys at 3, 7 and 12,
    // looking for 8 tries 7, then 12, and ends with lo = hi = 2, which gives -1.
    int lo = 0, hi = keys ? count : 0;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (keys[mid].frame == frame) return mid;
        if (keys[mid].frame < frame)
            lo = mid + 1;
        else
            hi = mid;
    }
    return -1;
}

}  // namespace

bool TrackerAccess::IsLocked(TkInt t) const { return scene->GetI(kTrkTrackerRoot, t, kTrkLocked) != 0; }

// The state of the bin governing f in one bin list; enable, offset and hand animation all read
// through here. The tracker's direction is passed along because it decides which neighbouring bin
// governs. Without a list the state is 0.
int TrackerAccess::BinState(TkInt t, int field, int f) const {
    const int count = scene->GetCount(kTrkTrackerRoot, t, field);
    const uint32_t* bins =
        static_cast<const uint32_t*>(scene->GetQuickListPtr(DT_ENAKEY, 4, kTrkTrackerRoot, t, field, 0));
    if (!bins) return 0;
    return BinStateAt(bins, count, f, scene->GetI(kTrkTrackerRoot, t, kTrkDirection));
}

// The history index is the frame itself, so negative frames are refused. No lock is taken here:
// the tracking run enters its critical section around the call.
void TrackerAccess::WriteHistory(TkInt t, int f, const TrackerHistory& h) {
    if (!IsTracker(t) || f < 0 || IsLocked(t)) return;
    scene->Set(DT_SN_HIST, &h, sizeof h, kTrkTrackerRoot, t, kTrkHistory, f);
}

ShInt TrackerAccess::GetTrackerShot(TkInt t) const {
    return scene->GetI(kTrkObjectRoot, scene->GetI(kTrkTrackerRoot, t, kTrkObject), kObjectShot);
}

int TrackerAccess::GetTrackerEnable(TkInt t, int f) const { return BinState(t, kTrkEnableBins, f); }

void TrackerAccess::SetTrackerEnable(TkInt t, int f, int on) {
    if (!IsTracker(t) || IsLocked(t)) return;
    BinAccessor(scene, kTrkTrackerRoot, t, kTrkEnableBins)
        .SetBin(f, on, scene->GetI(kTrkTrackerRoot, t, kTrkDirection));
}

int TrackerAccess::GetTrackerOffsetActive(TkInt t, int f) const { return BinState(t, kTrkOffsetBins, f); }

QvPoint TrackerAccess::GetTrackerOffset(TkInt t, int f) const {
    return KeyAccessor(2, scene, kTrkTrackerRoot, t, kTrkOffsetChannel).GetPt(f);
}

// Returns the stored status adjusted by the enable state, and the position with the active offset
// added unless raw is set. An entry without a valid position gets no offset, so its u and v stay
// as stored.
int TrackerAccess::GetTrackerHistory(TkInt t, int f, QvPoint& uv, double& fom, int raw) const {
    TrackerHistory h;
    ReadElement(scene, kTrkTrackerRoot, t, kTrkHistory, f, &h, sizeof h);
    uv = {h.u, h.v};
    fom = h.fom;
    if (raw == 0 && (h.status & kValidPosition) && GetTrackerOffsetActive(t, f)) {
        const QvPoint offset = GetTrackerOffset(t, f);
        uv.x += offset.x;
        uv.y += offset.y;
    }
    // A locked tracker reports its stored status whatever its enable bins say.
    if (IsLocked(t)) return h.status;
    // An enabled frame reports bit 2 even if the stored status lacks it, so 5 reads as 7. On a
    // disabled frame 7 becomes 64 and 3 becomes 0, so callers testing bit 4 see no position there,
    // while 64 still tells that one is stored.
    if (GetTrackerEnable(t, f)) return h.status | 2;
    // Bit 2 moved to bit 6, on the word's bits: a negative status from a file shifts safely.
    return static_cast<int>((static_cast<uint32_t>(h.status) << 4) & 64u);
}

int TrackerAccess::GetTrackerOutcome(TkInt t, int f) const {
    QvPoint uv;
    double fom;
    return GetTrackerHistory(t, f, uv, fom, 1);
}

QvPoint TrackerAccess::GetTrackerPos(TkInt t, int f, int raw) const {
    QvPoint uv;
    double fom;
    GetTrackerHistory(t, f, uv, fom, raw);
    return uv;
}

// The inverse of GetTrackerHistory: unless raw is set, the active offset is taken off a valid
// position before storing, so reading it back adds the same offset again.
void TrackerAccess::SetTrackerHistory(TkInt t, int f, int status, const QvPoint& uv, double fom, int raw) {
    if (!IsTracker(t) || IsLocked(t)) return;
    QvPoint stored = uv;
    if ((status & kValidPosition) && raw == 0 && GetTrackerOffsetActive(t, f)) {
        const QvPoint offset = GetTrackerOffset(t, f);
        stored.x -= offset.x;
        stored.y -= offset.y;
    }
    WriteHistory(
        t, f, {status, static_cast<float>(stored.x), static_cast<float>(stored.y), static_cast<float>(fom)});
}

// Adds or replaces the key at f and keeps the list ascending with one key per frame, which FindKey
// relies on. The offset is removed as in SetTrackerHistory, but without a status test, since a key
// has a position by definition.
void TrackerAccess::SetTrackerKey(TkInt t, int f, const QvPoint& uv, int raw) {
    if (!IsTracker(t) || IsLocked(t)) return;
    QvPoint stored = uv;
    if (raw == 0 && GetTrackerOffsetActive(t, f)) {
        const QvPoint offset = GetTrackerOffset(t, f);
        stored.x -= offset.x;
        stored.y -= offset.y;
    }
    const int n = scene->GetCount(kTrkTrackerRoot, t, kTrkKeys);
    const TrackerKey* keys = static_cast<const TrackerKey*>(
        scene->GetQuickListPtr(DT_SN_KEY, 12, kTrkTrackerRoot, t, kTrkKeys, 0));
    int slot = 0;
    // Appending and replacing the last key need no search. With keys at 10, 20 and 30, frame 40
    // takes slot 3 and frame 30 slot 2, while frame 25 is not found and is inserted at slot 2,
    // moving 30 up.
    if (n > 0 && keys) {
        const int last = keys[n - 1].frame;
        if (f > last) {
            slot = n;
        } else if (f == last) {
            slot = n - 1;
        } else {
            slot = FindKey(keys, n, f);
            if (slot < 0) {
                // The scan needs no bound check, because f is below the last key's frame here.
                slot = 0;
                while (keys[slot].frame < f) ++slot;
                scene->Insert(1, kTrkTrackerRoot, t, kTrkKeys, slot);
            }
        }
    }
    const TrackerKey key = {f, static_cast<float>(stored.x), static_cast<float>(stored.y)};
    scene->Set(DT_SN_KEY, &key, sizeof key, kTrkTrackerRoot, t, kTrkKeys, slot);
    // The new key may lie inside a hand-animated stretch or be the anchor just beside one, so the
    // curve is recomputed after the key is stored.
    TrackerHandInterp(t, f, 0);
}

int TrackerAccess::FindTrackerKey(TkInt t, int f) const {
    const int n = scene->GetCount(kTrkTrackerRoot, t, kTrkKeys);
    const TrackerKey* keys = static_cast<const TrackerKey*>(
        scene->GetQuickListPtr(DT_SN_KEY, 12, kTrkTrackerRoot, t, kTrkKeys, 0));
    return FindKey(keys, n, f);
}

// A key on a disabled frame counts as no key.
int TrackerAccess::HasTrackerKey(TkInt t, int f) const {
    return FindTrackerKey(t, f) < 0 ? 0 : GetTrackerEnable(t, f);
}

// The offset is looked up at the key's own frame. An index that cannot be read yields frame -1,
// which skips the offset and returns 0, 0.
QvPoint TrackerAccess::GetTrackerKeyFromIdx(TkInt t, int i, int raw) const {
    TrackerKey key;
    if (!ReadElement(scene, kTrkTrackerRoot, t, kTrkKeys, i, &key, sizeof key)) key = {-1, 0, 0};
    QvPoint uv = {key.u, key.v};
    if (raw == 0 && key.frame >= 0 && GetTrackerOffsetActive(t, key.frame)) {
        const QvPoint offset = GetTrackerOffset(t, key.frame);
        uv.x += offset.x;
        uv.y += offset.y;
    }
    return uv;
}
