#pragma once
// Requests and error statistics for the search tests: features drawn at known sub-pixel places.

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "Mave/Main/tracker/TrackerImpArgs.h"
#include "tests/Mave/Main/tracker/SyntheticFrames.h"

// A request of tracker 0 on a w x h shot: the seed and the prediction in frame pixels, the box half-size
// and the search margin in pixels.
inline TrackerImpArgs PixelRequest(int kind, int w, int h, QvPoint seedPx, QvPoint predictedPx, int halfBox,
                                   int margin, int f) {
    const auto unit = [](double x, int size) { return 2 * (x + 0.5) / size - 1; };
    TrackerImpArgs a{};
    a.tracker = 0;
    a.kind = kind;
    a.magnification = f;
    a.frame = 1;
    a.width = w;
    a.height = h;
    a.seedFrame = 0;
    a.seedPos = {unit(seedPx.x, w), unit(seedPx.y, h)};
    a.predicted = {unit(predictedPx.x, w), unit(predictedPx.y, h)};
    a.size = {2.0 * halfBox / w, 2.0 * halfBox / h};
    a.search = {2.0 * margin / w, 2.0 * margin / h};
    return a;
}

// Frame pixels of a position in u, v.
inline QvPoint PixelOf(const QvPoint& uv, int w, int h) {
    return {w * (uv.x + 1) / 2 - 0.5, h * (uv.y + 1) / 2 - 0.5};
}

// Smooth texture about 0.5: a sum of waves of 7 to 16 pixels in random directions.
class Texture {
  public:
    Texture(std::mt19937& random, double amplitude) {
        std::uniform_real_distribution<double> angle(0, 2 * M_PI), length(7, 16);
        for (Wave& wave : waves) {
            const double a = angle(random), k = 2 * M_PI / length(random);
            wave = {k * std::cos(a), k * std::sin(a), angle(random), amplitude / std::sqrt(double(kWaves))};
        }
    }
    double operator()(double x, double y) const {
        double v = 0.5;
        for (const Wave& wave : waves) v += wave.amplitude * std::sin(wave.kx * x + wave.ky * y + wave.phase);
        return v;
    }

  private:
    static constexpr int kWaves = 16;
    struct Wave {
        double kx, ky, phase, amplitude;
    };
    Wave waves[kWaves];
};

// Mean and 95th percentile of distances in pixels.
struct ErrorStats {
    double mean, p95;
};

inline ErrorStats StatsOf(std::vector<double> errors) {
    if (errors.empty()) return {1e9, 1e9};
    std::sort(errors.begin(), errors.end());
    double sum = 0;
    for (double e : errors) sum += e;
    return {sum / errors.size(), errors[std::min(errors.size() - 1, size_t(0.95 * errors.size()))]};
}
