/*
 * Converts arrays between halves and floats, choosing the path at run time from cpu_features. The
 * fast path handles single values until the destination is aligned, then blocks of eight, then the
 * rest; the portable path goes value by value through Imath. The target attribute confines F16C
 * instructions to the marked functions, so they must be reached only after the feature test.
 */
#include "Mave/Main/image/HalfConvert.h"

#include <immintrin.h>

#include <cstdint>

#include "Mave/Base/CpuFeatures.h"

namespace {

// Rounding is fixed in the instruction, so the result does not depend on the thread's current
// rounding mode.
constexpr int kRound = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;

bool Misaligned(const void* p, uintptr_t alignment) {
    // The mask works for powers of two only.
    return reinterpret_cast<uintptr_t>(p) & (alignment - 1);
}

__attribute__((target("f16c"))) inline void HalvesToFloats8(const half* in, float* out) {
    // The store faults on a destination that is not 32-byte aligned, while the source may lie
    // anywhere; hence the single steps in the caller.
    _mm256_store_ps(out, _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in))));
}

__attribute__((target("f16c"))) inline void FloatsToHalves8(const float* in, half* out) {
    _mm_store_si128(reinterpret_cast<__m128i*>(out), _mm256_cvtps_ph(_mm256_loadu_ps(in), kRound));
}

__attribute__((target("f16c"))) inline float HalfToFloat1(half h) { return _cvtsh_ss(h.bits()); }

__attribute__((target("f16c"))) inline half FloatToHalf1(float f) {
    half h;
    h.setBits(_cvtss_sh(f, kRound));
    return h;
}

}  // namespace

// Singles up to a 32-byte aligned destination, then eight at a time (the compiler unrolls), then
// singles.
__attribute__((target("f16c"))) void FastConvertHalfToFloat(const half* source, float* destination,
                                                            int count) {
    int i = 0;
    // A destination 20 bytes past a 32-byte boundary takes three singles, 12 bytes, to reach the
    // next one.
    for (; i < count && Misaligned(destination + i, 32); ++i) destination[i] = HalfToFloat1(source[i]);
    // With count 20 and three singles done, 17 remain: two blocks and one last single. A negative
    // count enters none of the loops.
    for (; count - i >= 8; i += 8) HalvesToFloats8(source + i, destination + i);
    for (; i < count; ++i) destination[i] = HalfToFloat1(source[i]);
}

// The same with the destination aligned to 16 bytes.
__attribute__((target("f16c"))) void FastConvertFloatToHalf(const float* source, half* destination,
                                                            int count) {
    int i = 0;
    for (; i < count && Misaligned(destination + i, 16); ++i) destination[i] = FloatToHalf1(source[i]);
    // Eight halves fill 16 bytes, so the destination stays aligned from block to block.
    for (; count - i >= 8; i += 8) FloatsToHalves8(source + i, destination + i);
    for (; i < count; ++i) destination[i] = FloatToHalf1(source[i]);
}

void PortableConvertHalfToFloat(const half* source, float* destination, int count) {
    for (int i = 0; i < count; ++i) destination[i] = source[i];
}

void PortableConvertFloatToHalf(const float* source, half* destination, int count) {
    for (int i = 0; i < count; ++i) destination[i] = half(source[i]);
}

void ConvertHalfToFloat(const half* source, float* destination, int count) {
    if (cpu_features & kCpuF16c)
        FastConvertHalfToFloat(source, destination, count);
    else
        PortableConvertHalfToFloat(source, destination, count);
}

void ConvertFloatToHalf(const float* source, half* destination, int count) {
    if (cpu_features & kCpuF16c)
        FastConvertFloatToHalf(source, destination, count);
    else
        PortableConvertFloatToHalf(source, destination, count);
}
