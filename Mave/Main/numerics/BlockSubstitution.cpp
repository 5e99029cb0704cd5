#include "Mave/Main/numerics/BlockSubstitution.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Mave/Main/numerics/DotAVX.h"
#include "Mave/Main/numerics/RowKernels.h"

namespace {

constexpr int64_t kDotBlock = 16;

// A value whose zero products leave every sum and difference of the substitutions unchanged.
bool Plain(double v) { return std::isfinite(v) && !(v == 0 && std::signbit(v)); }

// Appends the span [begin, end) to the spans of to from index first on, joining it to the last when they
// meet or overlap.
void Join(std::vector<int64_t>& to, size_t first, int64_t begin, int64_t end) {
    if (to.size() > first && begin <= to.back())
        to.back() = std::max(to.back(), end);
    else
        to.insert(to.end(), {begin, end});
}

int64_t RoundDown(int64_t v) { return v / kDotBlock * kDotBlock; }
int64_t RoundUp(int64_t v) { return RoundDown(v + kDotBlock - 1); }

// Per block row m, the column spans [begin, end) of its non-zero blocks left of the diagonal, neighbours
// joined, as pairs at exact[2·exactAt[m] …] up to exactAt[m + 1]; and the same widened to dot_AVX's blocks
// of 16 and closed by the diagonal block up to the order rounded up, at widened and widenedAt.
struct RowSpans {
    std::vector<int64_t> exact, widened;
    std::vector<int> exactAt, widenedAt;

    RowSpans(int nb, const int* starts, const char* map) : exactAt(nb + 1, 0), widenedAt(nb + 1, 0) {
        for (int m = 0; m < nb; ++m) {
            const size_t exactFirst = exact.size(), widenedFirst = widened.size();
            for (int s = 0; s < m; ++s)
                if (map[static_cast<int64_t>(m) * nb + s] != 0)
                    Join(exact, exactFirst, starts[s], starts[s + 1]);
            for (size_t k = exactFirst; k < exact.size(); k += 2)
                Join(widened, widenedFirst, RoundDown(exact[k]), RoundUp(exact[k + 1]));
            Join(widened, widenedFirst, RoundDown(starts[m]), RoundUp(starts[nb]));
            exactAt[m + 1] = static_cast<int>(exact.size() / 2);
            widenedAt[m + 1] = static_cast<int>(widened.size() / 2);
        }
    }
};

}  // namespace

void SubstituteBlocks(const double* a, int64_t ld, int n, int nb, const int* starts, const char* map,
                      const double* b, double* x, double* diag) {
    auto L = [&](int64_t j) { return a + j * ld; };
    const bool blocked = nb > 0 && starts && map;
    const RowSpans spans(blocked ? nb : 0, starts, map);
    bool skip = blocked;
    int m = 0;
    for (int j = 0; j < n; ++j) {
        while (blocked && j >= starts[m + 1]) ++m;
        const double s = skip ? dot_AVX_Spans(x, L(j), j, spans.widened.data() + 2 * spans.widenedAt[m],
                                              spans.widenedAt[m + 1] - spans.widenedAt[m])
                              : dot_AVX(x, L(j), j);
        x[j] = (1 / L(j)[j]) * (b[j] - s);
        skip = skip && Plain(x[j]);
    }
    for (int e = n - 1; e >= 0; --e) {
        while (blocked && m > 0 && e < starts[m]) --m;
        x[e] = x[e] / L(e)[e];
        if (diag) diag[e] = L(e)[e];
        skip = skip && Plain(x[e]);
        if (!skip) {
            SubScaled(x, x[e], L(e), e);
            continue;
        }
        for (int k = spans.exactAt[m]; k < spans.exactAt[m + 1]; ++k) {
            const int64_t begin = spans.exact[2 * k], end = spans.exact[2 * k + 1];
            SubScaled(x + begin, x[e], L(e) + begin, end - begin);
        }
        SubScaled(x + starts[m], x[e], L(e) + starts[m], e - starts[m]);
    }
}
