#pragma once
// The dense row-major matrix of doubles shared by the numeric kernels: element (i, j) is data[i·cols + j],
// so cols is also the row stride. A column vector has cols = 1.
//
// Ownership: the destructor frees data with free when it is not null, so data is null, a malloc-family
// block, or borrowed storage (a stack array, a pool block, a slice) whose lender clears data before the
// destructor runs. A matrix is not copied (two owners would free one block); it is used by one thread at a
// time.

#include <cstdint>

#include "Mave/Main/numerics/Transform.h"

struct CholCache;

struct Matrix {
    double* data = nullptr;
    int64_t rows = 0;
    int64_t cols = 0;
    int64_t size = 0;  // element count, rows·cols after either resize

    Matrix() = default;
    Matrix(double* d, int64_t r, int64_t c, int64_t s) : data(d), rows(r), cols(c), size(s) {}
    Matrix(const Matrix&) = delete;
    Matrix& operator=(const Matrix&) = delete;
    ~Matrix();

    // this = a·b, with a read as rows×a.cols and b as a.cols×cols (row stride cols); nothing when rows or
    // cols is below 1, zeros when a.cols is. this shares storage with neither.
    void Mul(const Matrix& a, const Matrix& b);

    // this (3×3) = the inverse of a (3×3); nine zeros when a is singular. this is not a.
    void Inv3x3(const Matrix& a);

    // Stores the transpose of this 3×3 matrix as the rotation of t, with a zero translation.
    void SaveRotation(Transform& t) const;

    // Reallocates data to exactly r·c doubles. Elements are kept, never cleared. Throws std::bad_alloc
    // when the allocator fails (the matrix is then unchanged).
    void SetSize(int64_t r, int64_t c);

    // As SetSize, but keeps a block that already holds r·c doubles, so storage only grows.
    void Resize(int64_t r, int64_t c);

    // Solvers through a singular value decomposition A = U·diag(w)·Vᵀ of a copy of this m×n matrix
    // (m = rows, n = cols), which they never change; each allocates its work storage for the call only.
    // Threshold rule of every tol: tol ≥ 0 is absolute, tol < 0 is relative, t = tol·(−wmax); a value
    // w[j] > t survives with 1/w[j], one ≤ t is dropped. sv, when given, is set to n×1 and receives all n
    // singular values in the decomposition's order, only after a successful decomposition.

    // The number of singular values above the threshold; 0 when the decomposition fails.
    int Rank(double tol, Matrix* sv) const;

    // Minimum-norm least-squares solution of this·x = b into the first n elements of x (b: first m).
    // Returns the dropped count; −1 when the decomposition fails, with the first x.size elements zeroed.
    int Axb(Matrix& x, const Matrix& b, double tol, Matrix* sv) const;

    // As Axb for a square matrix through the cancellable column-major SVDflip, which reads the storage
    // transposed: it solves thisᵀ·x = b (the same for the symmetric matrices of its user). Cancellation
    // and a failed decomposition both return −1 with x zeroed; the caller reads its flag. A non-square
    // matrix returns −1 the same way.
    int AxbFlip(Matrix& x, const Matrix& b, double tol, Matrix* sv, volatile int* cancel) const;

    // The right singular vector of the smallest (first of equals) singular value into out: out.rows
    // elements when out.cols = 1, else out.cols consecutive elements of each of out's rows of V from that
    // column. Returns that value (1e30 and out untouched when no column has one below it); −1.0 when the
    // decomposition fails, leaving out alone.
    double NullVec(Matrix& out) const;

    // As NullVec for the largest (first of equals) singular value; 0 and out untouched when none is positive.
    double PrincipalVec(Matrix& out) const;

    // this (n×n) = V·diag(w⁻)·Uᵀ of the m·n elements of src in this shape; src may be this. Returns the
    // dropped count; −1 when the decomposition fails, leaving this alone.
    int MInv(const Matrix& src, double tol);

    // out's storage = n rows of m elements of the pseudo-inverse (out is not resized). Returns the dropped
    // count; −1 when the decomposition fails, leaving out alone.
    int PseudoInv(Matrix& out, double tol) const;

    // As MInv, handing the decomposition back: u (m×n) = U, v (n×n) = V·diag(w⁻), w and winv (n×1) = the
    // values and their thresholded inverses; all four sized with Resize. On failure this becomes the
    // identity, winv is not written, and −1 is returned.
    int MInvDecomp(const Matrix& src, Matrix& u, Matrix& v, Matrix& w, Matrix& winv, double tol);

    // Solves this·x = b for a symmetric positive-definite square matrix of order n = rows, reading only
    // its lower triangle and never changing it, by a Cholesky factorisation of a symmetrically permuted
    // copy: blocked and parallel on task_server with static pivoting by the diagonal when the pool has
    // threads, serial with pivoting on the largest remaining diagonal otherwise. x receives the first n
    // elements (not resized); b gives the first n. tol is not consulted: a pivot fails when not positive.
    // diag, on success, is set to cols×1 and receives L's diagonal in factor order. cache keeps the work
    // buffers from call to call (one solve at a time); without it the call uses its own. cancel is read on
    // the parallel path before each block column. Returns 0 on success (and for n = 0, touching nothing),
    // n + 1 when cancelled, n when a pivot failed on the parallel path, the number of columns not factored
    // on the serial path; x and diag are then untouched.
    int CholAxb(Matrix& x, const Matrix& b, double tol, Matrix* diag, CholCache* cache, volatile int* cancel) const;

    // Solves this·x = b for a symmetric positive-definite matrix of order n = rows (row stride cols) whose
    // lower triangle is cut into nb blocks at starts[0 … nb] (0 … n) with a row-major nb×nb block map:
    // byte [g·nb + s], g > s, is 0 when block (g, s) is zero. The lower triangle is factored in place into
    // L (the upper one is never touched), zero blocks are skipped unless fill-in makes them non-zero
    // (their bytes are then set to 1), block columns run on task_server. x and b may be the same matrix.
    // tol is not consulted. diag, on success, is set to cols×1 and receives L's diagonal. cache supplies
    // the per-thread scratch. Returns −1 on success, 999999 when the cancel flag is set after the
    // factorisation, the row whose pivot was not positive otherwise, 0 when n = 0; x and diag are written
    // only on success. A failed or cancelled call leaves this partly factored.
    int FastCholAxb(Matrix& x, const Matrix& b, int nb, const int* starts, char* map, double tol, Matrix* diag,
                    CholCache* cache, volatile int* cancel);
};
