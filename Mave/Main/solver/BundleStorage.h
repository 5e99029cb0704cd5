#pragma once
// Storage helpers of the bundle's matrices: page-aligned blocks that the Matrix destructor can free,
// zeroing with streaming stores, the largest request the matrix pool takes, views and block inversion.

#include <cstdint>
#include <limits>

#include "Mave/Main/numerics/Matrix.h"
#include "Mave/Main/numerics/Strident.h"

// Doubles per zeroing and combining piece: one 4096-byte page.
constexpr int64_t kPieceDoubles = 512;

// Requests above this many doubles do not fit the pool's int sizes.
constexpr int64_t kMaxPoolRequest = std::numeric_limits<int>::max() - 64;

// Gives m r x c elements on a 4096-byte boundary: in its own block when that is so aligned and holds them
// (the contents are then kept, in the old layout), else in a new one of twice the old block or r x c
// elements, whichever is more (the contents are then lost). Throws std::bad_alloc when the allocator fails
// (m is then empty).
void ResizeAligned(Matrix& m, int64_t r, int64_t c);

// As ResizeAligned, returning false instead of throwing; for worker threads.
bool TryResizeAligned(Matrix& m, int64_t r, int64_t c);

// Zeroes count doubles at p with non-temporal stores, then fences.
void StreamZero(double* p, int64_t count);

// The number of pieces of kPieceDoubles covering count elements.
inline int64_t PieceCount(int64_t count) { return (count + kPieceDoubles - 1) / kPieceDoubles; }

// The chunk that splits items into about per pieces per thread: ceil(items / (per x threads)), at least 1.
inline int ChunkOf(int64_t items, int threads, int per) {
    const int64_t parts = static_cast<int64_t>(per) * (threads > 1 ? threads : 1);
    const int64_t chunk = (items + parts - 1) / parts;
    return static_cast<int>(chunk > 1 ? chunk : 1);
}

// The whole of m as a view.
inline Strident ViewOf(const Matrix& m) { return {m.data, m.rows, m.cols, m.cols}; }

// inverse = the pseudo-inverse of the square frame block diag (singular values not above 1e-10 of the
// largest dropped), with work[0..3] as the decomposition's scratch. Throws std::bad_alloc.
void InvertFrameBlock(Matrix& inverse, const Matrix& diag, Matrix* work);
