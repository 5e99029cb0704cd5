// A planar tracker's weight masks from scene data: its outline, the planar trackers in front of it and
// the shot's garbage splines.

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/planar/InCritical.h"
#include "Mave/Main/planar/ZMaskGen.h"
#include "Mave/Main/planar/ZMaskOps.h"
#include "Mave/Main/scene/ImageBasedRotoLayer.h"
#include "Mave/Main/scene/RotoSpline.h"
#include "Mave/Main/scene/Scene.h"
#include "Mave/Main/tracker/TrackerAccess.h"

namespace {

constexpr int kShotAspect = 1;
constexpr int kSplineRoot = 8;
constexpr int kValidPosition = 4;
// Bits of one flag byte per point: a value of 7 marks a corner point that opens a new outline
// which removes area.
constexpr char kCornerPoint = 1;
constexpr char kNewOutline = 2;
constexpr char kRemovesArea = 4;
constexpr int kShift = 2;
constexpr double kTolerance = 0.001;

// A tracker's mask outlines: the points, their flags, and each outline's first point.
struct Outlines {
    std::vector<QvPoint> points;
    std::vector<char> flags;
    std::vector<int> starts;

    int Count() const { return static_cast<int>(starts.size()); }
    int Size(int k) const {
        // An outline ends where the next one starts, the last at the end of the points: 7 points
        // with starts 0 and 4 give sizes 4 and 3.
        const int end =
            k + 1 < Count() ? starts[static_cast<size_t>(k) + 1] : static_cast<int>(points.size());
        return end - starts[static_cast<size_t>(k)];
    }
    const QvPoint* Points(int k) { return points.data() + starts[static_cast<size_t>(k)]; }
    // The corner bits of outline k.
    std::vector<char> Corners(int k) const {
        std::vector<char> corners(static_cast<size_t>(Size(k)));
        for (size_t i = 0; i < corners.size(); ++i)
            corners[i] = flags[static_cast<size_t>(starts[static_cast<size_t>(k)]) + i] & kCornerPoint;
        return corners;
    }
    bool Removes(int k) const {
        // Only the flag of an outline's first point decides; the bit on later points is ignored.
        return (flags[static_cast<size_t>(starts[static_cast<size_t>(k)])] & kRemovesArea) != 0;
    }
    // When the first outline removes area, the mask must begin filled, or there would be nothing
    // to remove from.
    bool StartsFull() const { return !flags.empty() && (flags[0] & kRemovesArea); }
};

// Fields 56 and 57 of t; flags past the end of field 57 read its prototype.
Outlines ReadOutlines(const Scene* scene, TkInt t) {
    Outlines o;
    const int n = std::max(0, scene->GetCount(kTrkTrackerRoot, t, kTrkMaskPoints));
    o.points.resize(static_cast<size_t>(n));
    o.flags.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        ReadElement(scene, kTrkTrackerRoot, t, kTrkMaskPoints, i, &o.points[static_cast<size_t>(i)],
                    sizeof(QvPoint));
        ReadElement(scene, kTrkTrackerRoot, t, kTrkMaskFlags, i, &o.flags[static_cast<size_t>(i)], 1);
        // The first point opens an outline whatever its flag says, so starts is never empty when
        // there are points and every point belongs to an outline.
        if (i == 0 || (o.flags[static_cast<size_t>(i)] & kNewOutline)) o.starts.push_back(i);
    }
    return o;
}

// What an occluding tracker's mask is made from at one frame.
struct Occluder {
    double aspect = 1;
    Vector corners[4];
    QvPoint uv[4];
    int is3D = 0;
    Outlines outlines;
};

}  // namespace

ZPImage* TrackerAccess::GetPlanarMask(TkInt t, int w, int h, QvRect& box) {
    const QvRect full = {0, 0, w - 1, h - 1};
    Outlines outlines = IsTracker(t) ? ReadOutlines(scene, t) : Outlines{};
    // A null result with the full box stands for a tracker without outlines as well as for a
    // failed allocation.
    if (outlines.points.empty()) {
        box = full;
        return nullptr;
    }
    ZPImage* mask = ZNewMask(w, h, outlines.StartsFull() ? 1.0f : 0.0f);
    if (!mask) {
        box = full;
        return nullptr;
    }
    box = outlines.StartsFull() ? full : ZEmptyMaskBox();
    const double aspect = GetPlanarRefAspect(t);
    // The outlines are drawn in stored order onto the same mask, so a removing outline acts on
    // what the earlier ones added.
    for (int k = 0; k < outlines.Count(); ++k) {
        std::vector<char> corners = outlines.Corners(k);
        ZMaskGen(outlines.Size(k), outlines.Points(k), corners.data(), aspect, outlines.Removes(k) ? -1 : 1,
                 kShift, mask, box);
    }
    return mask;
}

ZPImage* TrackerAccess::GetPlanarOccluding(TkInt u, int f, const QvRect& rect) {
    if (!IsTracker(u) || rect.right <= rect.left || rect.bottom <= rect.top) return nullptr;
    // The shot size is packed into 64 bits, width in the low half and height in the high half.
    const uint64_t dim = GetShotDim(GetTrackerShot(u));
    const int width = static_cast<int>(dim & 0xFFFFFFFFu), height = static_cast<int>(dim >> 32);
    // u may be tracked on another thread, which writes its corners inside critical.
    Occluder o;
    // Everything that drawing needs is copied inside the section, so the slow mask generation
    // below runs without holding up other threads.
    InCritical(&critical, [&] {
        o.aspect = GetPlanarRefAspect(u);
        GetPlanarCorners(u, f, o.corners, &o.is3D, o.uv);
        o.outlines = ReadOutlines(scene, u);
    });
    const QvRect box = ZQuadPixelBox(o.uv, width, height);
    if (box.right <= box.left || box.bottom <= box.top) return nullptr;
    // The edges are inclusive: a box ending at column 10 and a rect starting at column 10 share
    // that column and go on, while 9 against 10 returns null.
    if (std::min(box.right, rect.right) < std::max(box.left, rect.left) ||
        std::min(box.bottom, rect.bottom) < std::max(box.top, rect.top))
        return nullptr;
    // This mask begins at 1 and the occluder is taken out of it, so the signs below are the
    // reverse of those in GetPlanarMask: an outline that adds area to the tracker passes -1 here,
    // one that removes area passes 1.
    ZPImage* mask = ZNewMask(rect, width, height, 1.0f);
    if (!mask) return nullptr;
    Outlines& outlines = o.outlines;
    // Without outlines the whole quad occludes. When the first outline removes area, the whole
    // quad is likewise taken out first and the outlines then give parts of it back.
    if (outlines.points.empty() || outlines.StartsFull()) {
        const QvPoint square[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        char allCorners[4] = {1, 1, 1, 1};
        ZWarpedMaskGen(o.aspect, 4, square, allCorners, -1, o.corners, o.is3D, kShift, mask);
    }
    for (int k = 0; k < outlines.Count(); ++k) {
        std::vector<char> flags = outlines.Corners(k);
        ZWarpedMaskGen(o.aspect, outlines.Size(k), outlines.Points(k), flags.data(),
                       outlines.Removes(k) ? 1 : -1, o.corners, o.is3D, kShift, mask);
    }
    return mask;
}

// Takes over image and returns the mask to use from then on, which may be image itself, the
// product of the occluders or the merged result, so the caller must go on with the returned
// pointer only. Null comes back when there is neither an image nor an occluder.
ZPImage* TrackerAccess::GetPlanarOccluded(ZPImage* image, TkInt t, int f, QvRect& rect) {
    const Pint o = scene->GetI(kTrkTrackerRoot, t, kTrkObject);
    const RUID layer = scene->GetRUID(kTrkTrackerRoot, t, kTrkLayerOrder);
    ZPImage* product = nullptr;
    const int count = std::max(0, scene->GetCount(kTrkObjectRoot, o, kObjectTrackerList));
    for (int i = 0; i < count; ++i) {
        const TkInt u = scene->GetI(kTrkObjectRoot, o, kObjectTrackerList, i);
        const int kind = scene->GetI(kTrkTrackerRoot, u, kTrkKind);
        if (!IsTracker(u) || (kind != kTrackerPlanar && kind != kTrackerTulmo)) continue;
        // Only a strictly higher layer order counts as in front, which also skips t itself, since
        // its order equals layer.
        if (scene->GetRUID(kTrkTrackerRoot, u, kTrkLayerOrder) <= layer) continue;
        bool shown = false;
        // The section is left before GetPlanarOccluding is called, which enters it again for its
        // own reads.
        InCritical(&critical, [&] { shown = (GetTrackerOutcome(u, f) & kValidPosition) != 0; });
        if (!shown) continue;
        ZPImage* occluding = GetPlanarOccluding(u, f, rect);
        if (!occluding) continue;
        // The first mask becomes the product; each later one is multiplied into it and deleted
        // here.
        if (!product) {
            product = occluding;
            continue;
        }
        ZMaskMultiply(product, occluding);
        delete occluding;
    }
    if (!product) return image;
    if (!image) return product;
    image = ZMaskMerge(image, product);
    delete product;
    return image;
}

ZPImage* TrackerAccess::GetPlanarGarbage(ShInt s, int f, const QvRect& rect) {
    QvoI* app = GetApplication();
    if (!app) return nullptr;
    const uint64_t dim = GetShotDim(s);
    const int width = static_cast<int>(dim & 0xFFFFFFFFu), height = static_cast<int>(dim >> 32);
    const double aspect = scene->GetD(kTrkShotRoot, s, kShotAspect);
    ZPImage* mask = nullptr;
    const int count = std::max(0, scene->GetCount(kSplineRoot));
    for (int k = 0; k < count; ++k) {
        // A spline counts only if it belongs to shot s, is attached to no object (a negative
        // index), is not marked as something other than garbage and is enabled at f.
        if (scene->GetI(kSplineRoot, k, splinef::kShot) != s ||
            scene->GetI(kSplineRoot, k, splinef::kObject) >= 0 ||
            scene->GetI(kSplineRoot, k, splinef::kNotGarbage) != 0 || !app->GetSplineEnable(k, f))
            continue;
        // The mask is made at the first spline that counts, so a shot without garbage costs no
        // allocation and returns null.
        if (!mask && !(mask = ZNewMask(rect, width, height, 1.0f))) return nullptr;
        // An alpha layer masks by its image, so it takes neither the spline tolerance nor kShift.
        if (app->IsAlphaLayer(k)) {
            const scene::ImageBasedRotoLayer layer(*app, k, f);
            ZGarbageIRoto(&layer, aspect, mask);
        } else {
            scene::Spline spline(app, k, f, kTolerance);
            ZGarbage(&spline, aspect, kShift, mask);
        }
    }
    return mask;
}
