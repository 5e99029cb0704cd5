#pragma once
// World sizes: every object's length scale, snapped during a solve to a 1, 2, 5 series from 1e-10 to
// 5e10 (Crank::BuildWorldScales, Crank::CheckWorldScale, ObjTrace::MergeObjectPath).

// An axis-aligned box; empty (minima above maxima) until widened.
struct BBox {
    double lo[3] = {3.4028234663852886e38, 3.4028234663852886e38, 3.4028234663852886e38};
    double hi[3] = {-3.4028234663852886e38, -3.4028234663852886e38, -3.4028234663852886e38};

    bool IsEmpty() const { return lo[0] > hi[0] || lo[1] > hi[1] || lo[2] > hi[2]; }
    void Widen(int axis, double v);
    void Widen(const BBox& other);
};

// outA and outB = the values that would stand at positions rankA and rankB of the n values sorted
// ascending; a rank outside 0..n-1 is not asked and leaves its output alone. Reorders values.
void QuickRange(double* values, int n, int rankA, int rankB, double& outA, double& outB);
