#pragma once

// qsort order of two doubles, ascending: -1, 1, or 0 when neither is below the other (NaN among them).
int SortDouble(const void* a, const void* b);
