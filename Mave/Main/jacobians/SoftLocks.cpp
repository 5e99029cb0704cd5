// Crank::ApplySoftLocks: per-frame priors pulling an object's position axes and angles toward their
// keyed lock values, and a zooming camera's focal factor toward its field-of-view lock. Each row is a
// single diagonal entry W with right-hand side W·ρ, ρ = target − current.

#include "Mave/Main/jacobians/PoseColumns.h"
#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/solver/Crank.h"

using vecops::At;

namespace {

// Takes the same priors in one of two modes: adding them to the normal equations, or summing ρ²·W
// and W for the error. Sharing the loops keeps both modes on the same set of priors.
struct PriorSums {
    bool insert;
    double err = 0;
    double wt = 0;

    // One prior of weight W on column i of at.
    void Add(const PoseColumns& at, int i, double W, double rho) {
        if (insert) {
            at.AddMatrix(i, i, W);
            at.AddRhs(i, W * rho);
        } else {
            err += rho * rho * W;
            wt += W;
        }
    }
};

void ObjectSoftLocks(Crank& crank, const ObjTrace& t, PriorSums& sums) {
    const int n = t.nFrames;
    // Each per-frame array must cover every frame before it is indexed; otherwise the object
    // contributes no priors.
    if (!t.isSolved || n <= 0 || t.lockBits.size() < static_cast<size_t>(n) ||
        t.hardLockBits.size() < static_cast<size_t>(n) ||
        t.softLockWeight.size() < 6 * static_cast<size_t>(n))
        return;
    const bool hasPositions = t.lockPos.size() >= static_cast<size_t>(n);
    const bool hasAngles =
        t.lockAng.size() >= static_cast<size_t>(n) && t.angles.size() >= static_cast<size_t>(n);
    const double s = t.distanceScale;
    // Weights are stored axis by axis: with n = 100, axis 4 at frame 7 is entry 407. The scaled
    // weight is squared because W enters the normal equations directly: s = 2 and a stored 0.5
    // give W = 1, a stored 1.5 gives 9.
    auto weight = [&](int axis, int k) {
        const double w = s * t.softLockWeight[axis * static_cast<size_t>(n) + k];
        return w * w;
    };
    for (int k = 0; k < n && k < static_cast<int>(t.frameActive.size()); ++k) {
        if (!t.frameActive[k]) continue;
        // An axis that is also hard locked gets no soft prior.
        const int bits = t.lockBits[k] & ~t.hardLockBits[k];
        if (hasPositions && (bits & 7)) {
            const PoseColumns at = PositionColumns(crank, t, k);
            // Position unknowns are in units of the world size, so the difference is divided by
            // it: target 12, current 10 and world size 4 give ρ = 0.5.
            for (int i = 0; i < 3 && at.Exists(); ++i)
                if (bits & (1 << i))
                    sums.Add(at, i, weight(i, k), (At(t.lockPos[k], i) - At(*at.current, i)) / t.worldSize);
        }
        if (hasAngles && (bits & 0x38)) {
            const PoseColumns at = RotationColumns(crank, t, k);
            // Rotation bits start at bit 3, so 8 << i selects angle i, whose weight is stored
            // under axis 3 + i.
            for (int i = 0; i < 3 && at.Exists(); ++i)
                if (bits & (8 << i))
                    sums.Add(at, i, weight(3 + i, k), At(t.lockAng[k], i) - At(t.angles[k], i));
        }
    }
}

// The frame's focal unknown as a one-column slot of its block.
PoseColumns FocalColumn(Crank& crank, const LensTrace& lens, int k) {
    // The slot's current value stays null here; the caller reads the focal value from the lens
    // instead.
    PoseColumns at;
    if (k >= static_cast<int>(lens.focalBlock.size()) || k >= static_cast<int>(lens.focalBlockCol.size()))
        return at;
    const int b = lens.focalBlock[k];
    const int c = lens.focalBlockCol[k];
    if (b < 0 || b >= crank.blockCount || b >= static_cast<int>(crank.blockSizes.size()) || c < 0 ||
        c >= crank.blockSizes[b])
        return at;
    at.first = c;
    if (crank.blockDiag && crank.blockRhs) {
        at.matrix = &crank.blockDiag[b];
        at.rhs = &crank.blockRhs[b];
    }
    return at;
}

void FovSoftLocks(Crank& crank, const LensTrace& lens, PriorSums& sums) {
    const size_t n = lens.nFrames > 0 ? static_cast<size_t>(lens.nFrames) : 0;
    if (!lens.inUse || !lens.isZoom || n == 0 || lens.fovLockData.size() < n ||
        lens.fovLockWeight.size() < n || lens.focalActive.size() < n || lens.focal.size() < n)
        return;
    for (size_t k = 0; k < n; ++k) {
        const double L = lens.fovLockData[k];
        const double V = lens.fovLockWeight[k];
        // A zero lock value or a zero weight means the frame has no lock.
        if (!lens.focalActive[k] || L == 0 || V == 0) continue;
        const PoseColumns at = FocalColumn(crank, lens, static_cast<int>(k));
        const double w = V * lens.fovLockScale;
        // Dividing by the focal scale brings the lock into the units of the focal unknown: L = 3,
        // scale 2 and focal 1.4 give ρ = 0.1.
        if (at.Exists()) sums.Add(at, 0, w * w, L / lens.focalScale - lens.focal[k]);
    }
}

}  // namespace

// A null wt selects insertion, and err is then left untouched. Otherwise the sums are added to
// what err and wt already hold, so the caller must initialise them. Field-of-view locks apply even
// when constraints are off.
void Crank::ApplySoftLocks(double* err, double* wt) {
    PriorSums sums{wt == nullptr};
    if (wantConstraints)
        for (const auto& t : objects)
            if (t) ObjectSoftLocks(*this, *t, sums);
    for (const auto& lens : lenses)
        if (lens) FovSoftLocks(*this, *lens, sums);
    if (sums.insert) return;
    if (err) *err += sums.err;
    *wt += sums.wt;
}
