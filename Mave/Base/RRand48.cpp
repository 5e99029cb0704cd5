#include "Mave/Base/RRand48.h"

namespace {

constexpr int32_t kM1 = 2147483563, kA1 = 40014, kQ1 = 53668, kR1 = 12211;
constexpr int32_t kM2 = 2147483399, kA2 = 40692, kQ2 = 52774, kR2 = 3791;
constexpr int32_t kSlotDivisor = 1 + (kM1 - 1) / 32;

// The seeds of ransed; machine tokens depend on them, so they never change.
constexpr int32_t kSeedA = 625341585;
constexpr int32_t kSeedB = 461845907;

// Schrage's method keeps a * s mod m within 32 bits.
int32_t Lcg(int32_t s, int32_t a, int32_t q, int32_t r, int32_t m) {
    const int32_t next = a * (s % q) - r * (s / q);
    return next < 0 ? next + m : next;
}

}  // namespace

RRand48 ransed(kSeedA, kSeedB);

RRand48::RRand48(int32_t seedA, int32_t seedB) {
    s2 = seedA;
    int32_t s = seedA;
    for (int k = 39; k >= 0; --k) {
        s = Lcg(s, kA1, kQ1, kR1, kM1);
        table[k % 32] = s;
    }
    s1 = seedB;
    y = table[0];
}

int32_t RRand48::Next() {
    s1 = Lcg(s1, kA1, kQ1, kR1, kM1);
    s2 = Lcg(s2, kA2, kQ2, kR2, kM2);
    const int j = y / kSlotDivisor;
    y = table[j] - s2;
    table[j] = s1;
    if (y < 1) y += kM1 - 1;
    return y;
}

int RRand48::Bip() {
    const uint32_t u = static_cast<uint32_t>(Next());
    const uint32_t v = static_cast<uint32_t>(Next());
    return static_cast<int>((u << 1) ^ (v >> 1));
}
