#include "Mave/Main/numerics/SVDflip.h"

#include <memory>

#include "Mave/Main/numerics/DotAVX.h"
#include "Mave/Main/numerics/RowKernels.h"
#include "Mave/Main/numerics/SVDImpl.h"

namespace {

constexpr long kPollElements = 160000;

// Column-major a with leading dimension m and v with leading dimension ldv; columns are contiguous.
struct ColMajor {
    double* a;
    double* v;
    int m;
    int n;
    int ldv;
    double* rowSums;  // m doubles for the row reflections
    volatile int* cancel;

    double& A(int i, int j) { return a[i + static_cast<long>(m) * j]; }
    double& V(int i, int j) { return v[i + static_cast<long>(ldv) * j]; }
    double* ColA(int j) { return a + static_cast<long>(m) * j; }
    double* ColV(int j) { return v + static_cast<long>(ldv) * j; }
    double ColDot(int i, int j, int k0) { return dot_AVX(ColA(i) + k0, ColA(j) + k0, m - k0); }
    // The rows' sums are gathered column by column, which keeps each sum's order and walks contiguous
    // memory; no row is updated before every sum is formed, and the sums read only row i (< l).
    void RowReflect(int i, int l, const double* e) {
        for (int j = l; j < m; ++j) rowSums[j] = 0;
        for (int k = l; k < n; ++k) {
            const double aik = A(i, k);
            const double* col = ColA(k);
            for (int j = l; j < m; ++j) rowSums[j] += col[j] * aik;
        }
        for (int k = l; k < n; ++k) {
            const double ek = e[k];
            double* col = ColA(k);
            for (int j = l; j < m; ++j) col[j] = col[j] + rowSums[j] * ek;
        }
    }
    void RotA(int p, int q, double c, double s) { vecrot(ColA(p), ColA(q), c, s, m); }
    void RotV(int p, int q, double c, double s) { vecrot(ColV(p), ColV(q), c, s, n); }
    void NegV(int k) {
        double* col = ColV(k);
        for (int r = 0; r < n; ++r) col[r] = -col[r];
    }
    bool Cancelled() const { return cancel && *cancel != 0; }
};

}  // namespace

int SVDflip(double* a, double* v, int m, int n, double* w, volatile int* cancel) {
    if (n <= 0) return -1;
    std::unique_ptr<double[]> work(new double[static_cast<long>(n) + (m > 0 ? m : 0)]);
    const bool poll = static_cast<long>(m) * n >= kPollElements;
    // A leading dimension of m would overlap the columns of v when m < n.
    ColMajor lay{a, v, m, n, m > n ? m : n, work.get() + n, poll ? cancel : nullptr};
    return svd_detail::GolubReinsch(lay, m, n, w, work.get());
}
