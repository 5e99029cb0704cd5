// A planar tracker's corners per frame, its key and search corners, and its reference frame and aspect.

#include <cmath>

#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/KeyAccessor.h"
#include "Mave/Main/planar/ZPlanarPose.h"
#include "Mave/Main/scene/Scene.h"
#include "Mave/Main/tracker/TrackerAccess.h"

namespace {

constexpr int kShotAspect = 1;
constexpr int kShotFirstFrame = 2;
constexpr int kShotLastFrame = 3;
constexpr int kFlag3D = 1;
constexpr int kFlagAspectFromBox = 64;
constexpr int kValidPosition = 4;

// The value of the key exactly at f in channel field of t, else the channel's prototype.
QvPoint KeyAt(Scene* scene, TkInt t, int field, int f) {
    // The binary search needs the keys in ascending frame order. There is no interpolation: a
    // frame between two keys gets the prototype.
    KeyAccessor channel(2, scene, kTrkTrackerRoot, t, field);
    int lo = 0, hi = channel.keys ? channel.keyCount : 0;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (channel.keys[mid].frame == f) return {channel.keys[mid].v[0], channel.keys[mid].v[1]};
        if (channel.keys[mid].frame < f)
            lo = mid + 1;
        else
            hi = mid;
    }
    GenKey prototype;
    // The index keyCount is one past the last key, where the read yields the prototype.
    ReadElement(scene, kTrkTrackerRoot, t, field, channel.keyCount, &prototype, sizeof prototype);
    return {prototype.v[0], prototype.v[1]};
}

double Distance(const QvPoint& a, const QvPoint& b) { return std::hypot(a.x - b.x, a.y - b.y); }

}  // namespace

void TrackerAccess::GetPlanarCorners(TkInt t, int f, Vector* corners, int* is3D, QvPoint* uv) const {
    const int homogeneous = scene->GetI(kTrkTrackerRoot, t, kTrkPlanarFlags) & kFlag3D;
    if (is3D) *is3D = homogeneous;
    if (!corners && !uv) return;
    for (int i = 0; i < 4; ++i) {
        Vector c;
        ReadElement(scene, kTrkTrackerRoot, t, kTrkCorners + i, f, &c, sizeof c);
        if (corners) corners[i] = c;
        if (!uv) continue;
        // A w that is not a number divides too: only an exact 0 leaves the corner undivided.
        if (homogeneous && c.z != 0)
            uv[i] = {c.x / c.z, c.y / c.z};
        else
            uv[i] = {c.x, c.y};
    }
}

void TrackerAccess::SetPlanarCorners(TkInt t, int f, const Vector* corners) {
    // Unlike SetPlanarKeyCorner, this does not test the lock, so a locked tracker's corners can
    // still be written.
    if (!IsTracker(t) || f < 0 || !corners) return;
    for (int i = 0; i < 4; ++i)
        scene->Set(DT_VEC, &corners[i], sizeof(Vector), kTrkTrackerRoot, t, kTrkCorners + i, f);
}

QvPoint TrackerAccess::GetPlanarKeyCorner(int i, TkInt t, int f) const {
    // A bad index gives the origin, which the caller cannot tell from a real corner at (0, 0).
    if (i < 0 || i > 3) return {0, 0};
    return KeyAt(scene, t, kTrkKeyCorners + i, f);
}

void TrackerAccess::SetPlanarKeyCorner(int i, TkInt t, int f, const QvPoint& p) {
    if (i < 0 || i > 3 || !IsTracker(t) || IsLocked(t)) return;
    KeyAccessor(2, scene, kTrkTrackerRoot, t, kTrkKeyCorners + i).SetKeyPt(f, p);
}

QvPoint TrackerAccess::GetPlanarSearchCorner(int i, TkInt t, int f) const {
    if (i < 0 || i > 3) return {0, 0};
    return KeyAt(scene, t, kTrkSearchCorners + i, f);
}

int TrackerAccess::GetPlanarLastKeyFrame(TkInt t, int f) const {
    // Only the channel of corner 0 is searched, so it stands for all four: a key set on another
    // corner alone is not found.
    KeyAccessor channel(2, scene, kTrkTrackerRoot, t, kTrkKeyCorners);
    const int count = channel.keys ? channel.keyCount : 0;
    if (count == 0) return -1;
    // First key at or after f.
    int lo = 0, hi = count;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (channel.keys[mid].frame < f)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < count && channel.keys[lo].frame == f) return f;
    const bool hasBelow = lo > 0, hasAbove = lo < count;
    const bool backward = scene->GetI(kTrkTrackerRoot, t, kTrkDirection) != 0;
    // The key on the side that tracking comes from is preferred, the other side being the
    // fallback. With keys at 10 and 20, frame 15 gives 10 forward and 20 backward, while frame 5
    // gives 10 either way. As count is not 0, at least one side has a key.
    const bool takeAbove = backward ? hasAbove : !hasBelow;
    return takeAbove ? channel.keys[lo].frame : channel.keys[lo - 1].frame;
}

int TrackerAccess::GetPlanarRefFrame(TkInt t, int f) const {
    const int key = GetPlanarLastKeyFrame(t, f);
    // This kind refers to the neighbouring frame tracked just before f, provided its position is
    // valid, and otherwise to the key frame. Other kinds, and a frame that is itself a key, use
    // the key at once. Without keys the fallback is -1.
    if (scene->GetI(kTrkTrackerRoot, t, kTrkKind) != kTrackerTulmo || key == f) return key;
    const ShInt shot = GetTrackerShot(t);
    // At the shot's end where tracking starts there is no such neighbour, so g stays f and the
    // outcome of f itself decides.
    int g = f;
    if (scene->GetI(kTrkTrackerRoot, t, kTrkDirection) == 0) {
        if (f > scene->GetI(kTrkShotRoot, shot, kShotFirstFrame)) g = f - 1;
    } else if (f < scene->GetI(kTrkShotRoot, shot, kShotLastFrame)) {
        g = f + 1;
    }
    return (GetTrackerOutcome(t, g) & kValidPosition) ? g : key;
}

double TrackerAccess::GetPlanarRefAspect(TkInt t) const {
    const double imageAspect = scene->GetD(kTrkShotRoot, GetTrackerShot(t), kShotAspect);
    const int kind = scene->GetI(kTrkTrackerRoot, t, kTrkKind);
    if (kind != kTrackerPlanar && kind != kTrackerTulmo) return GetTrackerAspect(t, 0);
    const int r = scene->GetI(kTrkTrackerRoot, t, kTrkMaskFrame);
    const int flags = scene->GetI(kTrkTrackerRoot, t, kTrkPlanarFlags);
    if ((flags & kFlag3D) && (flags & kFlagAspectFromBox)) return GetTrackerAspect(t, r);
    QvPoint p[4];
    GetPlanarCorners(t, r, nullptr, nullptr, p);
    ZPlanarPose pose;
    // When no pose is found, the code falls through to the estimate from side lengths.
    if ((flags & kFlag3D) && kind == kTrackerPlanar && ZDeterminePose(p, imageAspect, &pose) != 0)
        return pose.p[6];
    // Dividing y by the image aspect puts both axes in the same unit before lengths are measured.
    // With aspect 2, a quad 1 wide and 1 high becomes 1 by 0.5, so the result is 2. The pairs
    // below show the corner order: 0-1 and 2-3 run across, 0-2 and 1-3 run down.
    for (QvPoint& q : p) q.y /= imageAspect;
    const double width = (Distance(p[0], p[1]) + Distance(p[2], p[3])) / 2;
    const double height = (Distance(p[0], p[2]) + Distance(p[1], p[3])) / 2;
    // A quad collapsed in either direction gives 1, which avoids a division by 0 and an aspect of
    // 0.
    return width != 0 && height != 0 ? width / height : 1;
}
