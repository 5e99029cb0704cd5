/*
 * Appends one key and value pair per call, turning numbers into text first and not looking for an
 * earlier equal key.
 */
#include "Mave/Main/prefs/Lytic.h"

void Lytic::Add(const char* key, int value) {
    RString text;
    text.SPrintf("%d", value);
    fields.emplace_back(RString(key), text);
}

// A null format falls back to "%g".
void Lytic::Add(const char* key, double value, const char* format) {
    RString text;
    text.SPrintf(format ? format : "%g", value);
    fields.emplace_back(RString(key), text);
}

void Lytic::Add(const char* key, const char* value) { fields.emplace_back(RString(key), RString(value)); }
