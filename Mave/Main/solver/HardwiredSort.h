#pragma once
// Records and qsort comparators of the hard-wired coordinate-system choice: trackers (indices into
// an object's points) with a position, a value or a count.

struct VSCElement {
    int tracker;
    double x, y, z;
};
struct DSCElement {
    int tracker;
    double value;
};
struct CSCElement {
    int tracker;
    int count;
};

// Ascending x, y or z: -1, 0 or 1.
int VSCElementCompareX(const void* a, const void* b);
int VSCElementCompareY(const void* a, const void* b);
int VSCElementCompareZ(const void* a, const void* b);
// Ascending value: -1, 0 or 1.
int DSCElementCompare(const void* a, const void* b);
// Ascending count: the difference of the counts.
int CSCElementCompare(const void* a, const void* b);
// Ascending ints: their difference.
int IntgrCompare(const void* a, const void* b);
