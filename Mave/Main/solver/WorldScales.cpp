/*
 * Gives an object a world size that suits the extent of its path, trackers and locks, rounded to a
 * fixed ladder of sizes. BuildWorldScales must fill the ladder before CheckWorldScale searches it.
 * CheckWorldScale merges the boxes of a camera, its stereo partner and the moving objects on the
 * same lens, then gives all of them one common size. Far trackers are moved to match whenever the
 * size changes.
 */
#include "Mave/Main/solver/WorldScales.h"

#include <algorithm>
#include <cmath>

#include "Mave/Main/solver/Crank.h"

namespace {

// 21 powers of ten, from −10 to 10, with three sizes each.
constexpr int kWorldSizeCount = 63;
constexpr double kLn10 = 2.302585092994046;
constexpr double kIodMeasure = 12;

double Coordinate(const Vector& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

double Length(const Vector& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

Vector ScaledTo(const Vector& v, double size) {
    const double r = Length(v);
    // A zero vector has no direction to keep, so it is returned as it is instead of being divided
    // by 0.
    if (r == 0) return v;
    return {v.x * size / r, v.y * size / r, v.z * size / r};
}

// The candidate nearest to g on a logarithmic scale.
double Snap(const std::vector<double>& sizes, double g) {
    // The search needs sizes to be ascending and not empty. Values beyond either end take the end
    // candidate.
    const auto it = std::lower_bound(sizes.begin(), sizes.end(), g);
    if (it == sizes.end()) return sizes.back();
    if (*it == g || it == sizes.begin()) return *it;
    const double hi = *it, lo = *(it - 1);
    // The border is the geometric mean: between 2 and 5 it is about 3.16, so 3 gives 2 and 3.5
    // gives 5.
    return g >= std::sqrt(lo * hi) ? hi : lo;
}

}  // namespace

// A NaN leaves both bounds unchanged, because comparisons with it are false.
void BBox::Widen(int axis, double v) {
    lo[axis] = std::min(lo[axis], v);
    hi[axis] = std::max(hi[axis], v);
}

void BBox::Widen(const BBox& other) {
    for (int a = 0; a < 3; ++a) {
        lo[a] = std::min(lo[a], other.lo[a]);
        hi[a] = std::max(hi[a], other.hi[a]);
    }
}

// Reorders values in place, which does not disturb the second rank. A rank outside 0 to n − 1
// leaves its output untouched.
void QuickRange(double* values, int n, int rankA, int rankB, double& outA, double& outB) {
    for (const auto& [rank, out] : {std::pair<int, double*>{rankA, &outA}, {rankB, &outB}}) {
        if (rank < 0 || rank >= n) continue;
        std::nth_element(values, values + rank, values + n);
        *out = values[rank];
    }
}

void Crank::BuildWorldScales() {
    worldSizes.reserve(worldSizes.size() + kWorldSizeCount);
    for (double b = -10; b <= 10; b += 1.0) {
        double c = std::exp(b * kLn10);
        // exp gives powers of ten with small errors; rounding makes those from 1 upwards exact, so
        // 1000 is stored as 1000.
        if (c > 0.99 && c < 1.01e12) c = std::round(c);
        worldSizes.push_back(c);
        worldSizes.push_back(2 * c);
        worldSizes.push_back(5 * c);
    }
}

void Crank::CheckWorldScale(int obj) {
    ObjTrace& o = *objects[obj];
    // A stereoMode 2 eye is skipped because it receives its size from its partner's call.
    if (keepWorldSize || o.kind == kKindObjInWorld || o.isPassive || o.isTripod || o.stereoMode == 2) return;
    BBox box;
    o.MergeObjectPath(box, wantConstraints);
    ObjTrace* partner = o.stereoMode == 1 && o.otherStereo >= 0 ? objects[o.otherStereo].get() : nullptr;
    double iod = 0;
    if (partner) {
        partner->MergeObjectPath(box, wantConstraints);
        iod = o.MaxIOD(partner);
    }
    auto sameShotWorldObjects = [&](auto&& each) {
        if (o.kind != kKindCamera) return;
        for (auto& other : objects)
            if (other.get() != &o && other->lensIndex == o.lensIndex && other->kind == kKindObjInWorld)
                each(*other);
    };
    sameShotWorldObjects([&](ObjTrace& other) {
        // Passive objects do not influence the size, but they still receive it at the end.
        if (!other.isPassive) other.MergeObjectPath(box, wantConstraints);
    });
    if (box.IsEmpty()) return;
    const double dx = box.hi[0] - box.lo[0], dy = box.hi[1] - box.lo[1], dz = box.hi[2] - box.lo[2];
    const double diag = std::sqrt(dx * dx + dy * dy + dz * dz);
    // The size is at least 12 interocular distances: a diagonal of 20 with a distance of 2.5 gives
    // 30, which snaps to 20.
    const double g = iod != 0 ? std::max(diag, kIodMeasure * iod) : diag;
    // A single point has no extent, and snapping 0 would pick the smallest size on the ladder.
    if (g == 0) return;
    const double pick = Snap(worldSizes, g);
    if (pick == o.worldSize) return;
    o.UpdateWorldScale(pick);
    if (partner) partner->UpdateWorldScale(pick);
    sameShotWorldObjects([&](ObjTrace& other) { other.UpdateWorldScale(pick); });
}

void ObjTrace::MergeObjectPath(BBox& box, int withLocks) const {
    for (int k = 0; k < nFrames; ++k)
        if (frameActive[k])
            for (int a = 0; a < 3; ++a) box.Widen(a, Coordinate(pos[k], a));
    std::vector<double> coords[3];
    for (const auto& p : points)
        if (p->active && !p->wantFar)
            for (int a = 0; a < 3; ++a) coords[a].push_back(Coordinate(p->cur, a));
    const int n = static_cast<int>(coords[0].size());
    if (n > 2) {
        // For 11 trackers these are ranks 3 and 7, so stray points at either end of an axis do not
        // inflate the box. With one or two trackers all points are used instead.
        const int rankA = static_cast<int>(std::nearbyint(0.3 * (n - 1)));
        const int rankB = static_cast<int>(std::nearbyint(0.7 * (n - 1)));
        BBox local;
        for (int a = 0; a < 3; ++a) QuickRange(coords[a].data(), n, rankA, rankB, local.lo[a], local.hi[a]);
        box.Widen(local);
    } else {
        for (int i = 0; i < n; ++i)
            for (int a = 0; a < 3; ++a) box.Widen(a, coords[a][i]);
    }
    if (!withLocks) return;
    for (const auto& p : points) {
        // The axis bits of a linked tracker tie it to its partner and not to lockPos, so that
        // position is not part of the extent.
        if (p->linkTrace) continue;
        for (int a = 0; a < 3; ++a)
            if (p->axisLock & (1 << a)) box.Widen(a, Coordinate(p->lockPos, a));
    }
}

double ObjTrace::MaxIOD(const ObjTrace* other) const {
    // Returning 0 makes CheckWorldScale use the diagonal alone.
    if (kind != kKindCamera || nActiveFrames == 0 || other->nActiveFrames == 0) return 0;
    double largest = 0;
    const int n = std::min(nFrames, other->nFrames);
    for (int k = 0; k < n; ++k) {
        if (!frameActive[k] || !other->frameActive[k]) continue;
        const Vector d{pos[k].x - other->pos[k].x, pos[k].y - other->pos[k].y, pos[k].z - other->pos[k].z};
        largest = std::max(largest, Length(d));
    }
    return largest;
}

void ObjTrace::UpdateWorldScale(double size) {
    worldSize = size;
    for (auto& p : points) {
        // Far trackers lie at the world size from the origin, so they keep their direction and
        // take the new length, while near ones stay put. lockPos follows even for inactive
        // trackers.
        if (!p->wantFar) continue;
        if (p->active) p->cur = ScaledTo(p->cur, size);
        p->lockPos = ScaledTo(p->lockPos, size);
    }
}
