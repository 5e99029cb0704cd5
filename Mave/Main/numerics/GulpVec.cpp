#include "Mave/Main/numerics/GulpVec.h"

#include <immintrin.h>

#include <cstring>

namespace {

// Bytes from p to the next 32-byte boundary.
int AlignGap(const void* p) { return static_cast<int>((32 - reinterpret_cast<uintptr_t>(p) % 32) % 32); }

}  // namespace

DGulpComponent::DGulpComponent() : offset(AlignGap(storage)) {}

DGulpComponent::DGulpComponent(const DGulpComponent& other) : offset(AlignGap(storage)) { *this = other; }

DGulpComponent& DGulpComponent::operator=(const DGulpComponent& other) {
    if (this == &other) return *this;
    count = other.count;
    memcpy(Data(), other.Data(), sizeof(double) * kGulpPoints);
    return *this;
}

FGulpComponent::FGulpComponent() : offset(AlignGap(storage) / static_cast<int>(sizeof(float))) {}

FGulpComponent::FGulpComponent(const FGulpComponent& other)
    : offset(AlignGap(storage) / static_cast<int>(sizeof(float))) {
    *this = other;
}

FGulpComponent& FGulpComponent::operator=(const FGulpComponent& other) {
    if (this == &other) return *this;
    count = other.count;
    memcpy(Data(), other.Data(), sizeof(float) * kGulpPoints);
    return *this;
}

namespace {

// Splits four interleaved points (x0 y0 z0 x1 … z3) into four x, four y and four z.
inline void Deinterleave4(const double* p, __m256d& x, __m256d& y, __m256d& z) {
    const __m256d a = _mm256_loadu_pd(p);                   // x0 y0 z0 x1
    const __m256d b = _mm256_loadu_pd(p + 4);               // y1 z1 x2 y2
    const __m256d c = _mm256_loadu_pd(p + 8);               // z2 x3 y3 z3
    const __m256d ac = _mm256_permute2f128_pd(a, c, 0x21);  // z0 x1 z2 x3
    const __m256d lo = _mm256_blend_pd(a, b, 0x0c);         // x0 y0 x2 y2
    const __m256d hi = _mm256_blend_pd(b, c, 0x0c);         // y1 z1 y3 z3
    x = _mm256_shuffle_pd(lo, ac, 0x0a);                    // x0 x1 x2 x3
    y = _mm256_shuffle_pd(lo, hi, 0x05);                    // y0 y1 y2 y3
    z = _mm256_shuffle_pd(ac, hi, 0x0a);                    // z0 z1 z2 z3
}

int LoadCount(int count) { return count < 0 ? 0 : count > kGulpPoints ? kGulpPoints : count; }

}  // namespace

void DGulpVec::Load(double const* xyz) {
    const int n = LoadCount(x.count);
    double *px = x.Data(), *py = y.Data(), *pz = z.Data();
    for (int i = 0; i < n; i += 4) {
        __m256d vx, vy, vz;
        Deinterleave4(xyz + 3 * i, vx, vy, vz);
        _mm256_store_pd(px + i, vx);
        _mm256_store_pd(py + i, vy);
        _mm256_store_pd(pz + i, vz);
    }
    y.count = z.count = x.count;
}

void FGulpVec::Load(double* xyz) {
    const int n = LoadCount(x.count);
    float *px = x.Data(), *py = y.Data(), *pz = z.Data();
    for (int i = 0; i < n; i += 4) {
        __m256d vx, vy, vz;
        Deinterleave4(xyz + 3 * i, vx, vy, vz);
        _mm_store_ps(px + i, _mm256_cvtpd_ps(vx));
        _mm_store_ps(py + i, _mm256_cvtpd_ps(vy));
        _mm_store_ps(pz + i, _mm256_cvtpd_ps(vz));
    }
    y.count = z.count = x.count;
}

__attribute__((target("avx2"))) void IndexCalcT_AVX2(FGulpPt const& pts, int a, int b, int* out) {
    const int n = LoadCount(pts.x.count);
    const float *px = pts.x.Data(), *py = pts.y.Data();
    const __m256i va = _mm256_set1_epi32(a), vb = _mm256_set1_epi32(b);
    for (int i = 0; i < n; i += 8) {
        const __m256i ty = _mm256_cvttps_epi32(_mm256_load_ps(py + i));
        const __m256i tx = _mm256_cvttps_epi32(_mm256_load_ps(px + i));
        const __m256i v = _mm256_add_epi32(_mm256_mullo_epi32(va, ty), _mm256_mullo_epi32(vb, tx));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), v);
    }
}
