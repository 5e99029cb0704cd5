#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <utility>
#include <vector>

#include "CholSystems.h"
#include "Mave/Main/numerics/BlockSubstitution.h"
#include "Mave/Main/numerics/DotAVX.h"
#include "Mave/Main/numerics/RowKernels.h"

namespace {

// The plain substitutions over the whole lower triangle.
Vec PlainSolve(const Vec& a, int n, const Vec& b) {
    Vec x(n);
    for (int j = 0; j < n; ++j) x[j] = (1 / a[j * n + j]) * (b[j] - dot_AVX(x.data(), &a[j * n], j));
    for (int e = n - 1; e >= 0; --e) {
        x[e] = x[e] / a[e * n + e];
        SubScaled(x.data(), x[e], &a[e * n], e);
    }
    return x;
}

// The blocks (g, s), g > s, of nb blocks for which keep(g, s) holds.
template <class Keep>
std::set<std::pair<int, int>> Blocks(int nb, Keep keep) {
    std::set<std::pair<int, int>> blocks;
    for (int g = 1; g < nb; ++g)
        for (int s = 0; s < g; ++s)
            if (keep(g, s)) blocks.insert({g, s});
    return blocks;
}

bool SameBits(const Vec& x, const Vec& y) {
    return x.size() == y.size() && memcmp(x.data(), y.data(), sizeof(double) * x.size()) == 0;
}

// Bit for bit the plain substitutions, for blocks on and off dot_AVX's blocks of 16, bands, isolated blocks
// and a full triangle; for right-hand sides whose values or solutions are −0, infinite or NaN the rows from
// there on must run plain as well, in place as into another array.
TEST(SubstituteBlocks, SameBitsAsThePlainSubstitutions) {
    // The lower triangles of the systems are the factors; their upper ones are not read.
    const BlockSystem factors[] = {
        BlockSystem({0, 5, 17, 18, 40, 64, 70, 118, 170},
                    Blocks(8, [](int g, int s) { return (g * 7 + s) % 3 == 0; }), 1),
        BlockSystem({0, 48, 96, 144, 192, 240, 288, 336, 384, 397},
                    Blocks(9, [](int g, int s) { return g == 8 || g - s <= 2; }), 2),
        BlockSystem({0, 24, 48, 72, 96, 120, 144, 168, 192},
                    Blocks(8, [](int g, int s) { return g - s <= 2; }), 3),
        BlockSystem({0, 30, 61, 90}, {}, 4),
        BlockSystem({0, 20, 33, 60}, Blocks(3, [](int, int) { return true; }), 5),
    };
    const double inf = std::numeric_limits<double>::infinity(),
                 nan = std::numeric_limits<double>::quiet_NaN();
    for (const BlockSystem& f : factors) {
        const int row = f.n / 3;
        struct Case {
            const char* name;
            bool put;  // value goes to b[row]
            double value;
        };
        for (const Case& c : {Case{"finite", false, 0}, Case{"minus zero", true, -0.0},
                              Case{"infinite", true, inf}, Case{"NaN", true, nan}}) {
            SCOPED_TRACE(testing::Message() << "n " << f.n << ", " << c.name);
            Vec rhs = f.b;
            if (c.put) rhs[row] = c.value;
            const Vec expected = PlainSolve(f.a, f.n, rhs);
            Vec x(f.n, 7), diag(f.n);
            SubstituteBlocks(f.a.data(), f.n, f.n, f.nb, f.starts.data(), f.map.data(), rhs.data(), x.data(),
                             diag.data());
            EXPECT_TRUE(SameBits(x, expected));
            for (int j = 0; j < f.n; ++j) ASSERT_EQ(diag[j], f.a[j * f.n + j]);
            Vec inPlace = rhs;
            SubstituteBlocks(f.a.data(), f.n, f.n, f.nb, f.starts.data(), f.map.data(), inPlace.data(),
                             inPlace.data(), nullptr);
            EXPECT_TRUE(SameBits(inPlace, expected));
        }
    }
}

// A −0 in a block of its own, which the plain back substitution turns into +0 through the zero products of
// later rows with negative solutions: left to the skipped blocks it would stay −0.
TEST(SubstituteBlocks, MinusZeroOfAnUncoupledRowTakesThePlainSign) {
    const BlockSystem f({0, 1, 17, 33, 48}, {{3, 2}}, 6);
    Vec b(f.n, -1.0);
    b[0] = -0.0;
    const Vec expected = PlainSolve(f.a, f.n, b);
    Vec x(f.n);
    SubstituteBlocks(f.a.data(), f.n, f.n, f.nb, f.starts.data(), f.map.data(), b.data(), x.data(), nullptr);
    EXPECT_TRUE(SameBits(x, expected));
    EXPECT_FALSE(std::signbit(expected[0]));
}

}  // namespace
