#pragma once
// Path names of presets: names joined by "/", with "\/" for a slash inside a name and "\\" for a
// backslash. A leading "/" makes a path absolute. One thread at a time.

#include <vector>

#include "Mave/Base/RString.h"

class WFPathMaker {
  public:
    // Appends name to out with every "/" as "\/" and every backslash doubled.
    static void Encode(const char* name, RString& out);

    // Replaces the components by those of path and returns their count. A leading "/" sets the
    // absolute flag. "\/" gives "/", "\\" one backslash; a backslash before another character, or
    // at the very end, is kept. Empty components are dropped.
    int Unpack(const char* path);

    // "/" when absolute, then the components, each encoded, separated by "/".
    void Retrieve(RString& out) const;

    void Push(const char* name) { components.emplace_back(name); }
    void Pop() { components.pop_back(); }
    void Clear() {
        components.clear();
        absolute = 0;
    }

    std::vector<RString> components;
    int absolute = 0;
};
