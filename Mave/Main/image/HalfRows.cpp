/*
 * Builds the 65536-entry tables that turn a half's bit pattern into its scaled byte, sharing one
 * table for scaling 1.
 */
#include "Mave/Main/image/HalfRows.h"

#include <mutex>

#include "Mave/Main/image/SampleRules.h"

namespace {

constexpr int kPatterns = 65536;

void Fill(uint8_t* table, float scaling) {
    const float toByte = kFull8 * scaling;
    half h;
    for (int bits = 0; bits < kPatterns; ++bits) {
        h.setBits(static_cast<uint16_t>(bits));
        // Pattern 15360 is the half 1.0, so with scaling 1 its entry is 255.
        table[bits] = QuantiseSample<uint8_t>(static_cast<float>(h), toByte, kFull8);
    }
}

const uint8_t* IdentityTable() {
    static std::once_flag once;
    static uint8_t identity[kPatterns];
    std::call_once(once, [] { Fill(identity, 1.0f); });
    return identity;
}

}  // namespace

void HalfByteTable::Set(float scaling) {
    Free();
    if (scaling == 1.0f) {
        table = IdentityTable();
    } else {
        uint8_t* own = new uint8_t[kPatterns];
        Fill(own, scaling);
        table = own;
    }
}

void HalfByteTable::Free() {
    // The identity table is static and shared, so it must never be deleted.
    if (table && table != IdentityTable()) delete[] table;
    table = nullptr;
}
