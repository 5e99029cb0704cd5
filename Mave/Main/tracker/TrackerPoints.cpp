// A tracker's box, search area and weight channels, and its solved point in the world, in the image
// and on the stereo partner.

#include <vector>

#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/KeyAccessor.h"
#include "Mave/Main/facets/ObjectAccess.h"
#include "Mave/Main/facets/ObjectKeys.h"
#include "Mave/Main/scene/Scene.h"
#include "Mave/Main/tracker/Map3DUV.h"
#include "Mave/Main/tracker/TrackerAccess.h"

namespace {

constexpr int kShotAspect = 1;
constexpr int kShotFirst = 2;
constexpr int kShotLast = 3;
constexpr int kSolvedPerFrame = 2;

const Transform kIdentity = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}};

}  // namespace

QvPoint TrackerAccess::GetTrackerSizeUV(TkInt t, int f) const {
    return KeyAccessor(2, scene, kTrkTrackerRoot, t, kTrkSizeChannel).GetPt(f);
}

QvPoint TrackerAccess::GetTrackerSearch(TkInt t, int f) const {
    return KeyAccessor(2, scene, kTrkTrackerRoot, t, kTrkSearchChannel).GetPt(f);
}

// Width over height of the tracker box, scaled from normalised units by the shot's aspect: half
// extents 0.05 and 0.1 at aspect 1.8 give 0.9. The floor of 1e-6 also replaces negative and
// undefined ratios, so the result is positive.
double TrackerAccess::GetTrackerAspect(TkInt t, int f) const {
    const QvPoint size = GetTrackerSizeUV(t, f);
    const double aspect = size.x * scene->GetD(kTrkShotRoot, GetTrackerShot(t), kShotAspect) / size.y;
    return aspect > 1e-6 ? aspect : 1e-6;
}

double TrackerAccess::GetTrackerWeight(TkInt t, int f) const {
    return KeyAccessor(1, scene, kTrkTrackerRoot, t, kTrkWeightChannel).GetDbl(f);
}

// Multiplies the weight keys inside the shot's frame range by factor and leaves keys outside it
// alone. No key is added, so a channel without keys in the range is unchanged.
void TrackerAccess::ChopTrackerWeight(TkInt t, double factor) {
    const ShInt shot = GetTrackerShot(t);
    const int first = scene->GetI(kTrkShotRoot, shot, kShotFirst);
    const int last = scene->GetI(kTrkShotRoot, shot, kShotLast);
    if (last < first) return;
    KeyAccessor weights(1, scene, kTrkTrackerRoot, t, kTrkWeightChannel);
    // The keys are copied first, so that the loop does not walk the accessor's list while
    // SetKeyDbl writes to it.
    std::vector<GenKey> chosen;
    for (int k = 0; k < weights.keyCount; ++k)
        if (weights.keys[k].frame >= first && weights.keys[k].frame <= last)
            chosen.push_back(weights.keys[k]);
    for (const GenKey& key : chosen) weights.SetKeyDbl(key.frame, key.v[0] * factor);
}

int TrackerAccess::GetTrackerHandAnim(TkInt t, int f) const { return BinState(t, kTrkHandBins, f); }

// Returns 1 when p holds the point's world position at f. An unsolved tracker returns 0 and leaves
// p untouched.
int TrackerAccess::GetPointWorldPos(TkInt t, int f, Vector& p) {
    const int state = scene->GetI(kTrkTrackerRoot, t, kTrkSolvedState);
    if (state == 0) return 0;
    // A per-frame solution is used as stored, with no object motion applied. p is overwritten even
    // when the frame has no solution, so callers must test the result; an interpolated point
    // counts as solved.
    if (state == kSolvedPerFrame) {
        TrackerPathPoint point;
        ReadElement(scene, kTrkTrackerRoot, t, kTrkIndividualPath, f, &point, sizeof point);
        p = {point.x, point.y, point.z};
        return point.state != 0 ? 1 : 0;
    }
    ReadDatum(scene, kTrkTrackerRoot, t, kTrkSolvedPosition, &p, sizeof p);
    const Pint o = scene->GetI(kTrkTrackerRoot, t, kTrkObject);
    ObjectAccess& objects = GetObjectAccess();
    // A far point is stored relative to the position of its object's key at f. Only that position
    // is added, with no rotation, so the point keeps its offset from the object as it travels.
    if (scene->GetI(kTrkTrackerRoot, t, kTrkFar) != 0) {
        HexKey key;
        objects.GetObjHex(o, f, key, 2);
        p = {p.x + key.x, p.y + key.y, p.z + key.z};
    } else if (scene->GetI(kTrkObjectRoot, o, objf::kCamera) != o) {
        // Here the object is not its own camera, so the point is stored in the object's
        // coordinates and follows its pose. MapNoTrans leaves out the translation, which is added
        // afterwards. For a camera the stored position is returned as it is.
        Transform pose;
        objects.GetObjTrans(o, f, pose, nullptr);
        const Vector moved = MapNoTrans(p, pose);
        p = {moved.x + pose.t[0], moved.y + pose.t[1], moved.z + pose.t[2]};
    }
    return 1;
}

// Projects the solved point into the image at f. Returns 0 without setting uv when the point has
// no world position; otherwise the result is that of the projection.
int TrackerAccess::GetPointPredUV(TkInt t, int f, QvPoint& uv) {
    Map3DUV map(this);
    map.SetOverall(kIdentity, f, scene->GetI(kTrkTrackerRoot, t, kTrkObject));
    Vector p;
    if (!GetPointWorldPos(t, f, p)) return 0;
    return map.ToUV(p, &uv);
}

// Finds the tracker of the same feature on the stereo partner object. The link may be stored on
// either side, so t's own link is tried first and then the partner's trackers are scanned for one
// linking back to t. Returns -1 without a partner object or a match.
TkInt TrackerAccess::OppiTracker(TkInt t) {
    const Pint q = GetObjectAccess().OtherStereo(scene->GetI(kTrkTrackerRoot, t, kTrkObject));
    if (q < 0) return -1;
    const TkInt link = scene->GetI(kTrkTrackerRoot, t, kTrkLinked);
    // A link between the eyes pairs two trackers whatever their axis locks, as the solve pairs them.
    if (link >= 0 && scene->GetI(kTrkTrackerRoot, link, kTrkObject) == q) return link;
    const int count = scene->GetCount(kTrkObjectRoot, q, kObjectTrackerList);
    for (int i = 0; i < count; ++i) {
        const TkInt u = scene->GetI(kTrkObjectRoot, q, kObjectTrackerList, i);
        if (scene->GetI(kTrkTrackerRoot, u, kTrkLinked) == t) return u;
    }
    return -1;
}
