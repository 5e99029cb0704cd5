#include "Mave/Main/numerics/FastChol.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "Mave/Main/numerics/CholCache.h"
#include "Mave/Main/numerics/DotAVX.h"
#include "Mave/Main/numerics/FastCholKernel.h"
#include "Mave/Main/numerics/RowKernels.h"

namespace {

constexpr int kCancelled = 999999;
constexpr int kStackColumn = 256;
// A phase of fewer mul-adds (about 20 µs on one thread) runs on the calling thread: waking the pool costs
// about as much. Measured with numerics_bench on 15 threads, n = 1000, 24-wide band: 17.7 → 8-12 ms against
// a limit of 1e6.
constexpr double kInlineWork = 1e5;

}  // namespace

namespace chol_detail {

void RunOnPool(ParallelTask& task, int count, int chunk, double work) {
    const int threads = CholPoolThreads();
    if (threads == 0 || count < 2 || work < kInlineWork) {
        if (count > 0) task.Run(0, count, 0);
        return;
    }
    if (chunk == 0) chunk = (count + 8 * threads - 1) / (8 * threads);
    task_server->Run(&task, 0, count, chunk);
}

}  // namespace chol_detail

void FastCholColTask::Run(int first, int count, int thread) {
    const int s = column;
    const int c0 = starts[s], w = starts[s + 1] - c0;
    const Strident u{inverse->data, w, w, w};
    Matrix& sc = scratch[thread];
    for (int e = first; e < first + count; ++e) {
        const int g = pairs[2 * e];
        const int r0 = starts[g], h = starts[g + 1] - r0;
        sc.Resize(h, w);
        Strident& block = views[g];
        block = Strident{a + r0 * ld + c0, h, w, ld};
        Strident panel{sc.data, h, w, w};
        panel.MulUT(block, u);
        for (int i = 0; i < h; ++i) memcpy(block.Row(i), panel.Row(i), sizeof(double) * w);
        if (w > 0) DotDecLower(a + r0 * ld + r0, ld, panel.data, w, h, w);
    }
}

void FastCholRedTask::Run(int first, int count, int) {
    for (int e = first; e < first + count; ++e) {
        if (failure.load(std::memory_order_relaxed) != -1) return;
        const int m = pairs[2 * e], j = pairs[2 * e + 1];
        if (m < 0) {
            Factor(j);
            continue;
        }
        const int hm = starts[m + 1] - starts[m], hj = starts[j + 1] - starts[j];
        const Strident& vm = views[m];
        const Strident& vj = views[j];
        const int64_t w = vm.cols;
        if (hm <= 0 || hj <= 0 || w <= 0) continue;
        DotDecBlock(a + starts[m] * ld + starts[j], ld, vm.data, vm.stride, hm, vj.data, vj.stride, hj, w);
    }
}

bool FastCholRedTask::Factor(int d) {
    const int r0 = starts[d], m = starts[d + 1] - r0;
    double* base = a + r0 * ld + r0;
    auto D = [&](int i) { return base + i * ld; };
    double stackColumn[kStackColumn];
    std::unique_ptr<double[]> heapColumn;
    double* column = stackColumn;
    if (m > kStackColumn) {
        heapColumn.reset(new double[m]);
        column = heapColumn.get();
    }
    for (int j = 0; j < m; ++j) {
        const double p = D(j)[j];
        if (!(p > 0)) {  // a NaN pivot is not positive either
            failure.store(r0 + j, std::memory_order_relaxed);
            return false;
        }
        const double root = std::sqrt(p);
        D(j)[j] = root;
        column[j] = root;
        const double inv = 1 / root;
        for (int k = j + 1; k < m; ++k) {
            const double t = inv * D(k)[j];
            D(k)[j] = t;
            column[k] = t;
            SubScaled(D(k) + j + 1, t, column + j + 1, k - j);
        }
    }
    inverse->SetSize(m, m);
    double* U = inverse->data;
    for (int i = m - 1; i >= 0; --i) {
        const double f = 1 / D(i)[i];
        double* ui = U + i * m;
        ui[i] = f;
        for (int c = i + 1; c < m; ++c) ui[c] = f * ui[c];
        for (int k = 0; k < i; ++k) {
            const double t = -D(i)[k];
            double* uk = U + k * m;
            uk[i] = f * t;
            AddScaled(uk + i + 1, t, ui + i + 1, m - i - 1);
        }
    }
    return true;
}

namespace chol_detail {

int FactorBlocks(double* a, int64_t ld, int nb, const int* starts, char* map, Matrix* scratch,
                 volatile int* cancel, int chunk) {
    std::vector<int> pairs(2 * (static_cast<size_t>(nb) * (nb + 1) / 2 + 2));
    std::vector<Strident> views(nb);
    Matrix inverse;
    auto nonZero = [&](int g, int s) { return !map || map[static_cast<int64_t>(g) * nb + s] != 0; };
    auto size = [&](int k) { return static_cast<double>(starts[k + 1] - starts[k]); };

    FastCholColTask col;
    col.a = a;
    col.ld = ld;
    col.starts = starts;
    col.pairs = pairs.data();
    col.views = views.data();
    col.inverse = &inverse;
    col.scratch = scratch;
    FastCholRedTask red;
    red.a = a;
    red.ld = ld;
    red.starts = starts;
    red.pairs = pairs.data();
    red.views = views.data();
    red.inverse = &inverse;

    int result = -1;
    if (red.Factor(0))
        for (int s = 0;; ++s) {
            if (s == nb) break;
            if (cancel && *cancel) {
                result = kCancelled;
                break;
            }
            const double w = size(s);
            double work = 0;  // mul-adds of the phase
            int count = 0;
            for (int g = s + 1; g < nb; ++g)
                if (nonZero(g, s)) {
                    pairs[2 * count] = g;
                    pairs[2 * count + 1] = s;
                    ++count;
                    work += size(g) * w * (w + size(g)) / 2;
                }
            col.column = s;
            RunOnPool(col, count, chunk, work);

            count = 0;
            work = 0;
            if (s + 1 < nb) {
                pairs[0] = -1;
                pairs[1] = s + 1;
                count = 1;
                work = size(s + 1) * size(s + 1) * size(s + 1) / 2;
            }
            for (int m = s + 2; m < nb; ++m) {
                if (!nonZero(m, s)) continue;
                for (int j = s + 1; j < m; ++j) {
                    if (!nonZero(j, s)) continue;
                    pairs[2 * count] = m;
                    pairs[2 * count + 1] = j;
                    ++count;
                    work += size(m) * size(j) * w;
                    if (map) map[static_cast<int64_t>(m) * nb + j] = 1;
                }
            }
            RunOnPool(red, count, chunk, work);
            if (red.failure.load(std::memory_order_relaxed) != -1) break;
        }
    const int failed = red.failure.load(std::memory_order_relaxed);
    return failed != -1 ? failed : result;
}

}  // namespace chol_detail

int FastChoPar(double* a, int64_t ld, int n, int nb, const int* starts, char* map, CholCache* cache,
               volatile int* cancel) {
    if (nb == 0 || n == 0) return -1;
    const int threads = CholPoolThreads() > 0 ? CholPoolThreads() : 1;
    std::unique_ptr<Matrix[]> own;
    Matrix* scratch;
    if (cache) {
        cache->EnsureThreadScratch(threads);
        scratch = cache->threadScratch;
    } else {
        own.reset(new Matrix[threads]);
        scratch = own.get();
    }
    return chol_detail::FactorBlocks(a, ld, nb, starts, map, scratch, cancel, 0);
}

int Matrix::FastCholAxb(Matrix& x, const Matrix& b, int nb, const int* starts, char* map, double,
                        Matrix* diag, CholCache* cache, volatile int* cancel) {
    const int n = static_cast<int>(rows);
    if (n == 0) return 0;
    const int c = FastChoPar(data, cols, n, nb, starts, map, cache, cancel);
    if (cancel && *cancel) return kCancelled;
    if (c >= 0) return c;
    if (diag) diag->SetSize(cols, 1);
    auto L = [&](int64_t j) { return data + j * cols; };
    double* xv = x.data;
    for (int j = 0; j < n; ++j) {
        const double s = dot_AVX(xv, L(j), j);
        xv[j] = (1 / L(j)[j]) * (b.data[j] - s);
    }
    for (int e = n - 1; e >= 0; --e) {
        xv[e] = xv[e] / L(e)[e];
        if (diag) diag->data[e] = L(e)[e];
        SubScaled(xv, xv[e], L(e), e);
    }
    return c;
}
