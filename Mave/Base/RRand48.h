#pragma once
// The core's deterministic pseudo-random generator: L'Ecuyer's combination of two linear
// congruential generators with a 32-entry Bays-Durham shuffle (the published ran2 algorithm).
// No locking: one thread at a time.

#include <cstdint>

class RRand48 {
  public:
    // Seeds the table from seedA through the first generator; the second starts at seedA, the
    // first at seedB. Seeds lie from 1 to 2147483562.
    RRand48(int32_t seedA, int32_t seedB);

    // One step: a value from 1 to 2147483562.
    int32_t Next();
    // A uniform draw strictly between 0 and 1: one step times 2^-31.
    double Uniform() { return Next() * (1.0 / 2147483648.0); }
    // A 32-bit pattern from two steps u, v: (u << 1) ^ (v >> 1).
    int Bip();

    int32_t s1;
    int32_t s2;
    int32_t y;
    int32_t table[32];
};

// The process-wide generator, seeded alike in every process; draws advance it.
extern RRand48 ransed;
