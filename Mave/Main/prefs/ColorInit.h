#pragma once
// The interface colours of the core. Each colour is a preference of the section "User Interface
// Color Preferences" (preference number 0), kept at the position of its colour number; a reset writes
// the defaults of this table in table order.

#include <cstdint>

struct ColorInit {
    int32_t number;    // colour number 0..425, unique; 30 numbers below the highest have no entry
    const char* name;  // the value's name in the colour section; not unique
    int32_t colour;    // default packed colour: red in bits 0-7, green in 8-15, blue in 16-23
};

constexpr int kColorInitCount = 396;
// One more than the highest colour number: the length of the colour section after a reset.
constexpr int kColorNumbers = 426;

extern const ColorInit cinits[kColorInitCount];
extern const int cinits_count;
