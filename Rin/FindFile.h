#pragma once
// Directory search with Win32 wildcard patterns. A pattern is a folder, a '/', and a name pattern
// whose letters compare without regard to ASCII case. Only '*' is special, and only the last '*'
// of the base or of the extension acts as a wildcard. "*" and "*.*" match every name; a pattern
// without '.' or with the extension "*" compares bases only ("shot.*" matches "shot"); otherwise
// base and extension must both match. '.' and '..' are entries like any other.

#include "Rin/Handle.h"

// Starts a search and fills data with the first match. INVALID_HANDLE_VALUE when the pattern has
// no '/', its folder part is 1023 characters or longer, the folder cannot be opened or nothing matches.
HANDLE FindFirstFile(const char* pattern, _WIN32_FIND_DATA* data);

// Fills data with the next match and returns 1; 0 at the end (data then all zeros) or for a
// handle that is no search.
BOOL FindNextFile(HANDLE search, _WIN32_FIND_DATA* data);

// Ends a search; 1, or 0 for null and INVALID_HANDLE_VALUE.
BOOL FindClose(HANDLE search);
