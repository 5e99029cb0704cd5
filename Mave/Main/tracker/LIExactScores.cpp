#include "Mave/Main/tracker/LIExactScores.h"

#include <immintrin.h>

#include "Mave/Main/tracker/LIPatternSums.h"
#include "Mave/Main/tracker/MFImage.h"

namespace {

// A window whose variance is this small against its mean square is constant up to rounding.
constexpr double kConstantWindow = 1e-12;

using Doubles4 = double __attribute__((vector_size(32)));

constexpr int kVectors = 4;
constexpr int kRun = 4 * kVectors;  // columns summed apart, four vectors of four

Doubles4 Load4(const float* at) { return Doubles4(_mm256_cvtps_pd(_mm_loadu_ps(at))); }

}  // namespace

double LIFitResidual(double n, double s, double ss, double sp, double p, double pp) {
    const double det = n * ss - s * s;
    if (!(det > kConstantWindow * n * ss)) return kLIRejected;
    const double gain = (n * sp - s * p) / det;
    if (!(gain >= 0)) return kLIRejected;
    const double offset = (ss * p - sp * s) / det;
    return gain * (gain * ss + 2 * (offset * s - sp)) + offset * (offset * n - 2 * p) + pp;
}

bool LIExactScores::Make(const MFImage& searchImage, const MFImage& patternImage, int nx, int ny) {
    LIPatternSums sums;
    return sums.Make(patternImage, 1) && Make(searchImage, patternImage, sums, nx, ny);
}

bool LIExactScores::Make(const MFImage& searchImage, const MFImage& patternImage, const LIPatternSums& sums,
                         int nx, int ny) {
    if (!sums.IsMade()) return false;
    search = &searchImage;
    pattern = &patternImage;
    width = patternImage.width;
    height = patternImage.height;
    count = double(width) * height;
    sumP = sums.sumP;
    sumPP = sums.sumPP;
    return windows.Make(WindowRow(searchImage, 0), searchImage.stride, nx + width - 1, nx, ny, width, height,
                        1);
}

double LIExactScores::Score(int x, int y) const {
    // Columns in sixteen running sums by their place in each run of sixteen, the rest of a row apart;
    // the order is fixed by the code alone.
    Doubles4 sums[kVectors] = {};
    double rest = 0;
    const int runs = width / kRun * kRun;
    for (int r = 0; r < height; ++r) {
        const float* window = WindowRow(*search, y + r) + x;
        const float* values = WindowRow(*pattern, r);
        for (int m = 0; m < runs; m += kRun)
            for (int v = 0; v < kVectors; ++v)
                sums[v] += Load4(window + m + 4 * v) * Load4(values + m + 4 * v);
        for (int m = runs; m < width; ++m) rest += double(window[m]) * values[m];
    }
    const Doubles4 total = (sums[0] + sums[1]) + (sums[2] + sums[3]);
    const double sp = ((total[0] + total[1]) + (total[2] + total[3])) + rest;
    return LIFitResidual(count, windows.Sum(x, y), windows.Squares(x, y), sp, sumP, sumPP);
}
