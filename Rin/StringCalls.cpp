/*
 * Paths are assembled left to right at a running length n, and strings are compared byte by byte
 * after folding a to z, with no allocation or shared state.
 */
#include "Rin/StringCalls.h"

#include <cstring>

namespace {

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

void _makepath(char* dest, const char*, const char* folder, const char* name, const char* extension) {
    size_t n = 0;
    const bool hasName = name && *name;
    if (folder && *folder) {
        n = strlen(folder);
        memcpy(dest, folder, n);
        // Only the last character is examined: "a\" with "b" and "txt" gives "a/b.txt", while a
        // folder without a name keeps its trailing '\'.
        if (hasName) {
            if (dest[n - 1] == '\\')
                dest[n - 1] = '/';
            else if (dest[n - 1] != '/')
                dest[n++] = '/';
        }
    }
    if (hasName) {
        const size_t len = strlen(name);
        memcpy(dest + n, name, len);
        n += len;
    }
    if (extension && *extension) {
        if (*extension != '.') dest[n++] = '.';
        const size_t len = strlen(extension);
        memcpy(dest + n, extension, len);
        n += len;
    }
    dest[n] = 0;
}

int _stricmp(const char* a, const char* b) {
    if (!a) a = "";
    if (!b) b = "";
    for (;; ++a, ++b) {
        // As signed values, bytes from 0x80 up sort before ASCII.
        const signed char ca = static_cast<signed char>(AsciiUpper(*a));
        const signed char cb = static_cast<signed char>(AsciiUpper(*b));
        if (ca != cb) return ca < cb ? -1 : 1;
        if (ca == 0) return 0;
    }
}
