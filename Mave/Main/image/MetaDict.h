#pragma once
// Name/value texts of one image or one frame of footage, kept sorted by strcmp of the name, one
// entry per name. The dictionary owns every entry and both of its strings. One owner at a time: no
// lock.

#include "Mave/Base/Tab.h"

class MetaDict {
  public:
    MetaDict() = default;
    MetaDict(const MetaDict&) = delete;
    MetaDict& operator=(const MetaDict&) = delete;
    // Frees every entry with its two strings.
    ~MetaDict();

    // Replaces the value of name, or inserts a copy of both at the name's sorted place. When memory
    // for a copy runs out the dictionary is left as it was.
    void Add(const char* name, const char* value);
    // The value of name, or "" when absent; valid until that entry is replaced or the dictionary
    // destroyed.
    const char* Value(const char* name) const;
    // Position of name, or -1.
    int Index(const char* name) const;
    // Adds every entry of other, in its order; other may not be this dictionary.
    void Import(const MetaDict* other);

    int NElement() const { return entries.count; }
    // Entry i; no range check: callers keep 0 <= i < NElement().
    const char* Name(int i) const { return entries[i]->name; }
    const char* Value(int i) const { return entries[i]->value; }

  private:
    struct Entry {
        char* name;
        char* value;
    };

    // Position of name when present (found set), else where it belongs.
    int Find(const char* name, bool* found) const;

    Tab<Entry*> entries;
};
