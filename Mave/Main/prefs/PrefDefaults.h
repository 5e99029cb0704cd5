#pragma once
// Stored defaults of the numbered preferences: the values a reset writes. They differ from a row's
// display default where the editor scales or names a value; angles are stored in radians.

#include <cstdint>

enum class PrefValueType : int32_t {
    kInteger,  // written through the guarded integer setter
    kReal,
    kText,
};

struct PrefDefault {
    int32_t number;  // preference number
    PrefValueType type;
    double value;      // the default of a number; 0 for text
    const char* text;  // the default of a text; null for numbers
};

// Every number of prefspec and every store-added number, in table order by section, then the
// Linux-specific, question, spinal and Secure numbers.
constexpr int kPrefDefaultCount = 420;
extern const PrefDefault prefDefaults[kPrefDefaultCount];

// The default of a preference number; null for numbers without a preference (gaps, 0, 15, the
// recent-file lists) and outside 0..530. Safe from several threads.
const PrefDefault* FindPrefDefault(int number);
