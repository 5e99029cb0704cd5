#pragma once
// C-string helpers of the portability layer. Both are safe from several threads.

// Builds drive + folder + name + extension into dest, each part optional (null or empty). The drive
// is ignored. When a name follows a folder, a trailing '\' of the folder becomes '/' and a '/' is added
// unless the folder ends with one. A '.' goes before the extension unless it starts with one.
// The caller guarantees room: no length is checked.
void _makepath(char* dest, const char* drive, const char* folder, const char* name, const char* extension);

// ASCII case-insensitive comparison: -1, 0 or 1. A null string compares as empty.
int _stricmp(const char* a, const char* b);
