#pragma once
// One usage record's fields: key and value texts in the order added; duplicates are kept.

#include <utility>
#include <vector>

#include "Mave/Base/RString.h"

struct Lytic {
    std::vector<std::pair<RString, RString>> fields;

    // The value formatted by "%d".
    void Add(const char* key, int value);
    // The value formatted by a printf format for one double ("%.1f", "%.3f", "%.10g").
    void Add(const char* key, double value, const char* format);
    // The text as it is; a null key or text gives an empty one.
    void Add(const char* key, const char* value);
};
