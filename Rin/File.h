#pragma once
// Files and folders on POSIX. Every call reports failure through its result only and leaves errno
// as the failing system call set it. Safe from several threads on different handles.

#include "Rin/Handle.h"

// Opens path. GENERIC_READ | GENERIC_WRITE opens read-write, GENERIC_WRITE alone write-only,
// anything else read-only. creation: 1 creates when missing, 2 creates and truncates, 5 truncates,
// others add nothing. New files get mode 0666 less the process's creation mask. Share, security,
// flags and the template are ignored. INVALID_HANDLE_VALUE when the open fails.
HANDLE CreateFile(const char* path, DWORD access, DWORD share, void* security, DWORD creation, DWORD flags,
                  HANDLE templateFile);

// 0x10 for a folder, plus 1 when the owner may read but not write; 0xFFFFFFFF when stat fails.
DWORD GetFileAttributes(const char* path);

// Unlinks a file; nonzero on success.
BOOL DeleteFile(const char* path);

// Makes one folder (mode 0777, parent must exist); nonzero on success. security is ignored.
BOOL CreateDirectory(const char* path, void* security);

// The status-change, access and modification times of an open file into the given (optional)
// outputs. 0, outputs untouched, for a handle that is no file or whose status cannot be read.
BOOL GetFileTime(HANDLE file, _FILETIME* creation, _FILETIME* lastAccess, _FILETIME* lastWrite);
