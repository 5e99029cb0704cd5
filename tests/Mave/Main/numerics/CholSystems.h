#pragma once
// Test systems of the Cholesky solvers: a view of a vector as a Matrix, the worst residual of a solution and
// a block-sparse symmetric positive-definite system for the block solver.

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "Mave/Main/numerics/CholCache.h"
#include "Mave/Main/numerics/Matrix.h"

using Vec = std::vector<double>;

struct View {
    Matrix m;
    View(Vec& v, int64_t r, int64_t c) : m(v.data(), r, c, r * c) {}
    ~View() { m.data = nullptr; }
};

// The largest |sym·x − b| over the n rows of the full symmetric matrix sym.
inline double MaxResidual(const Vec& sym, const Vec& x, const Vec& b, int n) {
    double worst = 0;
    for (int i = 0; i < n; ++i) {
        double s = -b[i];
        for (int j = 0; j < n; ++j) s += sym[i * n + j] * x[j];
        worst = std::max(worst, std::fabs(s));
    }
    return worst;
}

// A block-sparse symmetric positive-definite system: the listed lower blocks (g, s) and the diagonal blocks
// random, every other block zero; the upper triangle holds unrelated values, which must not be read.
struct BlockSystem {
    std::vector<int> starts;
    int n, nb;
    Vec a, sym, b;
    std::vector<char> map;

    BlockSystem(std::vector<int> blockStarts, const std::set<std::pair<int, int>>& blocks, unsigned seed)
        : starts(std::move(blockStarts)), n(starts.back()), nb(static_cast<int>(starts.size()) - 1) {
        std::mt19937 gen(seed);
        std::uniform_real_distribution<double> u(-1, 1);
        a.assign(static_cast<size_t>(n) * n, 0);
        map.assign(static_cast<size_t>(nb) * nb, 0);
        for (int g = 0; g < nb; ++g)
            for (int s = 0; s <= g; ++s) {
                const bool used = g == s || blocks.count({g, s});
                if (g != s) map[g * nb + s] = used;
                if (!used) continue;
                for (int i = starts[g]; i < starts[g + 1]; ++i)
                    for (int j = starts[s]; j < starts[s + 1] && j <= i; ++j)
                        a[i * n + j] = i == j ? n + u(gen) : u(gen);
            }
        sym = a;
        for (int i = 0; i < n; ++i)
            for (int j = i + 1; j < n; ++j) {
                sym[i * n + j] = a[j * n + i];
                a[i * n + j] = 1e6 * u(gen);
            }
        b.resize(n);
        for (double& v : b) v = u(gen);
    }

    struct Result {
        int code;
        Vec x, factor, diag;
        std::vector<char> map;
    };

    Result Solve(CholCache* cache, volatile int* cancel = nullptr) const {
        Result r{0, Vec(n, -3.0), a, {}, map};
        Vec bc = b;
        View ma(r.factor, n, n), mb(bc, n, 1), mx(r.x, n, 1);
        Matrix diag;
        r.code = ma.m.FastCholAxb(mx.m, mb.m, nb, starts.data(), r.map.data(), 0, &diag, cache, cancel);
        r.diag.assign(diag.data, diag.data + diag.size);
        return r;
    }

    double Residual(const Vec& x) const { return MaxResidual(sym, x, b, n); }
};
