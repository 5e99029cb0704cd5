// Hand-animated stretches of a tracker: a natural cubic spline through the anchors just outside a
// stretch and the usable keys inside it, written into the history. Bins may name any frame up to 2^31 - 1,
// so stretches and anchor scans are held to the shot's frames.

#include <algorithm>
#include <vector>

#include "Mave/Main/numerics/Spline.h"
#include "Mave/Main/scene/Scene.h"
#include "Mave/Main/tracker/MaskedKeyFrames.h"
#include "Mave/Main/tracker/TrackerAccess.h"

namespace {

// In a bin word the top bit holds the on state and the low 31 bits the frame, so 0x80000064 is on
// at frame 100 and 0x64 is off there.
constexpr uint32_t kOnBit = 0x80000000u;
constexpr int kShotFirst = 2;
constexpr int kShotLast = 3;
constexpr int kDisabledStatus = 1;
constexpr int kLostStatus = 3;
constexpr int kInterpolatedStatus = 7;
constexpr int kKeyStatus = 15;

int BinFrame(uint32_t bin) { return static_cast<int>(bin & ~kOnBit); }
bool BinOn(uint32_t bin) { return (bin & kOnBit) != 0; }

TrackerHistory Element(int status, const QvPoint& p) {
    return {status, static_cast<float>(p.x), static_cast<float>(p.y), 0};
}

// A natural spline per coordinate through control points at ascending frames.
struct Curve {
    std::vector<double> x;
    std::vector<QvPoint> y, y2;

    void Add(int frame, const QvPoint& p) {
        x.push_back(frame);
        y.push_back(p);
    }

    // Must run after the last Add and before At, since y2 gets its size and values here. The
    // coordinates are fitted separately over the same frames, u first and then v; an empty curve
    // is left unfitted.
    void Fit() {
        const int n = static_cast<int>(x.size());
        std::vector<double> values(n), second(n);
        y2.assign(n, {0, 0});
        for (int c = 0; c < 2; ++c) {
            for (int i = 0; i < n; ++i) values[i] = c == 0 ? y[i].x : y[i].y;
            if (n > 0) spline(x.data(), values.data(), n, second.data());
            for (int i = 0; i < n; ++i) (c == 0 ? y2[i].x : y2[i].y) = second[i];
        }
    }

    QvPoint At(double g) { return splintPoint(x.data(), y.data(), y2.data(), static_cast<int>(x.size()), g); }
};

}  // namespace

// Mode -1 repeats the mode 0 run for each on bin, mode 0 rewrites the whole stretch around f, and
// mode 1 writes f alone. Mode 1 still fits the curve over the whole stretch, so one frame gets the
// value a full rewrite would give it.
void TrackerAccess::TrackerHandInterp(TkInt t, int f, int mode) {
    const int count = scene->GetCount(kTrkTrackerRoot, t, kTrkHandBins);
    const uint32_t* listed = static_cast<const uint32_t*>(
        scene->GetQuickListPtr(DT_ENAKEY, 4, kTrkTrackerRoot, t, kTrkHandBins, 0));
    if (!listed || count == 0) return;
    // Copied so that the loops below do not depend on the scene's own list while nested calls
    // write to the scene.
    const std::vector<uint32_t> bins(listed, listed + count);
    if (mode == -1) {
        for (uint32_t bin : bins)
            if (BinOn(bin)) TrackerHandInterp(t, BinFrame(bin), 0);
        return;
    }

    const MaskedKeyFrames usable(this, t);
    const ShInt shot = GetTrackerShot(t);
    const int first = scene->GetI(kTrkShotRoot, shot, kShotFirst);
    const int last = scene->GetI(kTrkShotRoot, shot, kShotLast);
    const bool backward = scene->GetI(kTrkTrackerRoot, t, kTrkDirection) != 0;

    // A frame outside every stretch can still be the anchor of one that begins or ends beside it,
    // so a change at f rewrites those neighbours. The recursion goes no deeper, because it is
    // entered only for frames that are hand-animated.
    if (!GetTrackerHandAnim(t, f)) {
        if (mode != 1) {
            if (f - 1 >= first && GetTrackerHandAnim(t, f - 1)) TrackerHandInterp(t, f - 1, 0);
            if (f + 1 <= last && GetTrackerHandAnim(t, f + 1)) TrackerHandInterp(t, f + 1, 0);
        }
        return;
    }

    // The stretch [a, b] of the run of on bins that governs f; 64 bits, since a bin's frame + 1 may pass
    // the int range.
    int64_t a, b;
    bool anchorBefore = true, anchorAfter = true;
    // Forward, a bin governs from its frame up to the next bin, so d is the last bin at or before
    // f. With bins on 10, on 20, off 31 and f = 25, d is 1, the run covers bins 0 and 1, and the
    // stretch is 10 to 30.
    if (!backward) {
        int d = count - 1;
        while (d > 0 && BinFrame(bins[d]) > f) --d;
        int start = d, end = d;
        while (start > 0 && BinOn(bins[start - 1])) --start;
        while (end + 1 < count && BinOn(bins[end + 1])) ++end;
        a = BinFrame(bins[start]);
        if (end + 1 < count) {
            b = int64_t{BinFrame(bins[end + 1])} - 1;
        } else {
            // No off bin closes the run, so the stretch ends at the first usable key after f, or
            // at f itself without one. With keys at 20 and 40 and f = 25, b is 40. That key is
            // already a control point, so no anchor is sought beyond it.
            b = f;
            for (int k = 0; k < usable.frames.count; ++k)
                if (usable.frames[k] > f) {
                    b = usable.frames[k];
                    break;
                }
            anchorAfter = false;
        }
    } else {
        // Backward, a bin governs from its frame down to the previous bin, so d is the first bin
        // at or after f. With bins off 10, on 30 and f = 20, d is 1 and the stretch is 11 to 30.
        int d = 0;
        while (d + 1 < count && BinFrame(bins[d]) < f) ++d;
        int start = d, end = d;
        while (end + 1 < count && BinOn(bins[end + 1])) ++end;
        while (start > 0 && BinOn(bins[start - 1])) --start;
        b = BinFrame(bins[end]);
        if (start > 0) {
            a = int64_t{BinFrame(bins[start - 1])} + 1;
        } else {
            a = f;
            for (int k = usable.frames.count - 1; k >= 0; --k)
                if (usable.frames[k] < f) {
                    a = usable.frames[k];
                    break;
                }
            anchorBefore = false;
        }
    }

    // A usable key or a tracked position at g.
    auto anchorAt = [&](int g, QvPoint* p) {
        // A usable key takes precedence over the history. The history is read raw, without the
        // offset, and only an entry with the valid position bit serves as an anchor.
        const int k = usable.Find(g);
        if (k >= 0) {
            *p = usable.positions[k];
            return true;
        }
        double fom;
        return (GetTrackerHistory(t, g, *p, fom, 1) & 4) != 0;
    };
    // Points go in as anchor before, keys inside, anchor after. Since the anchors lie strictly
    // outside [a, b], the frames ascend without duplicates, which the spline needs.
    Curve curve;
    QvPoint p;
    if (anchorBefore)
        for (int64_t g = std::min<int64_t>(a - 1, last); g >= first; --g)
            if (anchorAt(static_cast<int>(g), &p)) {
                curve.Add(static_cast<int>(g), p);
                break;
            }
    for (int k = 0; k < usable.frames.count; ++k)
        if (usable.frames[k] >= a && usable.frames[k] <= b) curve.Add(usable.frames[k], usable.positions[k]);
    if (anchorAfter)
        for (int64_t g = std::max<int64_t>(b + 1, first); g <= last; ++g)
            if (anchorAt(static_cast<int>(g), &p)) {
                curve.Add(static_cast<int>(g), p);
                break;
            }
    curve.Fit();

    // The curve may reach past the shot, but only frames inside it are written. In mode 1 both
    // limits are f.
    const int64_t from = std::max<int64_t>(mode == 1 ? f : a, first);
    const int64_t to = std::min<int64_t>(mode == 1 ? f : b, last);
    for (int64_t frame = from; frame <= to; ++frame) {
        const int g = static_cast<int>(frame);
        // Disabled frames inside the stretch keep this entry, without a position, even where the
        // curve passes over them.
        TrackerHistory h = {kDisabledStatus, 0, 0, 0};
        if (GetTrackerEnable(t, g)) {
            const int k = usable.Find(g);
            if (k >= 0)
                h = Element(kKeyStatus, usable.positions[k]);
            else if (curve.x.empty())
                // Nothing to follow: the frame has no position, as a lost one.
                h = {kLostStatus, 0, 0, 0};
            else
                h = Element(kInterpolatedStatus, curve.At(g));
        }
        WriteHistory(t, g, h);
    }
}
