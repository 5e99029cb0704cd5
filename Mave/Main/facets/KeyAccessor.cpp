/*
 * Reads and edits keyed channels. Rebind caches the list's key count and pointer; Evaluate answers
 * from a key exactly on the frame, or else has Build fill the spline arrays once and interpolates
 * in them. Editors rebind before using the cache and again after an edit, which also marks the
 * arrays stale. Build turns the keys into segments between hard entries, and Evaluate follows the
 * same links to find the segment that holds a frame.
 */
#include "Mave/Main/facets/KeyAccessor.h"

#include <cstdlib>
#include <cstring>

#include "Mave/Main/numerics/Spline.h"
#include "Mave/Main/scene/ListHdr.h"
#include "Mave/Main/scene/Scene.h"

namespace {

constexpr int kHardKey = 1;

// Index of the last entry whose frame is at most t, between lo and hi (frames[lo] <= t < frames[hi]).
int Bracket(const double* frames, int lo, int hi, double t) {
    // Keeps frames[lo] <= t < frames[hi] while halving: for frames 0, 10, 20 and t = 12, m = 1
    // raises lo to 1 and the search ends there.
    while (hi - lo >= 2) {
        const int m = (lo + hi) / 2;
        if (t < frames[m])
            hi = m;
        else
            lo = m;
    }
    return lo;
}

}  // namespace

KeyChannel::KeyChannel(int components, Scene* scene, int i0, int i1, int i2, int i3)
    : scene(scene),
      components(components < 1   ? 1
                 : components > 3 ? 3
                                  : components),
      path{i0, i1, i2, i3},
      keyCount(0),
      keys(nullptr),
      builtCount(0),
      frames(nullptr),
      values{},
      secondDerivatives{},
      hard(nullptr),
      links(nullptr),
      work(nullptr) {
    Rebind();
}

KeyChannel::~KeyChannel() { std::free(work); }

const ListHdr* KeyChannel::Channel() const {
    const NodeHdr* node = scene ? scene->GetNode(path[0], path[1], path[2], path[3]) : nullptr;
    if (!node || node->Type() != 2) return nullptr;
    const ListHdr* list = static_cast<const ListHdr*>(node);
    // Only a list of whole DT_GENKEY records is read as keys.
    return list->type == DT_GENKEY && list->size == kGenKeyBytes && list->prototype ? list : nullptr;
}

void KeyChannel::Rebind() {
    const ListHdr* list = Channel();
    keyCount = list ? list->count : 0;
    keys = keyCount > 0 ? reinterpret_cast<const GenKey*>(list->data) : nullptr;
    if (!keys) keyCount = 0;
    // The work block is kept for reuse; a zero builtCount alone makes the next evaluation rebuild
    // it.
    builtCount = 0;
}

int KeyChannel::LowerBound(int frame) const {
    int lo = 0, hi = keyCount;
    while (lo < hi) {
        const int m = (lo + hi) / 2;
        if (keys[m].frame < frame)
            lo = m + 1;
        else
            hi = m;
    }
    return lo;
}

void KeyChannel::Build() {
    const int n = keyCount > 0 ? keyCount : 1;
    // Each entry takes 8 bytes for its frame, 16 per component for value and second derivative,
    // and 8 for two ints: 64 bytes with three components. The doubles come first, so they stay
    // aligned.
    const size_t bytes = static_cast<size_t>(n) * (16 * components + 16);
    void* block = std::realloc(work, bytes);
    if (!block) {
        // When realloc fails, the old block is still owned by work and is freed by the destructor.
        builtCount = 0;
        return;
    }
    work = block;
    double* at = static_cast<double*>(work);
    frames = at;
    at += n;
    for (int c = 0; c < components; ++c) {
        values[c] = at;
        secondDerivatives[c] = at + n;
        at += 2 * n;
    }
    hard = reinterpret_cast<int*>(at);
    links = hard + n;

    // A channel without keys is built as one entry from the prototype, which Evaluate then returns
    // at every frame; without a list the entry stays zero.
    GenKey empty = {};
    const ListHdr* list = keyCount > 0 ? nullptr : Channel();
    if (list && list->prototype) std::memcpy(&empty, list->prototype, kGenKeyBytes);
    const GenKey* entries = keyCount > 0 ? keys : &empty;
    for (int j = 0; j < n; ++j) {
        frames[j] = entries[j].frame;
        for (int c = 0; c < components; ++c) values[c][j] = entries[j].v[c];
        hard[j] = entries[j].keyType == kHardKey;
        // A list read from a file may repeat or reverse frames: such a pair becomes its own straight
        // segment, so that no spline runs over an empty or backward interval.
        if (j > 0 && frames[j] <= frames[j - 1]) hard[j] = hard[j - 1] = 1;
    }
    hard[0] = hard[n - 1] = 1;

    // Hard entries at 0, 2 and 4 of five give links 2, 0, 4, 2, 4: each hard entry points to the
    // next, each smooth one back to its segment's start, and the last to itself.
    int start = 0;
    for (int j = 0; j < n; ++j) {
        if (hard[j]) {
            links[start] = j;
            start = j;
        } else {
            links[j] = start;
        }
    }
    links[start] = start;

    for (int c = 0; c < components; ++c) std::memset(secondDerivatives[c], 0, sizeof(double) * n);
    // Neighbouring segments share their hard key, hence the + 1 in the point count. The last entry
    // links to itself, which ends the walk.
    for (int d = 0; links[d] > d; d = links[d])
        for (int c = 0; c < components; ++c)
            spline(frames + d, values[c] + d, links[d] - d + 1, secondDerivatives[c] + d);
    builtCount = n;
}

void KeyChannel::EntryValues(int j, double out[3]) const {
    for (int c = 0; c < components; ++c) out[c] = values[c][j];
}

void KeyChannel::Evaluate(int frame, double out[3]) {
    out[0] = out[1] = out[2] = 0;
    // A lone read exactly on a key needs no arrays, so it skips the allocation and the spline
    // work.
    if (builtCount == 0) {
        const int i = LowerBound(frame);
        if (i < keyCount && keys[i].frame == frame) {
            for (int c = 0; c < components; ++c) out[c] = keys[i].v[c];
            return;
        }
        Build();
        // Build ran out of memory; out keeps the zeros set above.
        if (builtCount == 0) return;
    }
    const int n = builtCount;
    const double t = frame;
    if (n == 1 || t <= frames[0]) return EntryValues(0, out);
    if (t >= frames[n - 1]) return EntryValues(n - 1, out);
    int first = Bracket(frames, 0, n - 1, t);
    // A smooth entry leads back to the hard key that starts its segment; a hard entry already is
    // that start.
    if (!hard[first]) first = links[first];
    const int last = links[first];
    // With a repeated or reversed pair of frames, t always meets one of these two tests. Only
    // strictly ascending intervals go on, so h below is positive.
    if (t <= frames[first]) return EntryValues(first, out);
    if (t >= frames[last]) return EntryValues(last, out);
    const int a = Bracket(frames, first, last, t), b = a + 1;
    const double h = frames[b] - frames[a];
    const double A = (frames[b] - t) / h, B = (t - frames[a]) / h;
    for (int c = 0; c < components; ++c) {
        const double* y = values[c];
        const double* y2 = secondDerivatives[c];
        // Linear interpolation plus a cubic correction that vanishes at both keys, where A and B
        // are 0 or 1. With frames 0 and 10, values 0 and 20 and zero second derivatives, frame 4
        // gives A = 0.6, B = 0.4 and the value 8.
        out[c] = A * y[a] + B * y[b] + ((A * A * A - A) * y2[a] + (B * B * B - B) * y2[b]) * (h * h) / 6.0;
    }
}

double KeyChannel::GetDbl(int frame) {
    double v[3];
    Evaluate(frame, v);
    return v[0];
}

QvPoint KeyChannel::GetPt(int frame) {
    double v[3];
    Evaluate(frame, v);
    return {v[0], v[1]};
}

Vector KeyChannel::GetVec(int frame) {
    double v[3];
    Evaluate(frame, v);
    return {v[0], v[1], v[2]};
}

KeyAccessor::KeyAccessor(int components, Scene* scene, int i0, int i1, int i2)
    : KeyChannel(components, scene, i0, i1, i2, -1) {}

KeyAccessor5::KeyAccessor5(int components, Scene* scene, int i0, int i1, int i2, int i3)
    : KeyChannel(components, scene, i0, i1, i2, i3) {}

// Path {3, 5, 2} with element 4 becomes {3, 5, 2, 4}; a shorter path {3, -1, -1} becomes {3, 4,
// -1, -1}.
void KeyAccessor::ElementPath(int element, int out[4]) const {
    int used = 0;
    while (used < 3 && path[used] != -1) {
        out[used] = path[used];
        ++used;
    }
    out[used++] = element;
    while (used < 4) out[used++] = -1;
}

int KeyAccessor::SetKey(int frame, double x, double y) {
    Rebind();
    // Rebind leaves a count of 0 for both an empty list and a missing one; only the empty list can
    // take a key.
    if (!Channel()) return -1;
    int at[4];
    int i = LowerBound(frame);
    const bool exists = i < keyCount && keys[i].frame == frame;
    if (!exists) {
        const int before = keyCount;
        ElementPath(i, at);
        scene->Insert(1, at[0], at[1], at[2], at[3]);
        Rebind();
        // If the list did not grow by one, writing at i could overwrite a neighbouring key.
        if (keyCount != before + 1) return -1;
    }
    // An existing key keeps its own type. A new key between frames 0 and 10 lands at i = 1 and
    // copies key 0; at i = 0 there is no key before it, so the fresh slot itself is copied.
    GenKey key = keys[exists || i == 0 ? i : i - 1];
    key.frame = frame;
    key.v[0] = x;
    key.v[1] = y;
    key.v[2] = 0;
    ElementPath(i, at);
    scene->Set(DT_GENKEY, &key, kGenKeyBytes, at[0], at[1], at[2], at[3]);
    Rebind();
    return i;
}

int KeyAccessor::SetKeyDbl(int frame, double value) { return SetKey(frame, value, 0); }

int KeyAccessor::SetKeyPt(int frame, const QvPoint& p) { return SetKey(frame, p.x, p.y); }

int KeyAccessor::DeleteKeys(int frame, int flags, int leaveDefault) {
    Rebind();
    const ListHdr* list = Channel();
    if (!list) return 0;
    int at[4];
    int first = 0, n = 0;
    // Flag 8 wins over flag 4 and ignores the frame.
    if (flags & 8) {
        n = keyCount;
    } else {
        first = LowerBound(frame);
        if (flags & 4)
            n = keyCount - first;
        else
            n = first < keyCount && keys[first].frame == frame ? 1 : 0;
    }
    if (n > 0) {
        ElementPath(first, at);
        scene->Delete(n, at[0], at[1], at[2], at[3]);
    }
    Rebind();
    int wroteDefault = 0;
    // Fetched again because the list pointer was taken before the deletion.
    list = Channel();
    if (list && keyCount == 0 && leaveDefault) {
        GenKey key;
        // Copied so that the frame can be set to 0 without touching the prototype itself.
        std::memcpy(&key, list->prototype, kGenKeyBytes);
        key.frame = 0;
        ElementPath(0, at);
        scene->Set(DT_GENKEY, &key, kGenKeyBytes, at[0], at[1], at[2], at[3]);
        wroteDefault = 1;
        Rebind();
    }
    return wroteDefault;
}

int KeyAccessor::IsConstant() {
    Rebind();
    // With no key or a single one the loop does not run, so the channel counts as constant and a
    // null keys pointer is not read.
    for (int j = 1; j < keyCount; ++j)
        for (int c = 0; c < components; ++c)
            if (keys[j].v[c] != keys[0].v[c]) return 0;
    return 1;
}
