/*
 * Edits and evaluates on/off key lists by bisection. SetBin refreshes its cached pointer and count
 * through Rebind, asks Search which key rules the frame, then makes the one tree edit that gives
 * the wanted state, or none. It rebinds after the edit because the cached count and pointer
 * describe the list before it. BinStateAt shares the search but works on a bare array, without a
 * scene.
 */
#include "Mave/Main/facets/BinAccessor.h"

#include "Mave/Main/scene/DataType.h"
#include "Mave/Main/scene/ListHdr.h"
#include "Mave/Main/scene/Scene.h"

namespace {

constexpr uint32_t kOnBit = 0x80000000u;
constexpr uint32_t kFrameBits = 0x7FFFFFFFu;

struct Found {
    int index;  // the key on the frame, or lo (forward) or hi (backward) of the search
    bool onFrame;
};

// Binary search on the frame bits: lo = -1, hi = count, stopping at a key on the frame.
Found Search(const uint32_t* keys, int count, int frame, int backward) {
    int lo = -1, hi = count;
    while (hi - lo >= 2) {
        const int m = (lo + hi) / 2;
        const int at = static_cast<int>(keys[m] & kFrameBits);
        if (at > frame)
            hi = m;
        else if (at < frame)
            lo = m;
        else
            return {m, true};
    }
    return {backward ? hi : lo, false};
}

// An index of -1 or count, which Search returns when no key rules the frame, counts as off.
int StateOf(const uint32_t* keys, int count, int i) {
    return i >= 0 && i < count && (keys[i] & kOnBit) ? 1 : 0;
}

}  // namespace

int BinStateAt(const uint32_t* keys, int count, int frame, int backward) {
    return StateOf(keys, count, Search(keys, count, frame, backward).index);
}

BinAccessor::BinAccessor(Scene* app, int i0, int i1, int i2)
    : app(app), path{i0, i1, i2}, count(0), keys(nullptr) {
    Rebind();
}

bool BinAccessor::Rebind() {
    const NodeHdr* node = app ? app->GetNode(path[0], path[1], path[2]) : nullptr;
    const ListHdr* list = node && node->Type() == 2 ? static_cast<const ListHdr*>(node) : nullptr;
    // The data is read as an array of uint32_t, so a list with another type or record size must
    // not get through.
    if (list && (list->type != DT_ENAKEY || list->size != kEnaKeyBytes)) list = nullptr;
    count = list ? list->count : 0;
    keys = count > 0 ? reinterpret_cast<const uint32_t*>(list->data) : nullptr;
    if (!keys) count = 0;
    // An empty list still returns true: it has no keys to read, but SetBin may insert into it.
    return list != nullptr;
}

void BinAccessor::SetBin(int frame, int state, int backward) {
    if (!Rebind() || frame < 0) return;
    const int want = state != 0;
    const Found p = Search(keys, count, frame, backward);
    const int ruling = StateOf(keys, count, p.index);
    // Used only when a key sits on the frame: the state its neighbour would give if that key were
    // deleted. With forward keys 10 on and 20 off, asking for on at 20 finds key 10 on, so key 20
    // is deleted.
    const int without = StateOf(keys, count, backward ? p.index + 1 : p.index - 1);
    const uint32_t key = (want ? kOnBit : 0) | static_cast<uint32_t>(frame);
    // The list's path with the key's index after it.
    int at[4] = {-1, -1, -1, -1};
    int used = 0;
    for (; used < 3 && path[used] != -1; ++used) at[used] = path[used];
    if (p.onFrame) {
        at[used] = p.index;
        if (without == want)
            app->Delete(1, at[0], at[1], at[2], at[3]);
        else if (ruling != want)
            app->Set(DT_ENAKEY, &key, kEnaKeyBytes, at[0], at[1], at[2], at[3]);
    } else if (ruling != want) {
        // Both directions give the same slot, since hi is lo + 1 when the search ends.
        at[used] = backward ? p.index : p.index + 1;
        const int before = count;
        app->Insert(1, at[0], at[1], at[2], at[3]);
        // Without the new slot, Set would overwrite the key already at that index.
        if (Rebind() && count == before + 1)
            app->Set(DT_ENAKEY, &key, kEnaKeyBytes, at[0], at[1], at[2], at[3]);
    }
    Rebind();
}
