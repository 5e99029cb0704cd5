// The planar tracker's run against OpenCV's cv::findTransformECC (MOTION_HOMOGRAPHY, its default
// criteria and 5-tap Gaussian) on the same 1920 x 1080 synthetic shot: a textured rectangle of about
// 670 x 320 pixels on another texture, turned, grown and moved a little each frame (box-filtered). Ours is
// a 2-D planar tracker keyed at frame 0, each frame searched from the key through qvs-track's frame run
// (TrackFrame), on the luma channel (the shot is grey, and OpenCV is given the one grey plane); its frames
// are decoded once and kept, as a shot cache keeps them, and OpenCV's are images in memory. It runs
// twice: refining at full size, and at the coarse size (the tracker's default refinement). OpenCV aligns
// the key frame's rectangle to each frame, started from the previous frame's homography, on a cut of the
// frame around that start with a 16-pixel margin. Figures are tracker-frames per second over the shot,
// on one thread and on all (our worker pool; OpenCV's own threads); the ratio is ours over OpenCV's, the
// median of alternating rounds. The last frame's worst corner error of each is printed beside them.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <opencv2/core.hpp>
#include <opencv2/video/tracking.hpp>
#include <vector>

#include "BenchCore.h"
#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/facets/KeyAccessor.h"
#include "Mave/Main/image/ImgBuffer.h"
#include "Mave/Main/tracker/TrackFrame.h"
#include "tests/Mave/Main/planar/PlanarScene.h"
#include "tests/Mave/Main/planar/PlanarTrackerScene.h"

namespace {

constexpr int kW = 1920, kH = 1080;
constexpr double kDeg = 3.14159265358979323846 / 180;
constexpr int kFrames = 8;
constexpr int kMargin = 16;
constexpr int kRounds = 3;
constexpr int kLumaChannel = 4;
constexpr int kFullRefinement = 1, kCoarseRefinement = 0;

// The true corners of frame f (normalised, w = 1): turned 0.4 degrees, grown 0.5 % and moved (2.5, -1.5)
// pixels a frame.
void TrueCorners(int f, Vector c[4]) { MovingQuadCorners(f, kW, kH, c); }

cv::Point2d PixelCorner(Vector const& c) {
    const double w = c.z != 0 ? c.z : 1;
    return {PixelX(c.x / w, kW), PixelY(c.y / w, kH)};
}

// The largest distance in pixels between corners and frame f's true corners.
double WorstCornerError(Vector const got[4], int f) {
    Vector truth[4];
    TrueCorners(f, truth);
    double worst = 0;
    for (int i = 0; i < 4; ++i) {
        const cv::Point2d d = PixelCorner(got[i]) - PixelCorner(truth[i]);
        worst = std::max(worst, std::hypot(d.x, d.y));
    }
    return worst;
}

cv::Matx33d Shift(double x, double y) { return {1, 0, x, 0, 1, y, 0, 0, 1}; }

// OpenCV's tracking of the key frame's rectangle: homographies from frame-0 pixels to frame-f pixels.
class EccTracker {
  public:
    explicit EccTracker(std::vector<SceneFrame> const& frames) {
        for (SceneFrame const& frame : frames)
            images.emplace_back(kH, kW, CV_32FC1, const_cast<float*>(frame.pixels.data()));
        Vector c[4];
        TrueCorners(0, c);
        const cv::Point2d a = PixelCorner(c[0]), b = PixelCorner(c[3]);
        region = cv::Rect(cv::Point(int(std::ceil(a.x)), int(std::ceil(a.y))),
                          cv::Point(int(std::floor(b.x)), int(std::floor(b.y))));
        pattern = images[0](region).clone();
    }

    // Frames 1 on, each from the previous frame's homography.
    void Run() {
        homography = cv::Matx33d::eye();
        for (size_t f = 1; f < images.size(); ++f) Step(static_cast<int>(f));
    }

    // The found corners of the last frame, normalised.
    void LastCorners(Vector c[4]) const {
        Vector key[4];
        TrueCorners(0, key);
        for (int i = 0; i < 4; ++i) {
            const cv::Point2d k = PixelCorner(key[i]);
            const cv::Vec3d p = homography * cv::Vec3d(k.x, k.y, 1);
            c[i] = {2 * (p[0] / p[2] + 0.5) / kW - 1, 2 * (p[1] / p[2] + 0.5) / kH - 1, 1};
        }
    }

  private:
    void Step(int f) {
        // The cut around the rectangle where the previous homography puts it.
        double x0 = kW, y0 = kH, x1 = 0, y1 = 0;
        for (int i = 0; i < 4; ++i) {
            const cv::Vec3d p = homography * cv::Vec3d(region.x + (i & 1) * region.width,
                                                       region.y + (i >> 1) * region.height, 1);
            x0 = std::min(x0, p[0] / p[2]), x1 = std::max(x1, p[0] / p[2]);
            y0 = std::min(y0, p[1] / p[2]), y1 = std::max(y1, p[1] / p[2]);
        }
        const cv::Rect cut = cv::Rect(cv::Point(int(x0) - kMargin, int(y0) - kMargin),
                                      cv::Point(int(x1) + kMargin, int(y1) + kMargin)) &
                             cv::Rect(0, 0, kW, kH);
        const cv::Matx33d start = Shift(-cut.x, -cut.y) * homography * Shift(region.x, region.y);
        cv::Mat warp(start);
        warp.convertTo(warp, CV_32F);
        cv::findTransformECC(pattern, images[f](cut), warp, cv::MOTION_HOMOGRAPHY);
        cv::Mat found;
        warp.convertTo(found, CV_64F);
        homography = Shift(cut.x, cut.y) * cv::Matx33d(found) * Shift(-region.x, -region.y);
    }

    std::vector<cv::Mat> images;
    cv::Rect region;
    cv::Mat pattern;
    cv::Matx33d homography = cv::Matx33d::eye();
};

// The drawn frames with each prepared frame made once and kept.
class KeptFrames : public TrackerFrameSource {
  public:
    explicit KeptFrames(SyntheticFrames& drawn) : drawn_(drawn) {}
    ~KeptFrames() override {
        for (auto& kept : kept_) kept.second->Release();
    }
    KeptFrames(const KeptFrames&) = delete;
    KeptFrames& operator=(const KeptFrames&) = delete;

    LowImage* GetLowImage(int frame, const QvRect& rect) override { return drawn_.GetLowImage(frame, rect); }
    SubImage* GetRezImage(int frame, const QvRect& rect, int magnification, int filter,
                          SubImage* reuse) override {
        return drawn_.GetRezImage(frame, rect, magnification, filter, reuse);
    }
    ImgBuffer* BorrowImage(int frame) override {
        const std::lock_guard<std::mutex> hold(lock_);
        ImgBuffer*& image = kept_[frame];
        if (!image) image = drawn_.BorrowImage(frame);
        if (image) image->AddRef();
        return image;
    }

  private:
    SyntheticFrames& drawn_;
    std::mutex lock_;
    std::map<int, ImgBuffer*> kept_;
};

struct KeptScene : PlanarScene {
    KeptFrames kept{frames};
    KeptScene() : PlanarScene(kW, kH) {}
    TrackerFrameSource* GetFrameSource(ShInt) override { return &kept; }
};

// The application with the rendered shot and a 2-D planar tracker keyed on the true corners at frame 0.
struct PlanarShot {
    KeptScene app;
    TkInt t;

    PlanarShot(std::vector<SceneFrame> const& frames, int refinement) {
        for (size_t f = 0; f < frames.size(); ++f)
            app.frames.Draw(static_cast<int>(f), [&](double x, double y) {
                return frames[f].pixels[static_cast<size_t>(y) * kW + static_cast<size_t>(x)] / 255.0;
            });
        t = app.AddPlanar(6);
        app.SetInt(t, kTrkRefinement, refinement);
        app.SetInt(t, kTrkPlanarChannel, kLumaChannel);
        app.SetDbl(t, kTrkRotationRange, 3 * kDeg);
        app.SetDbl(t, kTrkScaleRange, 0.015);
        KeyAccessor(2, &app, kTrkTrackerRoot, t, kTrkSearchChannel)
            .SetKeyPt(0, {16.0 * 2 / kW, 16.0 * 2 / kH});
        Vector c[4];
        TrueCorners(0, c);
        for (int i = 0; i < 4; ++i) app.SetPlanarKeyCorner(i, t, 0, {c[i].x, c[i].y});
        app.RunTracker(t, 0, nullptr, nullptr, 0);
    }

    // Frames 1 on, each searched from the key, a frame at a time as qvs-track runs them.
    void Run() {
        Tab<TkInt> list;
        list.Append(t);
        for (int f = 1; f < kFrames; ++f) TrackFrame(&app, -1, f, list);
    }

    void LastCorners(Vector c[4]) { app.GetPlanarCorners(t, kFrames - 1, c, nullptr, nullptr); }
};

// Tracked frames per second of one run over the shot.
double Rate(const std::function<void()>& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    return (kFrames - 1) / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main() {
    StartBenchCore();
    static const SceneTexture plane(7), background(99);
    std::vector<SceneFrame> frames;
    for (int f = 0; f < kFrames; ++f) {
        Vector c[4];
        TrueCorners(f, c);
        frames.push_back(RenderScene(kW, kH, c, plane, background, 96));
    }
    EccTracker theirs(frames);
    std::printf("planar tracker on %dx%d, %d frames, plane of about 670x320 px; tracker-frames / s\n", kW, kH,
                kFrames - 1);
    for (int refinement : {kFullRefinement, kCoarseRefinement}) {
        PlanarShot ours(frames, refinement);
        std::printf(" refined at %s size\n", refinement == kFullRefinement ? "full" : "coarse (default)");
        for (int pass = 0; pass < 2; ++pass) {
            // One pool for both runs, never destroyed, as in the core; the one-thread pass runs without it.
            if (pass == 1 && !task_server) task_server = new ParallelServer(max_threads);
            const int threads = pass == 1 ? ParallelServer::numThreads() : 1;
            ParallelServer* const pool = task_server;
            if (pass == 0) task_server = nullptr;
            cv::setNumThreads(threads);
            ours.Run();  // warm
            theirs.Run();
            std::vector<double> oursRates, theirRates, ratios;
            for (int round = 0; round < kRounds; ++round) {
                oursRates.push_back(Rate([&] { ours.Run(); }));
                theirRates.push_back(Rate([&] { theirs.Run(); }));
                ratios.push_back(oursRates.back() / theirRates.back());
            }
            task_server = pool;
            Vector a[4], b[4];
            ours.LastCorners(a);
            theirs.LastCorners(b);
            std::printf(
                "  %3d thr  ours %7.2f  OpenCV ECC %7.2f  ratio %6.3f   last-frame worst corner error: "
                "ours %.4f px, OpenCV %.4f px\n",
                threads, Median(oursRates), Median(theirRates), Median(ratios),
                WorstCornerError(a, kFrames - 1), WorstCornerError(b, kFrames - 1));
        }
    }
    return 0;
}
