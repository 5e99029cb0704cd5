#pragma once
// File times: 100-nanosecond ticks since 1601-01-01 UTC, written low word first.

#include <cstdint>

#include "Rin/RinTypes.h"

// Writes the current time, to the microsecond. Safe from several threads.
void GetSystemTimeAsFileTime(_FILETIME* time);

// -1 when a is earlier than b, 0 when equal, 1 when later (high words first, unsigned).
int CompareFileTime(const _FILETIME* a, const _FILETIME* b);

// The serial (Julian) day number of a proleptic Gregorian date; years before 1 are negative (there
// is no year 0). 0 for an invalid date or one before 25 November 4714 BC.
int GregorianToSdn(int year, int month, int day);

// The file time of seconds and nanoseconds since 1970-01-01 UTC.
_FILETIME FileTimeFromUnix(int64_t seconds, int64_t nanoseconds);
