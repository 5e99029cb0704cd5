/*
 * Compares two doubles without subtracting, so a fractional difference never truncates to 0.
 */
#include "Mave/Main/solver/SortDouble.h"

int SortDouble(const void* a, const void* b) {
    const double x = *static_cast<const double*>(a), y = *static_cast<const double*>(b);
    if (x < y) return -1;
    return x > y ? 1 : 0;
}
