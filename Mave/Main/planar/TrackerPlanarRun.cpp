// The planar tracker's run at one frame: a planar key, or a 2D, 3D or kind-6 search from the reference
// frame, and what it writes.

#include <cmath>
#include <cstdlib>
#include <memory>

#include "Mave/Main/facets/DRect.h"
#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/KeyAccessor.h"
#include "Mave/Main/facets/ObjectKeys.h"
#include "Mave/Main/image/ImgBuffer.h"
#include "Mave/Main/planar/InCritical.h"
#include "Mave/Main/planar/ZAutoMask.h"
#include "Mave/Main/planar/ZMaskOps.h"
#include "Mave/Main/planar/ZPlanar2DSearch.h"
#include "Mave/Main/planar/ZPlanar3DSearch.h"
#include "Mave/Main/planar/ZPlanarAlpha.h"
#include "Mave/Main/planar/ZPlanarPose.h"
#include "Mave/Main/planar/ZSampleImage.h"
#include "Mave/Main/scene/Scene.h"
#include "Mave/Main/tracker/TrackerAccess.h"
#include "Mave/Main/tracker/TrackerFrameSource.h"
#include "Mave/Main/tracker/TrackerPrefs.h"
#include "Mave/Main/tracker/ZeroWeightedResolve.h"

namespace {

// Outcomes are tested by bits: SearchPlanar looks for kValidPosition (4), which 7 and 15 contain
// and 1 does not, so a tracked or keyed frame can serve as the reference and an untracked one
// cannot.
constexpr int kNotTracked = 1, kTracked = 7, kKeyed = 15;
constexpr int kValidPosition = 4;
constexpr int kFlag3D = 1;
constexpr int kShotAspect = 1;
constexpr int kObjectCamera = 1;
constexpr int kCameraFieldOfView = 9;
enum {
    kPrefPositionStep = 226,
    kPrefRotationStep = 227,
    kPrefScaleStep = 228,
    kPrefPositionAllow = 229,
    kPrefRotationAllow = 230,
    kPrefScaleAllow = 231,
};

int ReadI(const Scene* scene, TkInt t, int field) { return scene->GetI(kTrkTrackerRoot, t, field); }
double ReadD(const Scene* scene, TkInt t, int field) { return scene->GetD(kTrkTrackerRoot, t, field); }

// Whether the channel list field of t has a key exactly at f.
bool HasKeyAt(Scene* scene, TkInt t, int field, int f) {
    // The search halves the range, so it relies on keys sorted by ascending frame; a channel
    // without keys starts with lo == hi and gives false at once.
    KeyAccessor channel(2, scene, kTrkTrackerRoot, t, field);
    int lo = 0, hi = channel.keys ? channel.keyCount : 0;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (channel.keys[mid].frame == f) return true;
        if (channel.keys[mid].frame < f)
            lo = mid + 1;
        else
            hi = mid;
    }
    return false;
}

ZPlanarSearchPrefs ReadSearchPrefs() {
    ZPlanarSearchPrefs prefs;
    prefs.positionStep = TrackerPref(kPrefPositionStep);
    prefs.rotationStep = TrackerPref(kPrefRotationStep);
    prefs.scaleStep = TrackerPref(kPrefScaleStep);
    prefs.positionAllow = TrackerPref(kPrefPositionAllow);
    prefs.rotationAllow = TrackerPref(kPrefRotationAllow);
    prefs.scaleAllow = TrackerPref(kPrefScaleAllow);
    return prefs;
}

// The camera's field of view at f (its last key for frames past the list's end), when it is valid.
bool CameraFieldOfView(const Scene* scene, int camera, int f, double* fov) {
    const int count = scene->GetCount(kTrkObjectRoot, camera, kCameraFieldOfView);
    // An empty list or a negative frame has nothing to fall back on. Otherwise, with 10 entries,
    // frame 7 reads entry 7 and frame 12 reads entry 9.
    if (count <= 0 || f < 0) return false;
    FovKey key;
    if (!ReadElement(scene, kTrkObjectRoot, camera, kCameraFieldOfView, f < count ? f : count - 1, &key,
                     sizeof key))
        return false;
    *fov = key.fov;
    // fov has been written by now even when the entry is marked invalid, so callers must go by the
    // return value.
    return key.valid != 0;
}

bool Finite(const QvPoint& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace

// Each stage returns the window to use from then on, so an earlier pointer must not be kept across
// a call. Null means that the frame could not be borrowed or that sampling or the alpha merge
// failed.
ZPImage* TrackerAccess::SamplePlanarWindow(TkInt t, int f, QvRect& rect) {
    const ShInt shot = GetTrackerShot(t);
    TrackerFrameSource* source = GetFrameSource(shot);
    ImgBuffer* frame = source ? source->BorrowImage(f) : nullptr;
    if (!frame) return nullptr;
    ZPImage* window = ZSampleImage(frame, ReadI(scene, t, kTrkPlanarChannel), rect);
    const int alphaMode = ReadI(scene, t, kTrkAlphaMode);
    if (window && alphaMode != 0) window = ZPlanarAlphaMerge(window, frame, rect, alphaMode);
    // The alpha merge still reads the frame, so the release waits for it; it comes before the null
    // test so that a failed window gives the frame back too.
    frame->Release();
    if (!window) return nullptr;
    window = GetPlanarOccluded(window, t, f, rect);
    // The garbage mask is a separate image owned here: the merge only borrows it, and it is freed
    // on return.
    const std::unique_ptr<ZPImage> garbage(GetPlanarGarbage(shot, f, rect));
    return garbage ? ZMaskMerge(window, garbage.get()) : window;
}

// Collects the search input from the scene, then runs one of three searches chosen by kind and the
// 3D flag. It returns 0 as soon as a needed input is lacking. Only the Tulmo search is given
// outside; the other two leave it as the caller set it.
int TrackerAccess::SearchPlanar(TkInt t, int f, int kind, ZPlanarSearchResult* result, bool* outside) {
    const int flags = ReadI(scene, t, kTrkPlanarFlags);
    const bool is3D = (flags & kFlag3D) != 0;
    const ShInt shot = GetTrackerShot(t);
    const uint64_t dim = GetShotDim(shot);
    // The shot size is packed into 64 bits, width in the low half and height in the high half.
    const int width = static_cast<int>(dim & 0xffffffffu), height = static_cast<int>(dim >> 32);
    const double aspect = scene->GetD(kTrkShotRoot, shot, kShotAspect);
    // The negated comparison also turns away a NaN aspect, and a positive width is needed for the
    // pixel aspect division below.
    if (width <= 0 || height <= 0 || !(aspect > 0)) return 0;

    ZPlanarSearchInput in;
    double refPoint[2] = {0.5, 0.5};
    if (ReadDatum(scene, kTrkTrackerRoot, t, kTrkReferencePoint, refPoint, sizeof refPoint))
        in.refPoint = {refPoint[0], refPoint[1]};
    in.flags = flags;
    in.rotationRange = ReadD(scene, t, kTrkRotationRange);
    in.scaleRange = ReadD(scene, t, kTrkScaleRange);
    in.aspectRange = ReadD(scene, t, kTrkAspectRange);
    in.matchMethod = ReadI(scene, t, kTrkMatchMethod);
    in.refinement = ReadI(scene, t, kTrkRefinement);
    in.prefs = ReadSearchPrefs();

    const int good = LastGood(t, f);
    if (good >= 0) GetPlanarCorners(t, good, in.corners, nullptr, nullptr);
    // The prediction may read other trackers' histories, which other threads write.
    int predicted = 0;
    InCritical(&critical, [&] { predicted = SearchPos(t, f, in.searchPos); });
    if (kind == kTrackerTulmo) {
        // This branch stands before the test on good because the Tulmo search is called even
        // without a good frame; it learns from its second argument whether both the corners and
        // the predicted position are there.
        DRect roi;
        GetShotROI(shot, f, roi);
        return ZRunPlanarTulmo(in, good >= 0 && predicted != 0, roi, width, height, aspect, outside);
    }
    if (good < 0) return 0;
    // Search corners keyed exactly at f take the place of the prediction. Without them a finite
    // predicted position is required, since there would be no place to search around.
    in.hasSearchArea = HasKeyAt(scene, t, kTrkSearchCorners, f);
    if (in.hasSearchArea) {
        for (int i = 0; i < 4; ++i) in.searchArea[i] = GetPlanarSearchCorner(i, t, f);
    } else if (!predicted || !Finite(in.searchPos)) {
        return 0;
    }
    in.searchSize = GetTrackerSearch(t, f);
    if (is3D) {
        in.trackerAspect = GetTrackerAspect(t, f);
        const int camera = scene->GetI(kTrkObjectRoot, ReadI(scene, t, kTrkObject), kObjectCamera);
        in.hasFieldOfView = CameraFieldOfView(scene, camera, f, &in.fieldOfView);
    }

    const int refFrame = GetPlanarRefFrame(t, f);
    // A frame whose outcome lacks the valid-position bit has no corners worth matching against.
    if (refFrame < 0 || !(GetTrackerOutcome(t, refFrame) & kValidPosition)) return 0;
    Vector refCorners[4];
    GetPlanarCorners(t, refFrame, refCorners, nullptr, nullptr);

    ZPlanarImageSetup setup;
    setup.frameWidth = width;
    setup.frameHeight = height;
    setup.aspect = aspect;
    // aspect is that of the whole frame, so this gives the shape of one pixel: 1920 x 1080 at 16:9
    // gives 1, and 720 x 576 at 4:3 gives about 1.067. The product is a double, so no integer
    // division occurs.
    setup.pixelAspect = aspect * height / width;
    setup.perspective = is3D ? 1 : 0;
    // The callbacks hold this and t, so they may be called only while this object lives. The frame
    // is an argument because the reference and the searched frame both need windows.
    setup.sampleWindow = [this, t](int frame, QvRect& rect) { return SamplePlanarWindow(t, frame, rect); };
    setup.planarMask = [this, t](int w, int h, QvRect& rect) { return GetPlanarMask(t, w, h, rect); };
    if (ReadI(scene, t, kTrkAutoMaskMode) != 0)
        setup.autoMask = [this, t](int frame, int w, int h) {
            return ZPlanarAutoMask(*this, t, frame, w, h);
        };
    ZPlanarSearchImages images;
    if (!images.PrepareReference(setup, refFrame, refCorners)) return 0;
    return is3D ? ZRunPlanar3D(in, images, f, result) : ZRunPlanar2D(in, images, f, result);
}

// Settles frame f in one of three ways: an existing key wins, then a search if the tracker is
// enabled, else the frame is recorded as not tracked. A locked tracker returns its stored outcome
// and nothing is written.
int TrackerAccess::RunPlanarTracker(TkInt t, int f, int* keyCounter, BulkTrackCache*, int) {
    if (IsLocked(t)) return GetTrackerOutcome(t, f);
    const int kind = ReadI(scene, t, kTrkKind);
    const int flags = ReadI(scene, t, kTrkPlanarFlags);
    const bool is3D = (flags & kFlag3D) != 0;
    double refPoint[2] = {0.5, 0.5};
    ReadDatum(scene, kTrkTrackerRoot, t, kTrkReferencePoint, refPoint, sizeof refPoint);
    const QvPoint ref{refPoint[0], refPoint[1]};
    int outcome = kNotTracked;

    if (GetTrackerEnable(t, f) && HasKeyAt(scene, t, kTrkKeyCorners, f)) {
        const double aspect = scene->GetD(kTrkShotRoot, GetTrackerShot(t), kShotAspect);
        QvPoint points[4];
        Vector corners[4];
        for (int i = 0; i < 4; ++i) points[i] = GetPlanarKeyCorner(i, t, f);
        ZPlanarPose pose;
        // The pose is attempted only for a 3D tracker of the planar kind, and it is decoded only
        // if it was found. Otherwise the key corners are stored flat, with z = 1.
        const bool homogeneous = is3D && kind == kTrackerPlanar && ZDeterminePose(points, aspect, &pose) != 0;
        if (homogeneous)
            ZDecodePose(&pose, aspect, corners, nullptr);
        else
            for (int i = 0; i < 4; ++i) corners[i] = {points[i].x, points[i].y, 1};
        const QvPoint p = ZPlanarBilinearPoint(corners, ref, homogeneous);
        // History and corners change under one lock, so that a thread holding the same lock cannot
        // see the new position with the old corners.
        InCritical(&critical, [&] {
            SetTrackerHistory(t, f, kKeyed, p, 0.0, 0);
            SetPlanarCorners(t, f, corners);
        });
        outcome = kKeyed;
    } else if (GetTrackerEnable(t, f)) {
        ZPlanarSearchResult r;
        bool outside = false;
        const int found = SearchPlanar(t, f, kind, &r, &outside);
        // A search may report success with NaN or infinite numbers; these must not reach the
        // history, so such a frame is not recorded as tracked.
        if (found && Finite(r.position) && std::isfinite(r.fom)) {
            const int interval = ReadI(scene, t, kTrkKeyInterval);
            const int last = GetPlanarLastKeyFrame(t, f);
            // An interval of 0 turns automatic keys off. With interval 10 and the last key at 20,
            // frame 29 is merely tracked and frame 30 becomes a key; the absolute difference makes
            // this work when tracking backwards too.
            if (interval != 0 && std::abs(f - last) >= interval) {
                InCritical(&critical, [&] {
                    SetTrackerHistory(t, f, kKeyed, r.position, 0.0, 0);
                    SetPlanarCorners(t, f, r.corners);
                    for (int i = 0; i < 4; ++i) {
                        const Vector& c = r.corners[i];
                        // Key corners are plain 2D points, so homogeneous ones are divided by z:
                        // (0.6, 0.3, 1.5) is stored as (0.4, 0.2). A zero z is replaced by 1 to
                        // avoid dividing by it.
                        const double w = is3D && c.z != 0 ? c.z : 1;
                        SetPlanarKeyCorner(i, t, f, {c.x / w, c.y / w});
                    }
                });
                // Only keys made here are counted, not those found at f beforehand; the counter
                // may be null.
                if (keyCounter) ++*keyCounter;
                outcome = kKeyed;
            } else {
                InCritical(&critical, [&] {
                    SetTrackerHistory(t, f, kTracked, r.position, r.fom, 0);
                    SetPlanarCorners(t, f, r.corners);
                });
                outcome = kTracked;
            }
        } else if (outside) {
            InCritical(&critical, [&] {
                // Disabling the tracker at f means that a later run of this frame skips both the
                // key and the search.
                SetTrackerEnable(t, f, 0);
                SetTrackerHistory(t, f, kNotTracked, {0, 0}, 0.0, 0);
            });
        }
    }
    // This also covers a disabled tracker, whose earlier history at f is overwritten. The stored
    // corners are not touched.
    if (outcome == kNotTracked)
        InCritical(&critical, [&] { SetTrackerHistory(t, f, kNotTracked, {0, 0}, 0.0, 0); });
    // This comes last so that the outcome of f is already in the history when it runs.
    if (ReadI(scene, t, kTrkZeroWeighted) != 0) ResolveZeroWeighted(GetApplication(), t);
    return outcome;
}
