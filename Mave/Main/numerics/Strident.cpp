#include "Mave/Main/numerics/Strident.h"

#include <immintrin.h>

#include <algorithm>
#include <vector>

namespace {

// Widths that keep the temporary row and the output panel in the first-level cache.
constexpr int64_t kWidePanel = 128;
constexpr int64_t kDecBlock = 96;

// t[j] = t[j] + s·b[j] for j < n.
inline void AddScaled(double* t, double s, const double* b, int64_t n) {
    const __m256d sv = _mm256_set1_pd(s);
    int64_t j = 0;
    for (; j + 4 <= n; j += 4)
        _mm256_storeu_pd(t + j,
                         _mm256_add_pd(_mm256_loadu_pd(t + j), _mm256_mul_pd(sv, _mm256_loadu_pd(b + j))));
    for (; j < n; ++j) t[j] = t[j] + s * b[j];
}

// c[j] = c[j] − t[j] for j < n.
inline void Subtract(double* c, const double* t, int64_t n) {
    int64_t j = 0;
    for (; j + 4 <= n; j += 4)
        _mm256_storeu_pd(c + j, _mm256_sub_pd(_mm256_loadu_pd(c + j), _mm256_loadu_pd(t + j)));
    for (; j < n; ++j) c[j] = c[j] - t[j];
}

inline void Clear(double* t, int64_t n) { std::fill(t, t + n, 0.0); }

// Row i of C, columns q … q+w−1, less Σ_k a[k][i]·b[k][q+j].
inline void DecRow(const Strident& c, const Strident& a, const Strident& b, int64_t i, int64_t q, int64_t w) {
    alignas(32) double t[kDecBlock];
    Clear(t, w);
    for (int64_t k = 0; k < a.rows; ++k) AddScaled(t, a.Row(k)[i], b.Row(k) + q, w);
    Subtract(c.Row(i) + q, t, w);
}

// Lanes e of a vector at column at with at + e < width, as a mask for the masked loads and stores.
inline __m256i LanesBelow(int64_t at, int64_t width) {
    const __m256d lane = _mm256_setr_pd(0, 1, 2, 3);
    const __m256d room = _mm256_set1_pd(static_cast<double>(width - at));
    return _mm256_castpd_si256(_mm256_cmp_pd(lane, room, _CMP_LT_OQ));
}

// Columns q+j … q+j+4V−1 of rows row[0] … row[R−1] of C, less Σ_k a[k][row[r]]·b[k][q+j+e], each row's
// stores cut at its width: the V vectors of a row share each broadcast of a, and each sum runs over k in
// order. A Partial tile (V = 1) reads b only below the widest row's width; its other lanes are never stored.
template <int R, int V, bool Partial = false>
inline void DecTile(const Strident& c, const Strident& a, const Strident& b, const int64_t* row, int64_t q,
                    int64_t j, const int64_t* width) {
    static_assert(!Partial || V == 1, "a partial tile is one vector wide");
    __m256d t[R][V];
    for (int r = 0; r < R; ++r)
        for (int v = 0; v < V; ++v) t[r][v] = _mm256_setzero_pd();
    const __m256i readable = Partial ? LanesBelow(j, width[R - 1]) : _mm256_set1_epi64x(-1);
    for (int64_t k = 0; k < a.rows; ++k) {
        __m256d bv[V];
        for (int v = 0; v < V; ++v)
            bv[v] = Partial ? _mm256_maskload_pd(b.Row(k) + q + j, readable)
                            : _mm256_loadu_pd(b.Row(k) + q + j + 4 * v);
        const double* ak = a.Row(k);
        for (int r = 0; r < R; ++r) {
            const __m256d av = _mm256_set1_pd(ak[row[r]]);
            for (int v = 0; v < V; ++v) t[r][v] = _mm256_add_pd(t[r][v], _mm256_mul_pd(av, bv[v]));
        }
    }
    for (int r = 0; r < R; ++r)
        for (int v = 0; v < V; ++v) {
            const int64_t at = j + 4 * v;
            double* out = c.Row(row[r]) + q + at;
            if (at + 4 <= width[r]) {
                _mm256_storeu_pd(out, _mm256_sub_pd(_mm256_loadu_pd(out), t[r][v]));
            } else if (at < width[r]) {
                const __m256i lanes = LanesBelow(at, width[r]);
                _mm256_maskstore_pd(out, lanes, _mm256_sub_pd(_mm256_maskload_pd(out, lanes), t[r][v]));
            }
        }
}

// Rows row[0] … row[R−1] of C (ascending), less Σ_k a[k][row[r]]·b[k][q+j] over the columns q … q+width[r]−1
// of row r (widths ascending): the rows share each load of b, and every element takes its sum in DecRow's
// order.
template <int R>
inline void DecRows(const Strident& c, const Strident& a, const Strident& b, const int64_t* row, int64_t q,
                    const int64_t* width) {
    const int64_t w = width[R - 1];
    int64_t j = 0;
    for (; j + 8 <= w; j += 8) DecTile<R, 2>(c, a, b, row, q, j, width);
    for (; j + 4 <= w; j += 4) DecTile<R, 1>(c, a, b, row, q, j, width);
    if (j < w) DecTile<R, 1, true>(c, a, b, row, q, j, width);
}

// The columns q … of row i that the lower triangle holds within the column block at q.
inline int64_t LowerWidth(int64_t q, int64_t i) { return std::min(i, q + kDecBlock - 1) - q + 1; }

}  // namespace

namespace {

// Columns j … j+4V−1 of row i of C = a·b, each sum from 0 in increasing l.
template <int V>
inline void MulSmallWideTile(double* out, const double* ai, const Strident& b, int64_t j) {
    __m256d t[V];
    for (int v = 0; v < V; ++v) t[v] = _mm256_setzero_pd();
    for (int64_t l = 0; l < b.rows; ++l) {
        const __m256d s = _mm256_set1_pd(ai[l]);
        for (int v = 0; v < V; ++v)
            t[v] = _mm256_add_pd(t[v], _mm256_mul_pd(s, _mm256_loadu_pd(b.Row(l) + j + 4 * v)));
    }
    for (int v = 0; v < V; ++v) _mm256_storeu_pd(out + j + 4 * v, t[v]);
}

}  // namespace

void Strident::MulSmallWide(const Strident& a, const Strident& b) {
    for (int64_t i = 0; i < rows; ++i) {
        const double* ai = a.Row(i);
        double* out = Row(i);
        int64_t j = 0;
        for (; j + 16 <= b.cols; j += 16) MulSmallWideTile<4>(out, ai, b, j);
        for (; j + 4 <= b.cols; j += 4) MulSmallWideTile<1>(out, ai, b, j);
        for (; j < b.cols; ++j) {
            double t = 0;
            for (int64_t l = 0; l < b.rows; ++l) t = t + ai[l] * b.Row(l)[j];
            out[j] = t;
        }
    }
}

namespace {

// Columns j … j+3 of rows i … i+R−1 of C = a·u (u upper triangular, j+4 ≤ its order): the rows share each
// load of u, and a lane takes row k of u only from k up to its own column.
template <int R>
inline void MulUTTile(const Strident& c, const Strident& a, const Strident& u, int64_t i, int64_t j) {
    __m256d t[R];
    const __m256d first = _mm256_loadu_pd(u.Row(0) + j);
    for (int r = 0; r < R; ++r) t[r] = _mm256_mul_pd(_mm256_set1_pd(a.Row(i + r)[0]), first);
    const __m256d lane = _mm256_setr_pd(0, 1, 2, 3);
    for (int64_t k = 1; k < j + 4; ++k) {
        const __m256d uk = _mm256_loadu_pd(u.Row(k) + j);
        // Lanes of columns below k keep their sums.
        const __m256d keep = _mm256_cmp_pd(lane, _mm256_set1_pd(static_cast<double>(k - j)), _CMP_LT_OQ);
        for (int r = 0; r < R; ++r) {
            const __m256d sum = _mm256_add_pd(t[r], _mm256_mul_pd(_mm256_set1_pd(a.Row(i + r)[k]), uk));
            t[r] = k <= j ? sum : _mm256_blendv_pd(sum, t[r], keep);
        }
    }
    for (int r = 0; r < R; ++r) _mm256_storeu_pd(c.Row(i + r) + j, t[r]);
}

}  // namespace

void Strident::MulUT(const Strident& a, const Strident& u) {
    const int64_t w = a.cols;
    if (rows <= 0 || w <= 0) return;
    for (int64_t j = 0; j + 4 <= w; j += 4) {
        int64_t i = 0;
        for (; i + 4 <= rows; i += 4) MulUTTile<4>(*this, a, u, i, j);
        for (; i < rows; ++i) MulUTTile<1>(*this, a, u, i, j);
    }
    for (int64_t i = 0; i < rows; ++i)
        for (int64_t j = w - w % 4; j < w; ++j) {
            double sum = a.Row(i)[0] * u.Row(0)[j];
            for (int64_t k = 1; k <= j; ++k) sum = sum + a.Row(i)[k] * u.Row(k)[j];
            Row(i)[j] = sum;
        }
}

void Strident::TMulDec(const Strident& a, const Strident& b) {
    if (rows < 1) return;
    for (int64_t q = 0; q < cols; q += kDecBlock) {
        const int64_t w = std::min(kDecBlock, cols - q);
        const int64_t widths[4] = {w, w, w, w};
        int64_t i = 0;
        for (; i + 4 <= rows; i += 4) {
            const int64_t four[4] = {i, i + 1, i + 2, i + 3};
            DecRows<4>(*this, a, b, four, q, widths);
        }
        // Two or three rows left share the loads of b; one alone runs through the row buffer.
        const int64_t rest[3] = {i, i + 1, i + 2};
        if (rows - i == 3) DecRows<3>(*this, a, b, rest, q, widths);
        if (rows - i == 2) DecRows<2>(*this, a, b, rest, q, widths);
        if (rows - i == 1) DecRow(*this, a, b, i, q, w);
    }
}

void Strident::TMulDecCol(const Strident& a, const Strident& b) {
    const int64_t n = a.cols;
    if (n < 1) return;
    alignas(32) double t[kWidePanel];
    for (int64_t p = 0; p < n; p += kWidePanel) {
        const int64_t w = std::min(kWidePanel, n - p);
        Clear(t, w);
        for (int64_t k = 0; k < a.rows; ++k) AddScaled(t, b.data[k * b.stride], a.Row(k) + p, w);
        if (stride == 1)
            Subtract(data + p, t, w);
        else
            for (int64_t j = 0; j < w; ++j) data[(p + j) * stride] -= t[j];
    }
}

void Strident::TMulDecSym(const Strident& a, const Strident& b) {
    for (int64_t q = 0; q < cols; q += kDecBlock) {
        int64_t i = q;
        for (; i + 4 <= rows; i += 4) {
            const int64_t four[4] = {i, i + 1, i + 2, i + 3};
            const int64_t widths[4] = {LowerWidth(q, i), LowerWidth(q, i + 1), LowerWidth(q, i + 2),
                                       LowerWidth(q, i + 3)};
            DecRows<4>(*this, a, b, four, q, widths);
        }
        for (; i < rows; ++i) DecRow(*this, a, b, i, q, LowerWidth(q, i));
    }
}

void Strident::TMulDecRows(const Strident& a, const Strident& b, const int64_t* list, int64_t count, bool lower) {
    for (int64_t q = 0; q < cols; q += kDecBlock) {
        const int64_t w = std::min(kDecBlock, cols - q);
        int64_t n = lower ? std::lower_bound(list, list + count, q) - list : 0;
        for (; n + 4 <= count; n += 4) {
            const int64_t* four = list + n;
            int64_t widths[4];
            for (int r = 0; r < 4; ++r) widths[r] = lower ? LowerWidth(q, four[r]) : w;
            DecRows<4>(*this, a, b, four, q, widths);
        }
        // One row alone runs faster through the row buffer than through one accumulator.
        int64_t widths[3] = {0, 0, 0};
        for (int r = 0; n + r < count; ++r) widths[r] = lower ? LowerWidth(q, list[n + r]) : w;
        if (count - n == 3) DecRows<3>(*this, a, b, list + n, q, widths);
        if (count - n == 2) DecRows<2>(*this, a, b, list + n, q, widths);
        if (count - n == 1) DecRow(*this, a, b, list[n], q, widths[0]);
    }
}

void Strident::TMulDecSymBlk(const Strident& a, const Strident& b) {
    const int64_t n = rows;
    if (n < 1) return;
    const int64_t nb = (n + kDecBlock - 1) / kDecBlock;
    std::vector<int64_t> blockSize(nb, kDecBlock);
    blockSize[nb - 1] = n - kDecBlock * (nb - 1);
    std::vector<std::pair<int64_t, int64_t>> pairs;
    pairs.reserve(nb * (nb + 1) / 2 + 2);
    for (int64_t h = 0; h < nb; ++h)
        for (int64_t g = 0; g <= h; ++g) pairs.emplace_back(h, g);
    for (const auto& [h, g] : pairs) {
        const Strident ah{a.data + kDecBlock * h, a.rows, blockSize[h], a.stride};
        const Strident bg{b.data + kDecBlock * g, b.rows, blockSize[g], b.stride};
        Strident chg{data + kDecBlock * h * stride + kDecBlock * g, blockSize[h], blockSize[g], stride};
        if (h == g)
            chg.TMulDecSym(ah, bg);
        else
            chg.TMulDec(ah, bg);
    }
}
