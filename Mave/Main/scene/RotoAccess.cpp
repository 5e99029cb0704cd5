/*
 * Creates roto splines in the scene tree, edits them, and turns their stored control points into
 * image positions. Creation lays down the record and the tracks, keys the start points at frame 0,
 * then runs them through the corner and interpolation steps that later edits can call too. Reading
 * goes the other way: a track element is fetched, then placed by the centre and handle of the same
 * frame. The state lives in the tree, where a flag in the scene's own record marks that splines
 * have changed.
 */
#include "Mave/Main/scene/RotoAccess.h"

#include <climits>
#include <vector>

#include "Mave/Base/FrameNumber.h"
#include "Mave/Main/facets/BinAccessor.h"
#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/scene/RUID.h"
#include "Mave/Main/scene/Scene.h"

namespace {

constexpr int kSplines = 8;
constexpr int kTracks = 9;
constexpr int kSceneSelectedSpline = 10;
constexpr int kSceneSplinesChanged = 39;
constexpr int kShotSplines = 9;
constexpr int kFieldUnused4 = 4;
constexpr int kFieldUnused6 = 6;
constexpr int kFieldUnused9 = 9;
constexpr int kFieldUnused10 = 10;
constexpr int kUnused9Value = 8487555;
constexpr uint32_t kOnAtFrame0 = 0x80000000u;
constexpr int kMaxNameLength = 15;

int SplineCount(const Scene* scene) {
    return scene->GetSafeType(kSplines) == 1 ? scene->GetCount(kSplines) : 0;
}

bool NameInUse(const Scene* scene, const RString& name) {
    const int n = SplineCount(scene);
    RString other;
    for (int s = 0; s < n; ++s) {
        scene->GetRS(other, kSplines, s, splinef::kName);
        if (other.Cmp(name) == 0) return true;
    }
    return false;
}

void SetKey(Scene* scene, SplineID s, int point, int frame, QvPoint p) {
    const RotoKey key = {1, static_cast<float>(p.x), static_cast<float>(p.y)};
    scene->Set(DT_ROTO_KEY, &key, sizeof key, kTracks, s, point, frame);
}

// Frame 0 of each control point of a new spline: centre, handle offset, then the outline in the
// handle's frame.
std::vector<QvPoint> StartPoints(scene::SplineKind kind, double aspect, QvPoint a, QvPoint b) {
    const QvPoint c = {(a.x + b.x) / 2, (a.y + b.y) / 2};
    switch (kind) {
        case scene::EmptySpline:
            return {{0, 0}, {0.5 * aspect, 0}};
        case scene::FullSpline:
            return {{0, 0}, {1, 0}, {aspect, -1}, {aspect, 1}, {-aspect, 1}, {-aspect, -1}};
        case scene::BoxSpline: {
            // Half width and half height, whichever way round the corners come. The outline is
            // measured in units of the handle length w, so the height becomes r: with w = 0.5 and
            // h = 0.25, r is 0.5 and the corner (1, r) lands at c + (0.5, 0.25).
            const double w = (a.x > b.x ? a.x : b.x) - c.x, h = (a.y > b.y ? a.y : b.y) - c.y;
            const double r = w != 0 ? h / w : h;
            return {c, {w, 0}, {-1, -r}, {1, -r}, {1, r}, {-1, r}};
        }
        case scene::CircleSpline:
            // The handle reaches 0.8 of the way to a, and 0.8 * 1.25 = 1 puts the four outline
            // points at the full radius.
            return {c, {0.8 * (a.x - c.x), 0.8 * (a.y - c.y)}, {1.25, 0}, {0, 1.25}, {-1.25, 0}, {0, -1.25}};
        case scene::AlphaSpline:
            break;
    }
    return {};
}

}  // namespace

bool RotoAccess::GetSplineEnable(SplineID s, int frame) const {
    const Scene* scene = GetScene();
    if (scene->GetSafeType(kSplines) != 1) return false;
    const int count = scene->GetCount(kSplines, s, splinef::kEnable);
    const auto* keys = static_cast<const uint32_t*>(
        scene->GetQuickListPtr(DT_ENAKEY, kEnaKeyBytes, kSplines, s, splinef::kEnable, 0));
    if (!keys || count <= 0) return false;
    return BinStateAt(keys, count, frame, 0) != 0;
}

// Tries the numbers in turn against a scan of the names, so a gap is reused: with Spline1 and
// Spline3 present, the answer for "Spline" with force is Spline2. With force set the bare base is
// skipped even when it is free.
RString RotoAccess::GetUniqueSplineName(const RString& base, bool force) const {
    const Scene* scene = GetScene();
    if (!force && !NameInUse(scene, base)) return base;
    for (int i = 1; i < INT_MAX; ++i) {
        RString name = base;
        name += i;
        if (!NameInUse(scene, name)) return name;
    }
    return RString();
}

SplineID RotoAccess::NewSpline(ShInt shot, scene::SplineKind kind, QvPoint a, QvPoint b,
                               const RString& alphaPath) {
    Scene* scene = GetScene();
    if (shot >= 0 && !HasEntity(scene, 1, shot)) return -1;
    const SplineID s = SplineCount(scene);
    const float aspect = shot >= 0 ? static_cast<float>(scene->GetD(1, shot, 1)) : 1.0f;
    const std::vector<QvPoint> start = StartPoints(kind, aspect, a, b);
    const int n = static_cast<int>(start.size());

    scene->Sprout(kSplines, s);
    SetRUIDValue(scene, NewRUID(), kSplines, s, splinef::kIdentity);
    const int noCorner = -1, zero = 0;
    MakeList(scene, DT_INT, &noCorner, sizeof noCorner, kSplines, s, splinef::kCorners);
    MakeList(scene, DT_INT, &zero, sizeof zero, kSplines, s, kFieldUnused10);
    scene->Sprout(kTracks, s);
    SetInt(scene, -1, kSplines, s, splinef::kObject);
    SetInt(scene, shot, kSplines, s, splinef::kShot);
    SetInt(scene, 1, kSplines, s, kFieldUnused4);
    SetInt(scene, 0, kSplines, s, splinef::kInvert);
    SetInt(scene, 0, kSplines, s, splinef::kNotGarbage);
    SetInt(scene, 0, kSplines, s, splinef::kLockCorners);
    SetInt(scene, kUnused9Value, kSplines, s, kFieldUnused9);
    // Fills slots 13 to 17. It judges by the record's slot count, so nothing above slot 12 may be
    // written before it, or the gap would pass for present.
    AddMissingSplineRotoData(s);
    // The record already exists but has no name yet, so it cannot clash with itself.
    SetText(scene, GetUniqueSplineName("Spline", true).Text(), kSplines, s, splinef::kName);

    const uint32_t allBits = 0xFFFFFFFFu;
    MakeList(scene, DT_ENAKEY, &allBits, sizeof allBits, kSplines, s, splinef::kEnable);
    scene->Set(DT_ENAKEY, &kOnAtFrame0, sizeof kOnAtFrame0, kSplines, s, splinef::kEnable, 0);
    scene->Sprout(kSplines, s, kFieldUnused6);

    const RotoKey empty = {0, 0, 0};
    // The track lists must exist before SetKey runs, since Set can write a list element but does
    // not create the list.
    for (int p = 0; p < n; ++p) {
        MakeList(scene, DT_ROTO_KEY, &empty, sizeof empty, kTracks, s, p);
        scene->Set(DT_INT, &zero, sizeof zero, kSplines, s, splinef::kCorners, p);
        scene->Set(DT_INT, &zero, sizeof zero, kSplines, s, kFieldUnused10, p);
    }
    for (int p = 0; p < n; ++p) SetKey(scene, s, p, 0, start[p]);
    if (kind == scene::AlphaSpline) InitAlphaLayer(s, alphaPath);

    // An alpha layer has no start points, yet gets flags for points 0 and 1. Box and full outlines
    // get corners at points 2 and up; the circle stays smooth.
    const int flagged = n > 2 ? n : 2;
    for (int p = 0; p < flagged; ++p) SetSplinePtCorner(s, p, p >= 2 && kind != scene::CircleSpline);
    if (kind != scene::AlphaSpline)
        for (int p = 0; p < n; ++p) RecalcRotoSpline(s, p);
    if (shot >= 0) {
        // The count of the shot's list is the index just past its end, so this appends.
        const int listed = scene->GetCount(1, shot, kShotSplines);
        scene->Set(DT_INT, &s, sizeof s, 1, shot, kShotSplines, listed);
    }
    return s;
}

void RotoAccess::InitAlphaLayer(SplineID s, const RString& path) {
    Scene* scene = GetScene();
    SetInt(scene, 2, kSplines, s, splinef::kLayerType);
    SetText(scene, path.Text(), kSplines, s, splinef::kAlphaPath);
    RString fileName;
    path.SplitPath(nullptr, nullptr, &fileName, nullptr);
    RString name = string::SplitFrameFilename(fileName).first;
    // The cut comes before the search for a free name, so an added number can take the result past
    // 15 characters.
    if (name.Length() > kMaxNameLength) name.Resize(kMaxNameLength);
    if (name.Length() == 0) name = "Alpha";
    SetText(scene, GetUniqueSplineName(name, false).Text(), kSplines, s, splinef::kName);
}

int RotoAccess::AddMissingSplineRotoData(SplineID s) {
    Scene* scene = GetScene();
    if (!HasEntity(scene, kSplines, s)) return 0;
    int added = 0;
    // The count is read again on each pass because a write raises it. A record with 15 slots gets
    // 15, 16 and 17, and the result is 3; an empty slot below the count is left alone.
    for (int f = splinef::kLayerType; f <= 17; ++f) {
        if (scene->GetCount(kSplines, s) > f) continue;
        if (f == splinef::kAlphaPath || f == 17)
            SetText(scene, "", kSplines, s, f);
        else
            SetInt(scene, f == 16 ? 255 : 0, kSplines, s, f);
        ++added;
    }
    return added;
}

void RotoAccess::SetSplinePtCorner(SplineID s, int point, int corner) {
    Scene* scene = GetScene();
    // A negative point would end the path at the corner list and replace it.
    if (!HasEntity(scene, kSplines, s) || point < 0 || scene->GetI(kSplines, s, splinef::kLockCorners) != 0)
        return;
    MarkSplinesChanged();
    scene->Set(DT_INT, &corner, sizeof corner, kSplines, s, splinef::kCorners, point);
}

void RotoAccess::RecalcRotoSpline(SplineID s, int point) {
    Scene* scene = GetScene();
    // Type 2 means a list. A missing point gives 0, and an index of -1 ends the walk at a table,
    // type 1, so both stop here before the flag is raised.
    if (scene->GetSafeType(kTracks, s, point) != 2) return;
    MarkSplinesChanged();
    const int n = scene->GetCount(kTracks, s, point);
    std::vector<RotoKey> track(n);
    std::vector<int> keyFrames;
    for (int m = 0; m < n; ++m) {
        ReadElement(scene, kTracks, s, point, m, &track[m], sizeof track[m]);
        if (track[m].is_key) keyFrames.push_back(m);
    }
    const int keys = static_cast<int>(keyFrames.size());
    for (int m = 0; m < n; ++m) {
        if (track[m].is_key) continue;
        RotoKey filled = {0, 0, 0};
        if (keys > 0 && m < keyFrames[0]) {
            filled = track[keyFrames[0]];
        } else if (keys > 0 && m > keyFrames[keys - 1]) {
            filled = track[keyFrames[keys - 1]];
        } else if (keys > 0) {
            int lo = 0, hi = keys - 1;  // keyFrames[lo] < m < keyFrames[hi]
            while (hi - lo > 1) {
                const int mid = (lo + hi) / 2;
                (keyFrames[mid] > m ? hi : lo) = mid;
            }
            const RotoKey& k0 = track[keyFrames[lo]];
            const RotoKey& k1 = track[keyFrames[hi]];
            // With keys at frames 2 and 6 holding x = 0 and x = 8, frame 3 has t = 0.25 and gets x
            // = 2.
            const double t = static_cast<double>(m - keyFrames[lo]) / (keyFrames[hi] - keyFrames[lo]);
            filled.x = static_cast<float>(k0.x + t * (k1.x - k0.x));
            filled.y = static_cast<float>(k0.y + t * (k1.y - k0.y));
        }
        // A value copied from an end key still carries its key mark; left set, the filled frame
        // would count as a key in the next run.
        filled.is_key = 0;
        scene->Set(DT_ROTO_KEY, &filled, sizeof filled, kTracks, s, point, m);
    }
}

RotoKey RotoAccess::ReadTrack(SplineID s, int point, int frame) const {
    RotoKey key = {0, 0, 0};
    const Scene* scene = GetScene();
    const int n = scene->GetCount(kTracks, s, point);
    if (n <= 0) return key;
    const int m = frame < 0 ? 0 : (frame < n ? frame : n - 1);
    ReadElement(scene, kTracks, s, point, m, &key, sizeof key);
    return key;
}

QvPoint RotoAccess::GetSplinePtPos(SplineID s, int point, int frame, int raw) const {
    const RotoKey key = ReadTrack(s, point, frame);
    const QvPoint stored = {key.x, key.y};
    if (raw || point == 0) return stored;
    const RotoKey centre = ReadTrack(s, 0, frame);
    const QvPoint c = {centre.x, centre.y};
    if (point == 1) return {stored.x + c.x, stored.y + c.y};
    const QvPoint h = GetSplinePtPos(s, 1, frame, 0);
    const QvPoint d = {h.x - c.x, h.y - c.y};
    // Multiplies the stored pair by d as complex numbers, so moving the centre carries the outline
    // along, and turning or stretching the handle turns or scales it. With c = (0.5, 0), d = (2,
    // 0) and stored (1, -1) the result is (2.5, -2).
    return {c.x + stored.x * d.x - stored.y * d.y, c.y + stored.x * d.y + stored.y * d.x};
}

// Centre and handle are counted too, so the outline has two fewer.
int RotoAccess::GetSplinePtCount(SplineID s) const { return GetScene()->GetCount(kTracks, s); }

bool RotoAccess::IsAlphaLayer(SplineID s) const {
    const int type = GetScene()->GetI(kSplines, s, splinef::kLayerType);
    return type == 1 || type == 2;
}

SplineID RotoAccess::SelectedSpline() const {
    const Scene* scene = GetScene();
    // An absent field reads as 0, which selects the first spline if there is one.
    const int selected = scene->GetI(0, kSceneSelectedSpline);
    return selected < SplineCount(scene) ? selected : -1;
}

void RotoAccess::SetSplineObj(SplineID s, Pint obj) {
    Scene* scene = GetScene();
    if (!HasEntity(scene, kSplines, s) || (obj != -1 && !HasEntity(scene, 3, obj))) return;
    SetInt(scene, obj, kSplines, s, splinef::kObject);
    MarkSplinesChanged();
}

void RotoAccess::MarkSplinesChanged() {
    Scene* scene = GetScene();
    // Writing a field replaces its slot and makes an undo record, so the test keeps a run over
    // many points from adding one for each. The -1 ends the path at field 39.
    if (scene->GetI(0, kSceneSplinesChanged) != 1) SetInt(scene, 1, 0, kSceneSplinesChanged, -1);
}
