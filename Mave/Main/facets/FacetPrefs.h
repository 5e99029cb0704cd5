#pragma once
// Preference reads of the facets, by preference number, from the process-wide preference store
// (`prefs`, with the Secure rule). Before the store exists each read gives the preference's stored
// default; numbers without a preference read 0 or an empty text. One thread at a time, like the
// store's own reads.

class RString;

// The value rounded to the nearest integer (ties to even); 0 for a text or a missing number.
int PrefInt(int number);
// The value of a number preference; 0 for a text or a missing number.
double PrefDouble(int number);
// The text of a text preference; empty otherwise.
void PrefText(RString& out, int number);
// Interface colour n as 0x00BBGGRR; 0 for a number without a colour.
int InterfaceColour(int n);
