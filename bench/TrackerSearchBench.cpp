// The tracker's searches against OpenCV's cv::matchTemplate (TM_CCOEFF_NORMED) with a parabolic sub-pixel
// fit of its peak, on the same pattern and search sizes: 64 trackers of 21 x 21 pixels with 10-pixel
// margins (41 x 41 search areas) on a 1920 x 1080 frame, the patterns cut once from the seed frame as a
// tracking run keeps them. Ours is the whole search of a tracking step: the coarse 8-bit stage and the
// fine stage magnified 4 times (the pattern search; also shown with magnification 1, coarse only), or the
// light-invariant stages on float images with the Lanczos-2 kernel. OpenCV matches 8-bit colour for the
// pattern search and float monochrome for the light-invariant one. Figures are trackers x frames per
// second, the best of several frames, on one thread and on all (trackers shared out by the worker pool;
// OpenCV's own threads off); the ratio is ours over OpenCV's, the median of alternating rounds.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "BenchCore.h"
#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/image/ImgBuffer.h"
#include "Mave/Main/image/ImgFactories.h"
#include "Mave/Main/tracker/TrackerAccess.h"
#include "Mave/Main/tracker/TrackerFrameSource.h"
#include "Mave/Main/tracker/TrackerImpArgs.h"
#include "tests/Mave/Main/tracker/SyntheticFrames.h"

namespace {

constexpr int kW = 1920, kH = 1080;
constexpr int kHalf = 10, kMargin = 10;
constexpr int kGrid = 8;  // kGrid x kGrid trackers
constexpr int kFrames = 12;
constexpr double kShiftX = 0.37, kShiftY = -0.21;

// A texture of a few waves per channel, moved by the shift on frame 1.
uint16_t Texel(double x, double y, int c) {
    const double v = 0.5 + 0.15 * std::sin(0.61 * x + 0.23 * y + c) +
                     0.12 * std::sin(-0.17 * x + 0.71 * y + 2 * c) +
                     0.1 * std::sin(0.43 * x - 0.52 * y + 0.5 * c);
    return static_cast<uint16_t>(std::lround(v * 65535));
}

// Two frames in memory, magnified bilinearly in integers as the shot image cache does.
class BenchFrames : public TrackerFrameSource {
  public:
    BenchFrames() {
        for (int f = 0; f < 2; ++f) {
            pixels[f].resize(size_t(kW) * kH);
            floats[f] = MakeGenericFloatImgBuffer(kW, kH, 1.0f, nullptr, 0);
            floats[f]->AddRef();
            std::vector<FPixel> row(kW);
            for (int y = 0; y < kH; ++y) {
                for (int x = 0; x < kW; ++x) {
                    Pixel& p = pixels[f][size_t(y) * kW + x];
                    for (int c = 0; c < 3; ++c) {
                        p.c[c] = Texel(x - f * kShiftX, y - f * kShiftY, c);
                        row[x].c[c] = p.c[c] / 65535.0f;
                    }
                    p.c[3] = 0;
                }
                floats[f]->SetPix(0, y, kW, row.data());
            }
        }
    }
    ~BenchFrames() override {
        for (ImgBuffer* image : floats) image->Release();
    }

    LowImage* GetLowImage(int frame, const QvRect& r) override {
        const int width = r.right - r.left, stride = (width + 3) & ~3;
        auto* image =
            new LowImage{static_cast<uint8_t*>(std::calloc(size_t(stride) * (r.bottom - r.top) * 3, 1)),
                         width,
                         r.bottom - r.top,
                         stride,
                         r.left,
                         r.top,
                         r.right,
                         r.bottom};
        for (int y = 0; y < image->height; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < 3; ++c)
                    image->pixels[(size_t(y) * stride + x) * 3 + c] =
                        At(frame, r.left + x, r.top + y).c[2 - c] >> 8;
        return image;
    }

    SubImage* GetRezImage(int frame, const QvRect& r, int f, int, SubImage* reuse) override {
        const int width = r.right - r.left, height = r.bottom - r.top, shift = f == 8 ? 3 : f == 4 ? 2 : 0;
        SubImage* image = reuse && reuse->capacity >= width * height ? reuse : nullptr;
        if (!image) {
            ReleaseSubImage(reuse);
            image = new SubImage{};
            image->capacity = width * height;
            image->pixels = static_cast<Pixel*>(std::malloc(sizeof(Pixel) * size_t(image->capacity) + 16));
        }
        *image = SubImage{image->pixels,
                          width,
                          height,
                          width,
                          0,
                          image->capacity,
                          r.left,
                          r.top,
                          r.right,
                          r.bottom,
                          ((kW - 1) << shift) + 1,
                          ((kH - 1) << shift) + 1};
        // As the shot cache's bilinear magnifier: down first, then across, each step rounded down.
        const int m = 1 << shift;
        const auto mix = [shift, m](const Pixel& a, const Pixel& b, int t) {
            Pixel out;
            for (int c = 0; c < 4; ++c)
                out.c[c] = static_cast<uint16_t>(((m - t) * a.c[c] + t * b.c[c]) >> shift);
            return out;
        };
        const int c0 = r.left >> shift, c1 = std::min(kW - 1, ((r.right - 1) >> shift) + 1);
        std::vector<Pixel> down(c1 - c0 + 2);
        for (int Y = r.top; Y < r.bottom; ++Y) {
            const int y = Y >> shift, b = Y & (m - 1), below = std::min(y + 1, kH - 1);
            for (int x = c0; x <= c1; ++x) down[x - c0] = mix(At(frame, x, y), At(frame, x, below), b);
            down[c1 - c0 + 1] = down[c1 - c0];
            Pixel* out = image->pixels + size_t(Y - r.top) * width - r.left;
            for (int X = r.left; X < r.right; ++X) {
                const int x = (X >> shift) - c0, a = X & (m - 1);
                out[X] = mix(down[x], down[x + 1], a);
            }
        }
        return image;
    }

    ImgBuffer* BorrowImage(int frame) override {
        floats[frame]->AddRef();
        return floats[frame];
    }

    const Pixel& At(int frame, int x, int y) const { return pixels[frame][size_t(y) * kW + x]; }

    std::vector<Pixel> pixels[2];
    ImgBuffer* floats[2];
};

QvPoint TrackerCentre(int t) {
    return {120.0 + (t % kGrid) * (kW - 240.0) / (kGrid - 1),
            90.0 + (t / kGrid) * (kH - 180.0) / (kGrid - 1)};
}

TrackerImpArgs Request(int t, int f, int lightInvariant) {
    const QvPoint c = TrackerCentre(t);
    const auto u = [](double x, int size) { return 2 * (x + 0.5) / size - 1; };
    TrackerImpArgs a{};
    a.tracker = t;
    a.lightInvariant = lightInvariant;
    a.filter = 1;
    a.magnification = f;
    a.frame = 1;
    a.width = kW;
    a.height = kH;
    a.seedPos = a.predicted = {u(c.x, kW), u(c.y, kH)};
    a.size = {2.0 * kHalf / kW, 2.0 * kHalf / kH};
    a.search = {2.0 * kMargin / kW, 2.0 * kMargin / kH};
    return a;
}

// Runs item(t) for every tracker, on the calling thread or shared out by the pool.
class TrackerTask : public ParallelTask {
  public:
    explicit TrackerTask(std::function<void(int)> item) : item(std::move(item)) {}
    void Run(int first, int count, int) override {
        for (int t = first; t < first + count; ++t) item(t);
    }
    void RunAll(ParallelServer* pool) {
        if (pool)
            pool->Run(this, 0, kGrid * kGrid, 1);
        else
            Run(0, kGrid * kGrid, 0);
    }

  private:
    std::function<void(int)> item;
};

// Trackers x frames per second, the best frame of kFrames.
double Rate(ParallelServer* pool, const std::function<void(int)>& item) {
    TrackerTask task(item);
    task.RunAll(pool);  // warm: patterns cut, buffers made
    double best = 1e30;
    for (int i = 0; i < kFrames; ++i) {
        const auto start = std::chrono::steady_clock::now();
        task.RunAll(pool);
        best =
            std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return kGrid * kGrid / best;
}

// The vertex offset of the parabola through three scores.
double Vertex(float l, float c, float r) {
    const double curvature = l + r - 2.0 * c;
    return curvature == 0 ? 0 : 0.5 * (l - r) / curvature;
}

// OpenCV's match of tracker t: the peak of the normalised correlation, refined by a parabola per axis.
class OpenCvMatcher {
  public:
    OpenCvMatcher(const BenchFrames& frames, bool mono) {
        for (int f = 0; f < 2; ++f) {
            cv::Mat colour(kH, kW, CV_8UC3), grey(kH, kW, CV_32FC1);
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    const Pixel& p = frames.At(f, x, y);
                    colour.at<cv::Vec3b>(y, x) = cv::Vec3b(p.c[2] >> 8, p.c[1] >> 8, p.c[0] >> 8);
                    grey.at<float>(y, x) = (p.c[0] + 2.0f * p.c[1] + p.c[2]) / (4 * 65535.0f);
                }
            image[f] = mono ? grey : colour;
        }
        for (int t = 0; t < kGrid * kGrid; ++t) {
            const QvPoint c = TrackerCentre(t);
            templates.push_back(
                image[0](cv::Rect(int(c.x) - kHalf, int(c.y) - kHalf, 2 * kHalf + 1, 2 * kHalf + 1)).clone());
        }
        scores.resize(kGrid * kGrid);
        found.resize(kGrid * kGrid);
    }

    void Match(int t) {
        const QvPoint c = TrackerCentre(t);
        const int reach = kHalf + kMargin;
        const cv::Mat search =
            image[1](cv::Rect(int(c.x) - reach, int(c.y) - reach, 2 * reach + 1, 2 * reach + 1));
        cv::Mat& score = scores[t];
        cv::matchTemplate(search, templates[t], score, cv::TM_CCOEFF_NORMED);
        cv::Point peak;
        cv::minMaxLoc(score, nullptr, nullptr, nullptr, &peak);
        double x = peak.x, y = peak.y;
        if (peak.x > 0 && peak.x < score.cols - 1 && peak.y > 0 && peak.y < score.rows - 1) {
            // Negated so that the parabola's vertex is a minimum as for our scores.
            const auto at = [&](int dx, int dy) { return -score.at<float>(peak.y + dy, peak.x + dx); };
            x += Vertex(at(-1, 0), at(0, 0), at(1, 0));
            y += Vertex(at(0, -1), at(0, 0), at(0, 1));
        }
        found[t] = {c.x - kMargin + x, c.y - kMargin + y};
    }

    std::vector<QvPoint> found;

  private:
    cv::Mat image[2];
    std::vector<cv::Mat> templates, scores;
};

// Ours and OpenCV's rates, taken in turn over several rounds so that both see the same spells of a
// busy machine; the medians of each and of the rounds' ratios.
struct Figures {
    double ours, theirs, ratio;
};

constexpr int kRounds = 7;

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

Figures Compare(ParallelServer* pool, const std::function<void(int)>& ours,
                const std::function<void(int)>& theirs) {
    std::vector<double> oursRates, theirRates, ratios;
    for (int round = 0; round < kRounds; ++round) {
        oursRates.push_back(Rate(pool, ours));
        theirRates.push_back(Rate(pool, theirs));
        ratios.push_back(oursRates.back() / theirRates.back());
    }
    return {Median(oursRates), Median(theirRates), Median(ratios)};
}

void Print(const char* name, int threads, const Figures& f) {
    std::printf("  %-28s %3d thr  ours %9.0f  OpenCV %9.0f  ratio %6.3f\n", name, threads, f.ours, f.theirs,
                f.ratio);
}

}  // namespace

int main() {
    StartBenchCore();
    cv::setNumThreads(1);
    BenchFrames frames;
    SearchScene scene(&frames);
    for (int t = 0; t < kGrid * kGrid; ++t) scene.NewTracker(0);
    OpenCvMatcher colour(frames, false), mono(frames, true);

    const auto ours = [&](int f, int lightInvariant) {
        return [&scene, f, lightInvariant](int t) {
            QvPoint uv;
            double fom;
            scene.RunMulti(Request(t, f, lightInvariant), uv, fom);
        };
    };
    const auto theirs = [](OpenCvMatcher& matcher) { return [&matcher](int t) { matcher.Match(t); }; };

    std::printf(
        "tracker searches, %d trackers of %dx%d px, search %dx%d px, on %dx%d; trackers x frames / s\n",
        kGrid * kGrid, 2 * kHalf + 1, 2 * kHalf + 1, 2 * (kHalf + kMargin) + 1, 2 * (kHalf + kMargin) + 1, kW,
        kH);
    ParallelServer* pool = nullptr;
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            pool = new ParallelServer(max_threads);  // never destroyed, as in the core
            task_server = pool;
        }
        const int threads = pool ? ParallelServer::numThreads() : 1;
        Print("pattern, magnified x4", threads, Compare(pool, ours(4, 0), theirs(colour)));
        Print("pattern, coarse only (x1)", threads, Compare(pool, ours(1, 0), theirs(colour)));
        Print("light-invariant, x4", threads, Compare(pool, ours(4, 1), theirs(mono)));
    }
    return 0;
}
