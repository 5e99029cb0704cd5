#pragma once
// The warp and comparison of one patch row in registers, for the warp figure of merit: no scratch row is
// written or read back.

#include <immintrin.h>

#include "Mave/Main/planar/ZWarpMap.h"

// Warps columns left .. right of patch row `row` through map from source and compares them with row `row`
// of ref, adding to error and weight exactly what ZWarpRow into a scratch row followed by ZFOM4Guts
// (ZFOM2Guts for a 2-plane ref) over the blocks of 8 from left rounded down to a multiple of 8 through
// right adds: the warped columns outside left .. right count as zero. terms holds map's column terms of
// those blocks (ZWarpMakeColumnTerms over left .. right). ref has the planes the warp of source writes
// (ZWarpPlanes) and 0 <= left <= right < ref->stride. Only reads: safe from several threads.
using ZWarpCompareRowFn = void (*)(ZWarpMap const& map, ZWarpColumnTerms const* terms,
                                   ResampleData const* source, ZPImage const* ref, int row, int left,
                                   int right, __m256d& error, __m256d& weight);

// The row comparison for source's channel count (1 to 4), with AVX2 where cpu_features has it (the same
// bits).
ZWarpCompareRowFn ZWarpCompareRowFor(ResampleData const* source);
