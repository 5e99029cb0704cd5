#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Mave/Main/planar/ZPlanarPose.h"
#include "tests/Mave/Main/planar/PlanarRunScene.h"

// Planar tracker runs over harder footage: the whole motion range, a change of gain, an occluder.

namespace {

constexpr double kAspect = double{kRunW} / kRunH;
// The sanitizers' builds run the planar searches many times slower: they follow fewer frames.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kMotionFrames = 5, kLightFrames = 4, kOccluderFrames = 6;
#else
constexpr int kMotionFrames = 20, kLightFrames = 8, kOccluderFrames = 16;
#endif

// The plane's motion at frame f of n: scale 0.8 growing to 1.2 at the last frame, turning 1 degree a
// frame, moving 4 px a frame in a direction that turns 0.3 radians a frame.
struct Motion {
    double scale, rotation;
    QvPoint shift;  // normalised
};

Motion MotionAt(int f, int n) {
    Motion m{0.8 * std::pow(1.5, f / (n - 1.0)), f * kRunDeg, {0, 0}};
    for (int k = 0; k < f; ++k) {
        m.shift.x += 4 * std::cos(0.3 * k) * 2 / kRunW;
        m.shift.y += 4 * std::sin(0.3 * k) * 2 / kRunH;
    }
    return m;
}

// The plane tilted 20 degrees, seen through the camera.
ZPlanarPose TiltedPose() {
    return {{-0.05, 0.02, 20 * kRunDeg, -6 * kRunDeg, 5 * kRunDeg, 0.5, 1.3, std::tan(kRunFov / 2)}};
}

// 2D footage: the tilted plane's picture moved in the image by frame f's motion (a similarity about its
// centre), so that the frames differ by what the 2D search models.
void Moving2D(int f, int n, Vector c[4]) {
    const ZPlanarPose pose = TiltedPose();
    ZDecodePose(&pose, kAspect, c, nullptr);
    const Motion m = MotionAt(f, n);
    const QvPoint centre{pose.p[0], pose.p[1] * kAspect};
    const double sc = m.scale * std::cos(m.rotation), ss = m.scale * std::sin(m.rotation);
    for (int i = 0; i < 4; ++i) {
        const double w = c[i].z, ox = c[i].x - centre.x * w, oy = c[i].y - centre.y * w;
        c[i] = {(centre.x + m.shift.x) * w + sc * ox - ss * oy / kAspect,
                (centre.y + m.shift.y) * w + ss * kAspect * ox + sc * oy, w};
    }
}

// 3D footage: the plane tilting from 0 to 20 degrees while it turns, grows and moves.
void Moving3D(int f, int n, Vector c[4]) {
    const Motion m = MotionAt(f, n);
    ZPlanarPose pose = TiltedPose();
    pose.p[0] += m.shift.x;
    pose.p[1] += m.shift.y / kAspect;
    pose.p[2] = 20 * kRunDeg * f / (n - 1);
    pose.p[4] += m.rotation;
    pose.p[5] *= m.scale;
    ZDecodePose(&pose, kAspect, c, nullptr);
}

double Percentile95(std::vector<double> errors) {
    if (errors.empty()) return 1e9;
    std::sort(errors.begin(), errors.end());
    return errors[static_cast<size_t>(0.95 * (errors.size() - 1))];
}

// Checks a run's accuracy and that at most 2 % of its frames were lost.
void ExpectTracked(RunScene& scene, double meanLimit, double p95Limit) {
    scene.Run();
    double mean, worst;
    scene.Errors(&mean, &worst);
    EXPECT_LT(mean, meanLimit);
    EXPECT_LT(Percentile95(scene.CornerErrors()), p95Limit) << "worst " << worst;
    EXPECT_LE(scene.Lost(), 0.02 * (scene.frames - 1));
}

}  // namespace

TEST(TrackerPlanarFootage, FollowsTheWholeMotionRange) {
    const RunRanges ranges{3 * kRunDeg, 0.03};
    for (bool is3D : {false, true}) {
        SCOPED_TRACE(is3D ? "3D" : "2D");
        const auto corners = [is3D](int f, Vector c[4]) {
            is3D ? Moving3D(f, kMotionFrames, c) : Moving2D(f, kMotionFrames, c);
        };
        RunScene scene(is3D, kMotionFrames, {corners, {}}, ranges);
        ExpectTracked(scene, 0.1, 0.3);
    }
}

// Gain rising by 25 % over the shot, compensated by the search's lighting compensation.
TEST(TrackerPlanarFootage, FollowsThroughAGainChangeWithLightingCompensation) {
    const auto gain = [](int f, SceneFrame& frame) {
        const float g = static_cast<float>(0.8 + 0.2 * f / (kLightFrames - 1));
        for (float& v : frame.pixels) v *= g;
    };
    RunScene scene(false, kLightFrames,
                   {[](int f, Vector c[4]) { MovingQuadCorners(f, kRunW, kRunH, c); }, gain});
    scene.app.SetInt(scene.t, kTrkMatchMethod, 1);
    ExpectTracked(scene, 0.1, 0.3);
}

// A flat bright bar 60 px wide, clear of the plane at the key frame, slides over it from the left until
// it hides about half of it. Without the automatic mask the track is lost by several pixels.
TEST(TrackerPlanarFootage, FollowsPastAnOccluderWithTheAutomaticMask) {
    const auto occluder = [](int f, SceneFrame& frame) {
        const int left = 16 + 6 * f;
        for (int y = 60; y < 180; ++y)
            for (int x = left; x < left + 60; ++x) frame.pixels[static_cast<size_t>(y) * kRunW + x] = 230;
    };
    RunScene scene(false, kOccluderFrames,
                   {[](int f, Vector c[4]) { MovingQuadCorners(f, kRunW, kRunH, c); }, occluder});
    scene.app.SetInt(scene.t, kTrkAutoMaskMode, 1);
    ExpectTracked(scene, 0.3, 0.6);
}
