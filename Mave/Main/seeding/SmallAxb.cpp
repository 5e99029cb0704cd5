#include "Mave/Main/seeding/SmallAxb.h"

#include "Mave/Main/numerics/Matrix.h"

namespace {

// A Matrix header over storage it does not own.
struct Borrowed : Matrix {
    Borrowed(const double* d, int r, int c) : Matrix(const_cast<double*>(d), r, c, int64_t{r} * c) {}
    ~Borrowed() { data = nullptr; }
};

}  // namespace

int SmallAxb(const double* a, int rows, int cols, const double* b, double* x) {
    const Borrowed A(a, rows, cols), B(b, rows, 1);
    Borrowed X(x, cols, 1);
    return A.Axb(X, B, -1e-6, nullptr);
}
