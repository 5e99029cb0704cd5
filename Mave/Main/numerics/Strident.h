#pragma once
// Strided views onto blocks of row-major arrays of doubles: element (i, j) is data[i·stride + j]. A view owns
// nothing. The view of block (r0, c0), h×w, of an array with row stride ld is {base + r0·ld + c0, h, w, ld}.
//
// The products below write into this view (C) and read two others, which must not share C's storage. Each
// element's sum is formed from 0 in the order stated and, for the decrement kernels, subtracted from C once;
// the blocking changes which elements are worked on together, never an element's arithmetic. Shapes are not
// checked: views smaller than the shapes need are a caller error. The kernels keep no state and may run on
// several threads at once on disjoint outputs.

#include <cstdint>

struct Strident {
    double* data;
    int64_t rows;
    int64_t cols;
    int64_t stride;

    double* Row(int64_t i) const { return data + i * stride; }

    // C = a·b (overwrite), C.rows × b.cols; a is C.rows × b.rows. Sums in increasing l.
    void MulSmallWide(const Strident& a, const Strident& b);

    // C = a·u for u upper triangular (a.cols square; only its diagonal and above are read):
    // C[i][j] = Σ_{k ≤ j} a[i][k]·u[k][j], in increasing k.
    void MulUT(const Strident& a, const Strident& u);

    // C −= aᵀ·b: C is R×N, a is K×R, b is K×N; each sum in increasing k.
    void TMulDec(const Strident& a, const Strident& b);

    // c −= aᵀ·b for vectors: c has a.cols elements at multiples of stride, b has a.rows at multiples of
    // b.stride.
    void TMulDecCol(const Strident& a, const Strident& b);

    // The lower triangle (j ≤ i) of the square C −= aᵀ·b; nothing above the diagonal changes.
    void TMulDecSym(const Strident& a, const Strident& b);

    // C −= aᵀ·b (lower: its lower triangle) on the count rows of C listed, ascending, in list; the other rows
    // do not change. Each listed element takes the sum and the subtraction that TMulDec (TMulDecSym) gives it.
    void TMulDecRows(const Strident& a, const Strident& b, const int64_t* list, int64_t count, bool lower);

    // As TMulDecSym, in blocks of 96 rows and columns: diagonal blocks by TMulDecSym, the others by TMulDec.
    void TMulDecSymBlk(const Strident& a, const Strident& b);
};

// A fixed-size view of R rows and C columns, as the lens models write their derivative blocks; its users read
// and write only data and stride.
template <int R, int C>
struct MStrident {
    double* data;
    int64_t rows;
    int64_t cols;
    int64_t stride;

    double& At(int i, int j) const { return data[i * stride + j]; }
};
