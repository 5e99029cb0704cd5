#include "Mave/Main/tracker/LIWindowSums.h"

#include <algorithm>
#include <new>

namespace {

// d and dd of columns [x, x + columns): the sums of rows values, values + step rowStride, ... and of
// their squares, a fixed number of columns at a time down all the rows, the sums kept in registers.
template <int columns>
void SumDownColumns(const float* values, int64_t rowStride, int rows, int step, int x, double* d,
                    double* dd) {
    double sum[columns] = {}, squares[columns] = {};
    for (int j = 0; j < rows; ++j) {
        const float* row = values + j * step * rowStride + x;
        for (int k = 0; k < columns; ++k) {
            const double v = row[k];
            sum[k] += v;
            squares[k] += v * v;
        }
    }
    std::copy_n(sum, columns, d + x);
    std::copy_n(squares, columns, dd + x);
}

// The sums of w columns: sixteen at a time, then four, then one.
void SumDown(const float* values, int64_t rowStride, int rows, int step, int w, double* d, double* dd) {
    int x = 0;
    for (; x + 16 <= w; x += 16) SumDownColumns<16>(values, rowStride, rows, step, x, d, dd);
    for (; x + 4 <= w; x += 4) SumDownColumns<4>(values, rowStride, rows, step, x, d, dd);
    for (; x < w; ++x) SumDownColumns<1>(values, rowStride, rows, step, x, d, dd);
}

void Slide(const float* leaving, const float* entering, int w, double* d, double* dd) {
    for (int x = 0; x < w; ++x) {
        const double out = leaving[x], in = entering[x];
        d[x] += in - out;
        dd[x] += in * in - out * out;
    }
}

// Σ values[i step] for i < count, in four interleaved running sums.
double StridedSum(const double* values, int count, int step) {
    double a = 0, b = 0, c = 0, d = 0;
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        a += values[i * step];
        b += values[(i + 1) * step];
        c += values[(i + 2) * step];
        d += values[(i + 3) * step];
    }
    for (; i < count; ++i) a += values[i * step];
    return (a + b) + (c + d);
}

// The sums across of one row of candidates from the sums down of the image's columns: the first step
// candidates whole, the others as running sums, one chain per column class.
void Across(const double* d, const double* dd, int nx, int columns, int step, double* s, double* ss) {
    for (int x = 0; x < std::min(nx, step); ++x) {
        double runSum = StridedSum(d + x, columns, step), runSquares = StridedSum(dd + x, columns, step);
        s[x] = runSum;
        ss[x] = runSquares;
        for (int next = x + step; next < nx; next += step) {
            const int out = next - step, in = out + columns * step;
            s[next] = runSum += d[in] - d[out];
            ss[next] = runSquares += dd[in] - dd[out];
        }
    }
}

}  // namespace

bool LIWindowSums::Make(const float* origin, int64_t rowStride, int width, int nx, int ny, int columns,
                        int rows, int step) {
    this->nx = nx;
    const size_t cells = static_cast<size_t>(nx) * ny, downCells = static_cast<size_t>(width) * step;
    sums.reset(new (std::nothrow) double[cells]);
    squares.reset(new (std::nothrow) double[cells]);
    // The sums down for the last step rows of candidates: row y replaces row y - step in its slot.
    std::unique_ptr<double[]> down(new (std::nothrow) double[downCells]),
        downSquares(new (std::nothrow) double[downCells]);
    if (!sums || !squares || !down || !downSquares) return false;
    const auto row = [origin, rowStride](int y) { return origin + y * rowStride; };
    for (int y = 0; y < ny; ++y) {
        double* d = down.get() + static_cast<size_t>(y % step) * width;
        double* dd = downSquares.get() + static_cast<size_t>(y % step) * width;
        if (y < step)
            SumDown(row(y), rowStride, rows, step, width, d, dd);
        else
            Slide(row(y - step), row(y - step + rows * step), width, d, dd);
        Across(d, dd, nx, columns, step, sums.get() + Cell(0, y), squares.get() + Cell(0, y));
    }
    return true;
}
