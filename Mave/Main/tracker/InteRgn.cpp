#include "Mave/Main/tracker/InteRgn.h"

#include <mutex>

Matrix cogen;

namespace {

constexpr int kSamples = 25;
constexpr int kTerms = 6;

}  // namespace

void InteRgnSetup() {
    static std::mutex building;
    std::lock_guard<std::mutex> hold(building);
    if (cogen.rows != 0) return;

    // Design matrix A (25 × 6) and its transpose, row 5(y + 2) + (x + 2) = [x², 2xy, y², 2x, 2y, 1].
    Matrix design, designT, normal, inverse, op;
    design.SetSize(kSamples, kTerms);
    designT.SetSize(kTerms, kSamples);
    for (int y = -2; y <= 2; ++y)
        for (int x = -2; x <= 2; ++x) {
            const int row = 5 * (y + 2) + (x + 2);
            const double terms[kTerms] = {double(x * x), 2.0 * x * y, double(y * y), 2.0 * x, 2.0 * y, 1.0};
            for (int k = 0; k < kTerms; ++k) {
                design.data[row * kTerms + k] = terms[k];
                designT.data[k * kSamples + row] = terms[k];
            }
        }
    normal.SetSize(kTerms, kTerms);
    normal.Mul(designT, design);
    inverse.SetSize(kTerms, kTerms);
    if (inverse.MInv(normal, -1e-10) < 0) return;
    op.SetSize(kTerms, kSamples);
    op.Mul(inverse, designT);

    // Hand the finished block over, so that a throw above leaves cogen empty.
    cogen.data = op.data;
    cogen.rows = op.rows;
    cogen.cols = op.cols;
    cogen.size = op.size;
    op.data = nullptr;
}
