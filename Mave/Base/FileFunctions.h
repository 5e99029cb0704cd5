#pragma once
// Whole-file helpers and folder creation. Safe from several threads.

#include <climits>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "Mave/Base/RString.h"
#include "Rin/RinTypes.h"

// None of these waits on a FIFO: a FIFO counts as opened but is never read.

// Size in bytes; 0 when the file cannot be opened for reading, -1 when its status cannot be read.
long GetFileLength(const char* path);

// The file's last-write time into time (0 first); 1 on success, 0 when the file cannot be opened
// or its time read.
int GetFileTime(const char* path, _FILETIME& time);

// 1 when the file opens for reading in byte mode, else 0.
int FileExists(const char* path);

// A descriptor of path opened for reading when it is a regular file; -1 when it cannot be opened or is a
// folder, FIFO, device or socket (which are never waited on). The caller closes it.
int OpenRegularDescriptor(const char* path);
// The same as a stream in byte mode; null when it cannot be opened or is no regular file.
FILE* OpenRegularFile(const char* path);

// The whole content of a regular file; absent when the file cannot be opened, is not a regular file,
// is larger than maxBytes or reads short. An empty file gives an empty text.
std::optional<RString> GetFileData(const char* path, long maxBytes = INT_MAX);

// Makes sure path is a folder: true when it is one; otherwise creates it with its missing parents
// and returns the result. Raises std::runtime_error "Path exists but is not a directory: " + path
// when something else stands there, and std::filesystem::filesystem_error when creation fails.
bool RecursiveCreatePathT(const std::filesystem::path& path);

// HOME when set and not empty, else the password database's home of the real user, else "/tmp".
std::string GetHomeDir();
