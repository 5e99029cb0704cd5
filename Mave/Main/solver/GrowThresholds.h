#pragma once
// How much data growth asks of a frame or a tracker, by relaxation level 0 (strict) to 2 (loose),
// and the per-object growth settings it reads from the object's record.

// Trackers a frame needs in a tripod object or a hold section; also such an object's least tracker count.
inline constexpr int tri_extreme[3] = {4, 3, 2};
// Non-far trackers a frame needs in a normal section; also such an object's least tracker count.
inline constexpr int extreme_pnts[3] = {8, 6, 4};
// Usable frames a far tracker needs; also the least solver frames of an object's tracker sweep.
inline constexpr int tri_extreme_frms[3] = {5, 3, 1};
// Usable frames a non-far tracker, or a linked stereo pair, needs.
inline constexpr int extreme_frms[3] = {12, 6, 2};

namespace growf {
enum : int {
    kMaxPointsPerPass = 128,
    kMaxFramesPerPass = 129,
    kFirstPathFuzz = 131,
    kRestPathFuzz = 132,
    kPointPathFuzz = 133,
    kRefineFuzz = 134,
    kTripodFirstFuzz = 136,
};
}  // namespace growf
