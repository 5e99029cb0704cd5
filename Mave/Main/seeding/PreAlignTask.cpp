/*
 * Refines a list of starting rotations in parallel and keeps the result with the lowest figure of
 * merit. Run handles one block of candidates and merges its best into the slot of its thread, so
 * threads share no record while they work. Best compares the slots and must wait until all blocks
 * are done. When upright checking is on, a second set of slots remembers results that ended upside
 * down, as a fallback.
 */
#include "Mave/Main/seeding/PreAlignTask.h"

#include <cmath>
#include <new>
#include <utility>

namespace {

// The starting figure lies above kUnsetFom, which is how Best recognises a slot that never
// received a result.
constexpr PreAlignBest kNoBest = {{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}}, 1, {0, 0, 0}, 1.2e30};
constexpr double kIdentityDiagonal = 0.999999999;
constexpr double kIdentityTranslation = 1e-9;
// Records still at their initial figure of merit hold no result.
constexpr double kUnsetFom = 1.188e30;

bool IsIdentity(const Transform& xf) {
    // The diagonal is enough for a rotation: its rows have unit length, so entries near 1 there
    // force the others near 0.
    for (int i = 0; i < 3; ++i)
        if (xf.r[i][i] < kIdentityDiagonal || std::fabs(xf.t[i]) >= kIdentityTranslation) return false;
    return true;
}

void KeepLower(PreAlignBest& kept, const PreAlignBest& offered) {
    // The strict comparison keeps the earlier record on a tie and refuses a NaN figure.
    if (offered.fom < kept.fom) kept = offered;
}

const PreAlignBest& Lowest(const std::vector<PreAlignBest>& records) {
    const PreAlignBest* best = &records[0];
    for (const PreAlignBest& r : records)
        if (r.fom < best->fom) best = &r;
    return *best;
}

}  // namespace

PreAlignTask::PreAlignTask(const PALGroup& g, std::vector<Vector> list, const Transform& b, double scale,
                           int heldBits, int noUpright, int threads)
    : group(g),
      candidates(std::move(list)),
      base(b),
      isIdentity(IsIdentity(b)),
      startScale(scale),
      held(heldBits),
      noUprightCheck(noUpright),
      bestUpright(threads, kNoBest) {
    if (!noUprightCheck) bestAny.assign(threads, kNoBest);
}

bool PreAlignTask::IsUpright(const Transform& xf) const { return MapNoTrans(up, xf).z >= 0; }

bool PreAlignTask::Refine(const Transform& rotation, PreAlignBest& best) const {
    best.xf = rotation;
    best.translation = {0, 0, 0};
    // Zero means there is no scale estimate, so the refinement starts from 1.
    if (startScale == 0) {
        best.scale = 1;
        best.fom = group.Optim(best.xf, best.scale, best.translation, held);
    } else if (held & kHoldScale) {
        best.scale = startScale;
        best.fom = group.Optim(best.xf, best.scale, best.translation, held);
    } else {
        best.scale = startScale;
        // The first pass holds the scale to settle the pose. Optim updates its arguments in place,
        // so after a polarity failure the start values are restored before the pass with the scale
        // free.
        if (group.Optim(best.xf, best.scale, best.translation, held | kHoldScale) == kPolarityBroken) {
            best.xf = rotation;
            best.scale = startScale;
            best.translation = {0, 0, 0};
        }
        best.fom = group.Optim(best.xf, best.scale, best.translation, held);
    }
    // A zero or negative scale would collapse or mirror the object, so such a result is rejected.
    return best.scale > 0;
}

void PreAlignTask::Run(int first, int count, int thread) {
    PreAlignBest upright = kNoBest, any = kNoBest;
    for (int i = first; i < first + count; ++i) {
        const Vector& c = candidates[i];
        Transform rotation = AlignRotation(c.x, c.y, c.z);
        if (!isIdentity) rotation = rotation * base;
        if (!noUprightCheck && !IsUpright(rotation)) continue;
        PreAlignBest result;
        // A refinement that cannot get its minimiser's memory counts as no result.
        try {
            if (!Refine(rotation, result)) continue;
        } catch (const std::bad_alloc&) {
            continue;
        }
        if (!noUprightCheck) {
            // This is recorded before the second upright test, because refinement can tip an
            // upright start over.
            KeepLower(any, result);
            if (!IsUpright(result.xf)) continue;
        }
        KeepLower(upright, result);
    }
    // A thread may run several blocks, so its slot is merged with the new best and not
    // overwritten.
    KeepLower(bestUpright[thread], upright);
    if (!bestAny.empty()) KeepLower(bestAny[thread], any);
}

const PreAlignBest& PreAlignTask::Best() const {
    const PreAlignBest& upright = Lowest(bestUpright);
    // The fallback applies when no slot holds an upright result, and needs bestAny to have been
    // allocated.
    if (upright.fom > kUnsetFom && !bestAny.empty()) return Lowest(bestAny);
    return upright;
}
