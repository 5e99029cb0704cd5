// ColorMap's look-ups: curves, then the lattice, for 16-bit and float pixel runs.

#include <cstdint>

#include "Mave/Main/image/Pixel.h"
#include "Mave/Main/preproc/ColorMap.h"

namespace {

// 16.16 fixed-point lattice position of a 16-bit value: 65535 lands in the last cell with fraction
// 0xFFFF, so the cell's upper neighbour always exists.
struct FixedAxis {
    int cell;
    uint32_t fraction;
};

// Computes v * last / 65535 in 16.16 form without a division: adding scaled >> 16 stands in for
// the factor 65536 / 65535. With last 32, v = 65535 gives scaled 2097120, plus 31 is 2097151, so
// cell 31 and fraction 0xFFFF. Without the addition the top value would stop 31 steps lower.
FixedAxis FixedPosition(uint32_t v, int last) {
    const uint32_t scaled = v * static_cast<uint32_t>(last);
    const uint32_t t = scaled + (scaled >> 16);
    return {static_cast<int>(t >> 16), t & 0xFFFF};
}

// Fits 32 bits because the weights sum to 65536, so the sum is at most 65535 * 65536. The shift
// truncates: mixing 0 and 65535 with f = 0xFFFF gives 65534, while two equal ends come back
// exactly.
uint32_t Mix16(uint32_t a, uint32_t b, uint32_t f) { return (a * (65536 - f) + b * f) >> 16; }

// The float lattice position of v: cell, fraction and the step to the upper neighbour (0 at the top).
struct FloatAxis {
    int cell;
    double fraction;
    int step;
};

// Values outside 0 to 1 land on the lattice's edge. At the top the step of 0 makes the caller's
// upper neighbour the same sample, so nothing past the last one is read.
FloatAxis FloatPosition(double v, int last) {
    if (!(v > 0)) v = 0;  // NaN too
    if (v >= 1) return {last, 0, 0};
    const double scaled = v * last;
    const int cell = static_cast<int>(scaled);
    if (cell >= last) return {last, 0, 0};  // v * last rounded up to last
    return {cell, scaled - cell, 1};
}

// Curve value at v from the knots: flat outside them, linear between the two that bracket v.
double Evaluate(const ColorCurve& curve, double v) {
    const double* x = curve.x.get();
    const double* y = curve.y.get();
    const int n = curve.count;
    if (v <= x[0]) return y[0];
    if (v >= x[n - 1]) return y[n - 1];
    // The knots must ascend and there must be at least one. From here x[lo] < v < x[hi] holds,
    // since an exact hit returns at once, so the divisor below is positive. A NaN fails every
    // comparison and comes out as NaN.
    int lo = 0, hi = n - 1;
    while (hi - lo >= 2) {
        const int mid = (lo + hi) / 2;
        if (v == x[mid]) return y[mid];
        if (v < x[mid])
            hi = mid;
        else
            lo = mid;
    }
    return y[lo] + (v - x[lo]) * (y[hi] - y[lo]) / (x[hi] - x[lo]);
}

}  // namespace

void ColorMap::Lookup(const Pixel* in, Pixel* out, int count) const {
    const ColorCurve* curves[3] = {curveR, curveG, curveB};
    for (int i = 0; i < count; ++i) {
        uint32_t v[3];
        // A channel without a curve passes through unchanged. All three values are read before
        // out[i] is written, so in and out may be the same run.
        for (int c = 0; c < 3; ++c) v[c] = curves[c] ? curves[c]->table[in[i].c[c]] : in[i].c[c];
        if (!table16) {
            for (int c = 0; c < 3; ++c) out[i].c[c] = static_cast<uint16_t>(v[c]);
            continue;
        }
        const FixedAxis r = FixedPosition(v[0], lastR), g = FixedPosition(v[1], lastG),
                        b = FixedPosition(v[2], lastB);
        // Blue varies fastest and red slowest, with four values to a sample. For sizes of 33 the
        // strides are 4356, 132 and 4.
        const int strideR = 4 * sizeG * sizeB, strideG = 4 * sizeB, strideB = 4;
        const uint16_t* base = table16 + r.cell * strideR + g.cell * strideG + b.cell * strideB;
        // The fourth value comes from the cell's lower corner and is not interpolated; without a
        // lattice the output's fourth value is left untouched.
        const uint16_t fourth = base[3];
        for (int c = 0; c < 3; ++c) {
            const uint16_t* p = base + c;
            // Eight corners are reduced to four along red, then to two along green, then to one
            // along blue.
            const uint32_t g0b0 = Mix16(p[0], p[strideR], r.fraction);
            const uint32_t g1b0 = Mix16(p[strideG], p[strideR + strideG], r.fraction);
            const uint32_t g0b1 = Mix16(p[strideB], p[strideR + strideB], r.fraction);
            const uint32_t g1b1 = Mix16(p[strideG + strideB], p[strideR + strideG + strideB], r.fraction);
            const uint32_t b0 = Mix16(g0b0, g1b0, g.fraction);
            const uint32_t b1 = Mix16(g0b1, g1b1, g.fraction);
            out[i].c[c] = static_cast<uint16_t>(Mix16(b0, b1, b.fraction));
        }
        out[i].c[3] = fourth;
    }
}

void ColorMap::Lookup(const FPixel* in, FPixel* out, int count) const {
    const ColorCurve* curves[3] = {curveR, curveG, curveB};
    for (int i = 0; i < count; ++i) {
        double v[3];
        for (int c = 0; c < 3; ++c) v[c] = curves[c] ? Evaluate(*curves[c], in[i].c[c]) : in[i].c[c];
        // With curves alone the result is not clamped, so values above 1 survive; the lattice path
        // holds them to its edge.
        if (!tableF) {
            for (int c = 0; c < 3; ++c) out[i].c[c] = static_cast<float>(v[c]);
            continue;
        }
        const FloatAxis r = FloatPosition(v[0], lastR), g = FloatPosition(v[1], lastG),
                        b = FloatPosition(v[2], lastB);
        // A step of 0 zeroes that axis's stride, which folds the upper corners onto the lower
        // ones.
        const int strideR = 3 * sizeG * sizeB * r.step, strideG = 3 * sizeB * g.step, strideB = 3 * b.step;
        const float* base = tableF + 3 * ((r.cell * sizeG + g.cell) * sizeB + b.cell);
        for (int c = 0; c < 3; ++c) {
            const float* p = base + c;
            auto mix = [](double a, double z, double f) { return a * (1 - f) + z * f; };
            const double g0b0 = mix(p[0], p[strideR], r.fraction);
            const double g1b0 = mix(p[strideG], p[strideR + strideG], r.fraction);
            const double g0b1 = mix(p[strideB], p[strideR + strideB], r.fraction);
            const double g1b1 = mix(p[strideG + strideB], p[strideR + strideG + strideB], r.fraction);
            const double b0 = mix(g0b0, g1b0, g.fraction);
            const double b1 = mix(g0b1, g1b1, g.fraction);
            out[i].c[c] = static_cast<float>(mix(b0, b1, b.fraction));
        }
    }
}
