// Reads of a shot's preprocessor filters, levels, region of interest and curves at a frame.

#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/KeyAccessor.h"
#include "Mave/Main/facets/ShotAccess.h"
#include "Mave/Main/scene/Scene.h"

namespace {

constexpr int kBlur = 28;
constexpr int kHiPass = 65;
constexpr int kLumaBlur = 113;
constexpr int kChromaBlur = 114;
constexpr int kDenoise = 117;

// 1 when the channel has a key exactly at the frame.
int HasKeyAt(const KeyAccessor& channel, int frame) {
    // A binary search for the first key not before the frame, which needs the keys in ascending
    // frame order. With keys at 0, 10 and 20, frame 10 ends at low = 1 and matches; frame 25 ends
    // at low = 3, the key count, and the bounds test below keeps that from being read.
    int low = 0, high = channel.keyCount;
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (channel.keys[middle].frame < frame)
            low = middle + 1;
        else
            high = middle;
    }
    return low < channel.keyCount && channel.keys[low].frame == frame ? 1 : 0;
}

}  // namespace

double ShotAccess::GetShotPreBlur(ShInt s, int f) { return ChannelAt(s, kBlur, f); }
double ShotAccess::GetShotPreHiPass(ShInt s, int f) { return ChannelAt(s, kHiPass, f); }
double ShotAccess::GetShotPreLumaBlur(ShInt s, int f) { return ChannelAt(s, kLumaBlur, f); }
double ShotAccess::GetShotPreChromaBlur(ShInt s, int f) { return ChannelAt(s, kChromaBlur, f); }
double ShotAccess::GetShotPreDenoise(ShInt s, int f) { return ChannelAt(s, kDenoise, f); }

// Evaluates the three levels together, since they share one key as x, y and z. The result is 1
// only when a key lies exactly on the frame; interpolated and default values both give 0.
int ShotAccess::GetShotPreLevel(ShInt shot, int frame, double& black, double& mid, double& white) {
    KeyAccessor levels(3, GetScene(), 1, shot, shotf::kLevels);
    if (levels.keyCount == 0) {
        black = 0;
        mid = 0.5;
        white = 1;
        return 0;
    }
    const Vector v = levels.GetVec(frame);
    black = v.x;
    mid = v.y;
    white = v.z;
    return HasKeyAt(levels, frame);
}

int ShotAccess::GetShotPreROI(ShInt shot, int frame, DRect& region) {
    KeyAccessor first(2, GetScene(), 1, shot, shotf::kRoiFirst);
    // The first corner's list decides for both corners, and the key test at the end also looks at
    // that list alone, so the two corners have to be keyed together, as ResetImgPrep does.
    if (first.keyCount == 0) {
        region = {0, 0, 1, 1};
        return 0;
    }
    KeyAccessor last(2, GetScene(), 1, shot, shotf::kRoiLast);
    const QvPoint a = first.GetPt(frame), b = last.GetPt(frame);
    region = {a.x, a.y, b.x, b.y};
    return HasKeyAt(first, frame);
}

DRect ShotAccess::GetShotPreKurveRange(ShInt shot) {
    const Scene* scene = GetScene();
    const int range = shotf::kCurveRange;
    return {scene->GetD(1, shot, range, 0), scene->GetD(1, shot, range, 1), scene->GetD(1, shot, range, 2),
            scene->GetD(1, shot, range, 3)};
}

void ShotAccess::GetShotPreKurveCPs(ShInt shot, int curve, int frame, Tab<QvPoint>& points) {
    Scene* scene = GetScene();
    const int table = shotf::kCurvePoints + curve;
    const int count = scene->GetCount(1, shot, table);
    points.Clear();
    points.Reserve(count);
    for (int j = 0; j < count; ++j) {
        // Each control point has its own keys, so the points are evaluated one at a time and can
        // move independently between frames.
        KeyAccessor5 point(2, scene, 1, shot, table, j);
        points.Append(point.GetPt(frame));
    }
}

// Splits the points into coordinate lists in which a corner point appears twice. Points at x = 0,
// 0.5 and 1 with the middle one flagged give xs of 0, 0.5, 0.5 and 1.
void ShotAccess::ShotAdjustForKurveCornerType(ShInt shot, int curve, const Tab<QvPoint>& points,
                                              Tab<double>& xs, Tab<double>& ys) {
    const Scene* scene = GetScene();
    const int m = points.count;
    xs.Clear();
    ys.Clear();
    if (m == 0) return;
    // With two or more points the two ends count once and the m - 2 inner points at most twice, so
    // 2m - 2 entries are enough: 6 for four points.
    xs.Reserve(2 * m - 2);
    ys.Reserve(2 * m - 2);
    for (int j = 0; j < m; ++j) {
        // The end points are not doubled, whatever their flags say; a flag that cannot be read
        // counts as no corner.
        const bool inner = m >= 3 && j > 0 && j < m - 1;
        unsigned char flag = 0;
        const bool corner =
            inner && ReadElement(scene, 1, shot, shotf::kCurveCorners + curve, j, &flag, 1) && flag == 1;
        for (int copies = corner ? 2 : 1; copies > 0; --copies) {
            xs.Append(points[j].x);
            ys.Append(points[j].y);
        }
    }
}
