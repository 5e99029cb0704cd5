#include "Mave/Main/numerics/FastCholKernel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "Mave/Main/numerics/DotAVX.h"

namespace {

using Vec = std::vector<double>;

Vec Random(size_t count, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    Vec v(count);
    for (double& x : v) x = u(gen) * (1 + 1e3 * (gen() % 7 == 0));  // mixed magnitudes show the order
    return v;
}

// Bit for bit the loop of dot_AVX calls, for every tail of the 16-, 4- and 2-element steps and for odd
// tile edges; strides wider than the rows, and elements outside the block must stay untouched.
TEST(FastCholKernel, MatchesDotAvxLoop) {
    for (int w : {0, 1, 2, 3, 4, 5, 7, 8, 15, 16, 17, 18, 19, 20, 24, 31, 33, 46, 48, 50, 64, 67})
        for (int rows : {1, 2, 3, 5, 8})
            for (int cols : {1, 2, 3, 4, 7}) {
                SCOPED_TRACE(testing::Message() << "w " << w << " rows " << rows << " cols " << cols);
                const int64_t ldx = w + 3, ldy = w + 1, ldc = cols + rows + 2;
                const Vec x = Random(rows * ldx, w + 1), y = Random(cols * ldy, w + 2);
                const Vec c0 = Random(rows * ldc, w + 3);
                Vec block = c0, expected = c0;
                for (int k = 0; k < rows; ++k)
                    for (int l = 0; l < cols; ++l)
                        expected[k * ldc + l] -= dot_AVX(&x[k * ldx], &y[l * ldy], w);
                DotDecBlock(block.data(), ldc, x.data(), ldx, rows, y.data(), ldy, cols, w);
                EXPECT_EQ(memcmp(block.data(), expected.data(), sizeof(double) * block.size()), 0);

                Vec lower = c0;
                expected = c0;
                for (int k = 0; k < rows; ++k)
                    for (int l = 0; l <= k; ++l) expected[k * ldc + l] -= dot_AVX(&x[k * ldx], &x[l * ldx], w);
                DotDecLower(lower.data(), ldc, x.data(), ldx, rows, w);
                EXPECT_EQ(memcmp(lower.data(), expected.data(), sizeof(double) * lower.size()), 0);
            }
}

// Signed zeros: a sum of zero products keeps dot_AVX's sign, and so does the element it is taken from.
TEST(FastCholKernel, KeepsSignedZeros) {
    for (int w : {4, 6, 16, 18}) {
        Vec x(2 * w, -0.0), y(2 * w, 0.0);
        Vec c = {-0.0, 0.0, -0.0, -0.0}, expected = c;
        for (int k = 0; k < 2; ++k)
            for (int l = 0; l < 2; ++l) expected[k * 2 + l] -= dot_AVX(&x[k * w], &y[l * w], w);
        DotDecBlock(c.data(), 2, x.data(), w, 2, y.data(), w, 2, w);
        EXPECT_EQ(memcmp(c.data(), expected.data(), sizeof(double) * c.size()), 0) << w;
    }
}

}  // namespace
