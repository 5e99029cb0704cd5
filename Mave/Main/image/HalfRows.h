#pragma once
// The shared work of the half-float buffers: the 8-bit look-up table that follows a buffer's
// scaling, and runs of halves converted through a float scratch in pieces (by ConvertHalfToFloat
// and ConvertFloatToHalf, so the F16C and portable paths give the same values).

#include <Imath/half.h>

#include <cstdint>

#include "Mave/Main/image/HalfConvert.h"

// Entry h is rint(min(255, max(0, (255 s) f(h)))), f(h) the value of the half with bits h, ties to
// even, NaN 0. Scaling 1 shares one process-wide table, built once on first use; other scalings
// get a table of their own. Not shared between threads while it is being set.
class HalfByteTable {
  public:
    explicit HalfByteTable(float scaling) { Set(scaling); }
    ~HalfByteTable() { Free(); }
    HalfByteTable(const HalfByteTable&) = delete;
    HalfByteTable& operator=(const HalfByteTable&) = delete;

    void Set(float scaling);
    uint8_t operator[](half h) const { return table[h.bits()]; }

  private:
    void Free();

    const uint8_t* table = nullptr;
};

// Samples per piece of the float scratch: 64 colour pixels.
constexpr int kHalfPiece = 192;

// Calls use(values, first, n) for the floats of count halves from in, first counting from 0, in
// pieces of at most kHalfPiece.
template <class Use>
void ReadHalves(const half* in, int count, Use&& use) {
    float values[kHalfPiece];
    for (int first = 0; first < count; first += kHalfPiece) {
        const int n = count - first < kHalfPiece ? count - first : kHalfPiece;
        ConvertHalfToFloat(in + first, values, n);
        use(static_cast<const float*>(values), first, n);
    }
}

// Stores into count halves at out the floats that make(values, first, n) writes, in pieces.
template <class Make>
void WriteHalves(half* out, int count, Make&& make) {
    float values[kHalfPiece];
    for (int first = 0; first < count; first += kHalfPiece) {
        const int n = count - first < kHalfPiece ? count - first : kHalfPiece;
        make(values, first, n);
        ConvertFloatToHalf(values, out + first, n);
    }
}
