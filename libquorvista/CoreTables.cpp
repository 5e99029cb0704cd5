/*
 * Fills three global lookup arrays: bilinear weights, a half-to-byte conversion and the interface
 * colours as floats. The first two are computed once, and later calls return at once when the
 * pointer is set. The colour cache is refilled on each call and reallocated only when the colours
 * outnumber its capacity.
 */
#include "libquorvista/CoreTables.h"

#include <Imath/half.h>

#include <cmath>
#include <cstdlib>

#include "Mave/Main/prefs/PrefsPreset.h"
#include "Mave/Main/presets/WFPreset.h"
#include "Rin/AlignedMemory.h"

float* flinear_filter = nullptr;
uint8_t* identity_lut = nullptr;
float* oglcache = nullptr;
int oglcache_count = 0;

namespace {

constexpr int kPhases = 64;
constexpr int kHalfPatterns = 65536;
int oglcache_capacity = 0;

}  // namespace

bool BuildBilinearFilter() {
    if (flinear_filter) return true;
    float* table = static_cast<float*>(_aligned_malloc(kPhases * kPhases * 4 * sizeof(float), 64));
    if (!table) return false;
    for (int j = 0; j < kPhases; ++j) {
        const float fy = j / float(kPhases);
        for (int k = 0; k < kPhases; ++k) {
            const float fx = k / float(kPhases);
            float* entry = table + (j * kPhases + k) * 4;
            entry[0] = (1 - fy) * (1 - fx);
            entry[1] = (1 - fy) * fx;
            entry[2] = fy * (1 - fx);
            entry[3] = fy * fx;
        }
    }
    // The global is set only after the table is full, so a failed allocation leaves it null and a
    // later call tries again.
    flinear_filter = table;
    return true;
}

bool BuildIdentityLut() {
    if (identity_lut) return true;
    uint8_t* table = static_cast<uint8_t*>(malloc(kHalfPatterns));
    if (!table) return false;
    for (int h = 0; h < kHalfPatterns; ++h) {
        half value;
        value.setBits(static_cast<unsigned short>(h));
        const float scaled = float(value) * 255.0f;
        // A NaN fails both comparisons and so ends at 0. A half of 0.5 gives 127.5, which is
        // stored as 128.
        const float clamped = scaled > 255.0f ? 255.0f : scaled >= 0.0f ? scaled : 0.0f;
        table[h] = static_cast<uint8_t>(std::lround(clamped));
    }
    identity_lut = table;
    return true;
}

bool FillColourCache() {
    if (!prefs) return true;
    const WFPreset* colours = prefs->SectionPreset(prefs->entries[kPrefColours].section, false);
    const int count = colours ? colours->values.count : 0;
    if (count > oglcache_capacity) {
        // The result goes to a local first, because a failed realloc leaves the old block valid
        // and oglcache must keep pointing to it.
        float* grown = static_cast<float*>(realloc(oglcache, size_t(count) * 3 * sizeof(float)));
        if (!grown) return false;
        oglcache = grown;
        oglcache_capacity = count;
    }
    for (int n = 0; n < count; ++n) {
        // Red sits in the lowest byte: 0xFF8000 gives red 0, green 128 / 255 and blue 1.
        const int colour = prefs->GetI(kPrefColours, n);
        for (int c = 0; c < 3; ++c) oglcache[3 * n + c] = ((colour >> (8 * c)) & 0xFF) * (1.0f / 255.0f);
    }
    // A smaller count leaves the capacity alone, so the array can grow back to it without a new
    // allocation.
    oglcache_count = count;
    return true;
}
