// The effect's warp on a 4096×2160 RGBA plate against OpenCV's cv::remap on the same image and the same
// source positions, for every filter, in "Undistorted 2" and "Redistorted 2", with a lens that needs the
// Newton inverse per pixel to undistort ("Std. Radial 4th-order") and one that evaluates its polynomial
// ("Radial 4th-order"), on one thread and on all. "first" is the first frame of a set-up (lens map built
// and its source positions computed), "next" a following frame of the same set-up. OpenCV is given the
// positions both as a float map and converted to its fixed-point maps; the ratio is ours / the faster.
// Each figure is the best of several frames (first frames: of several fresh set-ups).
// Arguments: --quick (all threads only, float only; with --eight 8-bit only) and --threads N (the "all
// threads" count).

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BenchCore.h"
#include "libquorvista/ImageWarp.h"
#include "libquorvista/LensMap.h"
#include "libquorvista/RowPrefill.h"

namespace {

using namespace QuorvistaLib;

constexpr int kWidth = 4096;
constexpr int kHeight = 2160;

double Seconds(const std::function<void()>& fn) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Frames timed per figure, the best kept: on a shared machine a frame is slowed whenever one of its
// threads is descheduled, and the equal bands of the render wait for the last one.
constexpr int kFrames = 8;
constexpr int kFirstFrames = 5;  // each of a fresh set-up

double Best(int repeats, const std::function<void()>& fn) {
    double best = 1e30;
    for (int i = 0; i < repeats; ++i) best = std::min(best, Seconds(fn));
    return best;
}

double Mpx(double seconds) { return kWidth * double(kHeight) / seconds / 1e6; }

// Threads that wait for work, as a host's render threads do: run() gives thread i of n its band of rows.
class Pool {
  public:
    explicit Pool(int threads) {
        for (int i = 0; i < threads; ++i) workers_.emplace_back([this, i, threads] { work(i, threads); });
    }
    ~Pool() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (auto& w : workers_) w.join();
    }
    int size() const { return int(workers_.size()); }

    void run(int rows, const std::function<void(int, int)>& fn) {
        std::unique_lock<std::mutex> lock(mutex_);
        rows_ = rows;
        fn_ = &fn;
        pending_ = size();
        ++generation_;
        wake_.notify_all();
        done_.wait(lock, [this] { return pending_ == 0; });
    }

  private:
    void work(int index, int threads) {
        int64_t seen = 0;
        for (;;) {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            if (stopping_) return;
            seen = generation_;
            const int rows = rows_;
            const std::function<void(int, int)>* fn = fn_;
            lock.unlock();
            const int start = int(int64_t(rows) * index / threads), end = int(int64_t(rows) * (index + 1) / threads);
            (*fn)(start, end - start);
            lock.lock();
            if (--pending_ == 0) done_.notify_one();
        }
    }

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    bool stopping_ = false;
    int64_t generation_ = 0;
    int rows_ = 0, pending_ = 0;
    const std::function<void(int, int)>* fn_ = nullptr;
};

// Runs fn(first, count) over the rows in one contiguous band per thread, as the effect's render does.
void Bands(int threads, int rows, const std::function<void(int, int)>& fn) {
    if (threads == 1) return fn(0, rows);
    static Pool pool(threads);
    pool.run(rows, fn);
}

ImageView View(cv::Mat& m, int depth) {
    ImageView v;
    v.data = m.data;
    v.width = m.cols;
    v.height = m.rows;
    v.rowBytes = int64_t(m.step);
    v.depth = depth;
    v.layout = 1;
    v.maxValue = depth == 0 ? 255.0f : 3.4028235e38f;
    v.alphaMax = depth == 0 ? 255.0f : 1.0f;
    return v;
}

LensDistortion Lens(LensModel model) {
    LensDistortion lens(model);
    lens.setCoefficient(5, -0.06);   // C2
    lens.setCoefficient(8, 0.012);   // C4
    lens.setCoefficient(6, 0.0015);  // U2
    return lens;
}

struct Filter {
    LensFilter ours;
    int opencv;
    const char* name;
};

const Filter kFilters[] = {
    {LensFilter::Nearest, cv::INTER_NEAREST, "Nearest/NEAREST"},
    {LensFilter::Bilinear, cv::INTER_LINEAR, "Bilinear/LINEAR"},
    {LensFilter::Lanczos2, cv::INTER_CUBIC, "Lanczos2/CUBIC"},
    {LensFilter::MitchellNetravali, cv::INTER_CUBIC, "Mitchell/CUBIC"},
    {LensFilter::Lanczos3, cv::INTER_LANCZOS4, "Lanczos3/LANCZOS4"},
};

void Compare(int depth, LensModel model, LensWorkflow workflow, int threads) {
    cv::Mat src(kHeight, kWidth, depth == 0 ? CV_8UC4 : CV_32FC4), dst(src.size(), src.type());
    cv::randu(src, 0, depth == 0 ? 255 : 1);
    cv::GaussianBlur(src, src, cv::Size(5, 5), 1.5);
    LensGeometry g;
    g.distortedSize = g.undistortedSize = {kWidth, kHeight};
    const LensDistortion lens = Lens(model);
    const auto newMap = [&] { return LensMap(std::make_unique<LensMapImpl>(lens, g, workflow)); };

    // OpenCV's maps from our positions; pixels without a source point far outside.
    const LensMap reference = newMap();
    cv::Mat map32(kHeight, kWidth, CV_32FC2), map16, mapFrac;
    std::vector<float> scratch(2 * kWidth);
    for (int y = 0; y < kHeight; ++y) {
        const float* row = reference.impl().sourceRow(y, 0, kWidth, scratch.data());
        float* out = map32.ptr<float>(y);
        for (int i = 0; i < 2 * kWidth; ++i) out[i] = std::isnan(row[i]) ? -1e4f : row[i];
    }
    cv::convertMaps(map32, cv::noArray(), map16, mapFrac, CV_16SC2);
    cv::setNumThreads(threads);

    const ImageView srcView = View(src, depth);
    const ImageView dstView = View(dst, depth);
    std::printf("%-5s %-14s %-13s %2d thr\n", depth == 0 ? "8-bit" : "float",
                model == LensModel::Radial4Std ? "Std.Radial4" : "Radial4",
                workflow == LensWorkflow::RemoveWF2 ? "Undistorted 2" : "Redistorted 2", threads);
    for (const Filter& f : kFilters) {
        // As the effect's render: a band done early fills rows the others will need.
        const auto warpAll = [&](const LensMap& map) {
            RowPrefill prefill(map.impl(), 0, kWidth);
            Bands(threads, kHeight, [&](int first, int count) {
                prefill.bandStarted(first, count);
                warp(map, f.ours, srcView, dstView, {0, first, kWidth, first + count});
                prefill.help([] { return false; });
            });
        };
        const double first = Best(kFirstFrames, [&] {
            const LensMap map = newMap();
            warpAll(map);
        });
        const LensMap map = newMap();
        warpAll(map);
        const double next = Best(kFrames, [&] { warpAll(map); });
        const double cv32 =
            Best(kFrames, [&] { cv::remap(src, dst, map32, cv::noArray(), f.opencv, cv::BORDER_CONSTANT); });
        const double cv16 =
            Best(kFrames, [&] { cv::remap(src, dst, map16, mapFrac, f.opencv, cv::BORDER_CONSTANT); });
        // OpenCV's workers spin for a while after a call; let them sleep before our next timing.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const double opencv = Mpx(std::min(cv32, cv16));
        std::printf("  %-18s first %7.0f  next %7.0f   cv float-map %7.0f  fixed-map %7.0f Mpx/s"
                    "   ratio first %5.2f  next %5.2f\n",
                    f.name, Mpx(first), Mpx(next), Mpx(cv32), Mpx(cv16), Mpx(first) / opencv, Mpx(next) / opencv);
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool quick = false, eight = false;
    int all = int(std::max(1u, std::thread::hardware_concurrency()));
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--quick")) quick = true;
        if (!std::strcmp(argv[i], "--eight")) eight = true;
        if (!std::strcmp(argv[i], "--threads") && i + 1 < argc) all = std::max(1, std::atoi(argv[++i]));
    }
    StartBenchCore();
    ensureGlobalSetup();
    std::printf("warp %dx%d RGBA, Mpx/s (megapixels per second), best of a few frames\n", kWidth, kHeight);
    for (int threads : quick ? std::vector<int>{all} : std::vector<int>{1, all})
        for (int depth : quick ? std::vector<int>{eight ? 0 : 2} : std::vector<int>{2, 0})
            for (LensModel model : {LensModel::Radial4Std, LensModel::Radial4})
                for (LensWorkflow workflow : {LensWorkflow::RemoveWF2, LensWorkflow::ApplyWF2})
                    Compare(depth, model, workflow, threads);
    return 0;
}
