/*
 * Orders the hard-wired choice's records for qsort, which passes untyped pointers; each comparator
 * must be given an array of its own element type.
 */
#include "Mave/Main/solver/HardwiredSort.h"

namespace {

int Order(double a, double b) { return a < b ? -1 : a > b ? 1 : 0; }

const VSCElement& V(const void* p) { return *static_cast<const VSCElement*>(p); }

}  // namespace

int VSCElementCompareX(const void* a, const void* b) { return Order(V(a).x, V(b).x); }
int VSCElementCompareY(const void* a, const void* b) { return Order(V(a).y, V(b).y); }
int VSCElementCompareZ(const void* a, const void* b) { return Order(V(a).z, V(b).z); }

int DSCElementCompare(const void* a, const void* b) {
    return Order(static_cast<const DSCElement*>(a)->value, static_cast<const DSCElement*>(b)->value);
}

int CSCElementCompare(const void* a, const void* b) {
    // Frame counts aren't negative, so the difference can't overflow.
    return static_cast<const CSCElement*>(a)->count - static_cast<const CSCElement*>(b)->count;
}

int IntgrCompare(const void* a, const void* b) {
    // Used on frame counts too, so the difference stays in range.
    return *static_cast<const int*>(a) - *static_cast<const int*>(b);
}
