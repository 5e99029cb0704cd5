/*
 * Storage management and small direct kernels for the row-major matrix. Mul and Inv3x3 write into
 * storage the caller has already sized; here only SetSize and Resize replace the block. Both may
 * hand data to realloc, so it must be null or a malloc-family block, not borrowed storage.
 */
#include "Mave/Main/numerics/Matrix.h"

#include <cstdlib>
#include <new>

#include "Mave/Main/numerics/UsableBytes.h"

Matrix::~Matrix() {
    if (data) free(data);
}

void Matrix::Mul(const Matrix& a, const Matrix& b) {
    const int64_t r = rows, c = cols, k = a.cols;
    if (r < 1 || c < 1) return;
    if (k < 1) {
        for (int64_t i = 0; i < r * c; ++i) data[i] = 0;
        return;
    }
    for (int64_t i = 0; i < r; ++i)
        for (int64_t j = 0; j < c; ++j) {
            double s = 0;
            for (int64_t l = 0; l < k; ++l) s = s + a.data[i * k + l] * b.data[l * c + j];
            data[i * c + j] = s;
        }
}

void Matrix::Inv3x3(const Matrix& m) {
    const double* a = m.data;
    const double det = (a[1] * a[5] - a[4] * a[2]) * a[6] +
                       ((a[0] * a[4] - a[3] * a[1]) * a[8] + a[7] * (a[2] * a[3] - a[5] * a[0]));
    // Only a determinant of exactly zero counts as singular; a nearly singular matrix still gets
    // its very large inverse.
    const double f = det != 0 ? 1 / det : 0;
    data[0] = (a[4] * a[8] - a[7] * a[5]) * f;
    data[1] = (a[2] * a[7] - a[8] * a[1]) * f;
    data[2] = (a[1] * a[5] - a[4] * a[2]) * f;
    data[3] = (a[5] * a[6] - a[8] * a[3]) * f;
    data[4] = (a[0] * a[8] - a[6] * a[2]) * f;
    data[5] = (a[2] * a[3] - a[5] * a[0]) * f;
    data[6] = (a[3] * a[7] - a[6] * a[4]) * f;
    data[7] = (a[1] * a[6] - a[7] * a[0]) * f;
    data[8] = (a[0] * a[4] - a[3] * a[1]) * f;
}

void Matrix::SaveRotation(Transform& t) const {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) t.r[j][i] = data[i * 3 + j];
    t.t[0] = t.t[1] = t.t[2] = 0;
}

void Matrix::SetSize(int64_t r, int64_t c) {
    // Elements keep their flat position: going from 2×3 to 2×2, the old (1, 0) at data[3] becomes
    // (1, 1). A null result is accepted for zero elements.
    void* block = realloc(data, static_cast<size_t>(r * c) * sizeof(double));
    if (!block && r * c > 0) throw std::bad_alloc();
    data = static_cast<double*>(block);
    rows = r;
    cols = c;
    size = r * c;
}

void Matrix::Resize(int64_t r, int64_t c) {
    const size_t bytes = static_cast<size_t>(r * c) * sizeof(double);
    // The block's capacity is tested, not size, so shrinking and growing back within it leaves
    // data in place.
    if (!data || UsableBytes(data) < bytes) {
        void* block = data ? realloc(data, bytes) : malloc(bytes);
        if (!block && bytes > 0) throw std::bad_alloc();
        data = static_cast<double*>(block);
    }
    rows = r;
    cols = c;
    size = r * c;
}
