/*
 * Finds the executable through the /proc/self/exe link.
 */
#include "Rin/ModulePath.h"

#include <limits.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

DWORD GetModuleFileName(HINSTANCE instance, char* buffer, DWORD size) {
    if (!buffer || size == 0) return 0;
    buffer[0] = 0;
    char path[PATH_MAX];
    // readlink adds no terminator, so one byte stays free for it.
    const ssize_t read = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (read <= 0) return 0;
    size_t length = static_cast<size_t>(read);
    path[length] = 0;
    if (instance != reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(-1))) {
        // The 4 keeps ".app" itself: "/x/Rin.app/bin/Rin" becomes "/x/Rin.app".
        if (const char* bundle = strstr(path, ".app")) length = static_cast<size_t>(bundle - path) + 4;
    }
    if (length + 1 > size) return 0;
    memcpy(buffer, path, length);
    buffer[length] = 0;
    return static_cast<DWORD>(length);
}
