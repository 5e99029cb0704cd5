/*
 * Subtracts a weighted residual from each value of a row, eight floats at a time, repeats the edge
 * pixels of the result on both sides, and returns the largest change in the row.
 */
#include "Mave/Main/numerics/DeNoizeLine.h"

#include <immintrin.h>

#include <cstring>

double DeNoizeLine(float* up, float* row, float* down, int n, float* orig, double a, double b, float* out) {
    if (n <= 0) return 0;
    const float kf = static_cast<float>(b / (4 * a + 1)), af = static_cast<float>(a);
    const __m256 k = _mm256_set1_ps(kf), av = _mm256_set1_ps(af), four = _mm256_set1_ps(4.0f);
    const __m256 signBit = _mm256_set1_ps(-0.0f);
    const __m256 lane = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
    __m256 largest = _mm256_setzero_ps();
    for (int i = 0; i < n; i += 8) {
        const __m256 r = _mm256_loadu_ps(row + i);
        const __m256 across = _mm256_add_ps(_mm256_loadu_ps(row + i - 3), _mm256_loadu_ps(row + i + 3));
        const __m256 around =
            _mm256_add_ps(_mm256_add_ps(_mm256_loadu_ps(up + i), _mm256_loadu_ps(down + i)), across);
        const __m256 lap = _mm256_sub_ps(_mm256_mul_ps(four, r), around);
        const __m256 h = _mm256_mul_ps(
            k, _mm256_add_ps(_mm256_sub_ps(r, _mm256_loadu_ps(orig + i)), _mm256_mul_ps(av, lap)));
        _mm256_storeu_ps(out + i, _mm256_sub_ps(r, h));
        // Only the n values count towards the largest change.
        const __m256 inside = _mm256_cmp_ps(lane, _mm256_set1_ps(static_cast<float>(n - i)), _CMP_LT_OQ);
        // With n = 12 the second block has n − i = 4, so its lanes 4 to 7 count as 0.
        largest = _mm256_max_ps(largest, _mm256_and_ps(_mm256_andnot_ps(signBit, h), inside));
    }
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, largest);
    float m = 0;
    for (float v : lanes)
        if (v > m) m = v;
    // The edge copies must follow the loop, which stores whole blocks: for n = 6 it also writes
    // out[6] and out[7], and the copy of the last pixel then replaces them.
    memcpy(out - 3, out, 3 * sizeof(float));
    memcpy(out + n, out + n - 3, 3 * sizeof(float));
    return m;
}
