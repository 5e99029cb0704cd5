#pragma once
// ΣS and ΣS² of every candidate's window of a float image, in doubles: candidate (x, y), 0 <= x < nx and
// 0 <= y < ny, sums the pixels (x + step i, y + step j) for i < columns and j < rows. A row of candidates
// comes from the row step above it, less the image row that leaves and plus the one that enters, and a
// candidate from the one step to its left likewise; the sums depend on nothing but the image.

#include <cstdint>
#include <memory>

class LIWindowSums {
  public:
    // The sums over the image whose row y starts at origin + y rowStride, width pixels used; the caller
    // keeps every window inside them. False when memory runs out.
    bool Make(const float* origin, int64_t rowStride, int width, int nx, int ny, int columns, int rows,
              int step);

    double Sum(int x, int y) const { return sums[Cell(x, y)]; }
    double Squares(int x, int y) const { return squares[Cell(x, y)]; }

  private:
    size_t Cell(int x, int y) const { return static_cast<size_t>(y) * nx + x; }

    int nx = 0;
    std::unique_ptr<double[]> sums, squares;
};
