/*
 * Converts between path text and a list of plain names, escaping separators inside names so that a
 * name with a slash survives the round trip. Escapes exist only in the text; components hold the
 * decoded names.
 */
#include "Mave/Main/presets/WFPathMaker.h"

#include <cstddef>
#include <utility>

void WFPathMaker::Encode(const char* name, RString& out) {
    for (const char* p = name; *p; ++p) {
        if (*p == '/' || *p == '\\') out.AddChar('\\');
        out.AddChar(*p);
    }
}

int WFPathMaker::Unpack(const char* path) {
    Clear();
    const char* p = path;
    if (*p == '/') {
        absolute = 1;
        ++p;
    }
    RString part;
    for (;; ++p) {
        if (*p == 0 || *p == '/') {
            if (part.Length() > 0) components.push_back(std::move(part));
            // The text may just have been moved from, so it is reset before the next component.
            part.Clear();
            if (*p == 0) break;
        } else if (*p == '\\' && (p[1] == '/' || p[1] == '\\')) {
            part.AddChar(*++p);
        } else {
            part.AddChar(*p);
        }
    }
    return static_cast<int>(components.size());
}

void WFPathMaker::Retrieve(RString& out) const {
    out = absolute ? "/" : "";
    for (size_t i = 0; i < components.size(); ++i) {
        if (i > 0) out.AddChar('/');
        Encode(components[i].Text(), out);
    }
}
