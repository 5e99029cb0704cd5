#pragma once
// Why Scene::Load did not read a scene file, and the one text every tool gives for it.

#include <cstdint>
#include <string>

struct SceneLoadFailure {
    enum class Kind {
        None,         // the whole file was read
        NotOpened,    // the file could not be opened (openError)
        NotRegular,   // the path names a folder, FIFO, device or socket (fileKind)
        NotScene,     // no gzip stream, or one shorter than a root table's count
        FailedCheck,  // the compressed data failed their check
        Damaged,      // the tree could not be read whole (position, readerText)
        OutOfMemory,
    };
    Kind kind = Kind::None;
    int openError = 0;
    const char* fileKind = nullptr;  // "Is a directory", "Is a FIFO", ...
    int64_t position = -1;           // byte of the uncompressed tree where reading stopped; -1 unknown
    std::string readerText;          // the byte source's message, when it gave one
};

// What a path is when it is there but no regular file: "Is a directory", "Is a FIFO", "Is a character
// device", "Is a block device", "Is a socket"; null for a regular file or a path that names nothing.
const char* NonRegularFileKind(const char* path);

// "could not load the scene PATH: " and why: "no such file", another open error, "is a directory" (or
// the other kinds), "not a scene file", "damaged at byte N", "its compressed data failed their check",
// "out of memory".
std::string SceneLoadFailureText(const std::string& path, const SceneLoadFailure& failure);
