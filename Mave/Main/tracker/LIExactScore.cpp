#include "Mave/Main/tracker/LIExactScore.h"

#include <immintrin.h>

#include <cstdint>

#include "Mave/Main/tracker/MFImage.h"

namespace {

// A window whose variance is this small against its mean square is constant up to rounding.
constexpr double kConstantWindow = 1e-12;

using Doubles4 = double __attribute__((vector_size(32)));

constexpr int kLanes = 8;  // columns summed apart, two vectors of four

Doubles4 Load4(const float* at) { return Doubles4(_mm256_cvtps_pd(_mm_loadu_ps(at))); }

double Total(const Doubles4& low, const Doubles4& high) {
    return ((low[0] + low[1]) + (low[2] + low[3])) + ((high[0] + high[1]) + (high[2] + high[3]));
}

const float* RowOf(const MFImage& image, int y) {
    return image.data + image.offset + static_cast<int64_t>(y) * image.stride;
}

}  // namespace

double LIFitResidual(double n, double s, double ss, double sp, double p, double pp) {
    const double det = n * ss - s * s;
    if (!(det > kConstantWindow * n * ss)) return kLIRejected;
    const double gain = (n * sp - s * p) / det;
    if (!(gain >= 0)) return kLIRejected;
    const double offset = (ss * p - sp * s) / det;
    return gain * (gain * ss + 2 * (offset * s - sp)) + offset * (offset * n - 2 * p) + pp;
}

LIPatternSums PatternSumsOf(const MFImage& pattern) {
    // Eight running sums by column, as the windows' sums are taken.
    Doubles4 values[2] = {}, squares[2] = {};
    double restValues = 0, restSquares = 0;
    const int runs = pattern.width / kLanes * kLanes;
    for (int y = 0; y < pattern.height; ++y) {
        const float* row = RowOf(pattern, y);
        for (int x = 0; x < runs; x += kLanes)
            for (int half = 0; half < 2; ++half) {
                const Doubles4 v = Load4(row + x + 4 * half);
                values[half] += v;
                squares[half] += v * v;
            }
        for (int x = runs; x < pattern.width; ++x) {
            restValues += row[x];
            restSquares += double(row[x]) * row[x];
        }
    }
    return {double(pattern.width) * pattern.height, Total(values[0], values[1]) + restValues,
            Total(squares[0], squares[1]) + restSquares};
}

double LIExactScore(const MFImage& search, const MFImage& pattern, const LIPatternSums& sums, int x, int y) {
    // Columns in eight running sums by their place in each run of eight, the rest of a row apart; the
    // order is fixed by the code alone.
    Doubles4 s[2] = {}, ss[2] = {}, sp[2] = {};
    double restS = 0, restSS = 0, restSP = 0;
    const int runs = pattern.width / kLanes * kLanes;
    for (int r = 0; r < pattern.height; ++r) {
        const float* window = RowOf(search, y + r) + x;
        const float* values = RowOf(pattern, r);
        for (int m = 0; m < runs; m += kLanes)
            for (int half = 0; half < 2; ++half) {
                const Doubles4 sv = Load4(window + m + 4 * half), pv = Load4(values + m + 4 * half);
                s[half] += sv;
                ss[half] += sv * sv;
                sp[half] += sv * pv;
            }
        for (int m = runs; m < pattern.width; ++m) {
            const double sv = window[m];
            restS += sv;
            restSS += sv * sv;
            restSP += sv * values[m];
        }
    }
    return LIFitResidual(sums.count, Total(s[0], s[1]) + restS, Total(ss[0], ss[1]) + restSS,
                         Total(sp[0], sp[1]) + restSP, sums.values, sums.squares);
}
