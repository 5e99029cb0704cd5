#pragma once
// Preference reads of the tracker code: the value in the preference store, or the stored default while
// there is no store. A number without a preference, or a value that is not a number, reads 0.

double TrackerPref(int number);
// The same rounded to the nearest integer.
int TrackerPrefI(int number);
