/*
 * Keeps a table of pointers to name/value pairs in order. Lookups and insertions both go through
 * the binary search in Find, so the order must hold after every change.
 */
#include "Mave/Main/image/MetaDict.h"

#include <cstdlib>
#include <cstring>
#include <new>

MetaDict::~MetaDict() {
    for (int i = 0; i < entries.count; ++i) {
        free(entries[i]->name);
        free(entries[i]->value);
        delete entries[i];
    }
}

int MetaDict::Find(const char* name, bool* found) const {
    // lo and hi stay just outside the range still to be searched, so mid is a valid index. Among
    // b, d and f, the name e ends with lo = 1 and hi = 2, its place.
    int lo = -1, hi = entries.count;
    *found = false;
    while (hi - lo >= 2) {
        const int mid = (lo + hi) >> 1;
        const int order = strcmp(entries[mid]->name, name);
        if (order == 0) {
            *found = true;
            return mid;
        }
        if (order > 0)
            hi = mid;
        else
            lo = mid;
    }
    return hi;
}

void MetaDict::Add(const char* name, const char* value) {
    bool found;
    const int at = Find(name, &found);
    // The copy is made before the old text is freed, so value may point into the entry being
    // replaced.
    char* valueCopy = strdup(value);
    if (!valueCopy) return;
    if (found) {
        free(entries[at]->value);
        entries[at]->value = valueCopy;
        return;
    }
    char* nameCopy = strdup(name);
    if (!nameCopy) {
        free(valueCopy);
        return;
    }
    Entry* added = new (std::nothrow) Entry{nameCopy, valueCopy};
    if (!added) {
        free(nameCopy);
        free(valueCopy);
        return;
    }
    entries.Append(added);
    // Append has already raised count, so count - 1 - at pointers move: inserting at 1 among three
    // moves two.
    memmove(&entries[at + 1], &entries[at], sizeof(Entry*) * (entries.count - 1 - at));
    entries[at] = added;
}

const char* MetaDict::Value(const char* name) const {
    bool found;
    const int at = Find(name, &found);
    return found ? entries[at]->value : "";
}

int MetaDict::Index(const char* name) const {
    bool found;
    const int at = Find(name, &found);
    return found ? at : -1;
}

void MetaDict::Import(const MetaDict* other) {
    for (int i = 0; i < other->NElement(); ++i) Add(other->Name(i), other->Value(i));
}
