#pragma once
// Preference reads of the tracker code.

// Preference number's value as a double: 0 for a number without a preference or a text value.
// Reads the stored defaults until the core's preference store is joined. Safe from several threads.
double TrackerPref(int number);
