/*
 * Gzips a scene tree into the descriptor ReplaceFile supplies, and turns zlib or system errors
 * into a reason text.
 */
#include "tools/SceneFileOutput.h"

#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

#include "tools/FileReplace.h"

namespace {

// The reason of a failed gzip write, from zlib's own record.
std::string GzipFailure(gzFile file) {
    int code = Z_OK;
    const char* text = gzerror(file, &code);
    if (code == Z_ERRNO) return std::strerror(errno);
    return text && *text ? text : "the scene could not be encoded";
}

// Writes the tree into the open, empty file fd (which stays open).
bool WriteTree(const NodeTab& root, int fd, std::string* why) {
    // gzclose also closes the descriptor it was given, so zlib gets a duplicate and fd stays open.
    const int gzipFd = dup(fd);
    gzFile file = gzipFd >= 0 ? gzdopen(gzipFd, "wb") : nullptr;
    if (!file) {
        *why = std::strerror(errno ? errno : ENOMEM);
        if (gzipFd >= 0) close(gzipFd);
        return false;
    }
    if (root.Save(file) != 1) {
        *why = GzipFailure(file);
        // Closing comes after GzipFailure, since it frees the state gzerror reads.
        gzclose(file);
        return false;
    }
    // gzclose flushes the last compressed data, so a full disk may show only here; clearing errno
    // keeps an older error out of the message.
    errno = 0;
    const int closed = gzclose(file);
    if (closed != Z_OK) {
        *why = closed == Z_ERRNO && errno ? std::strerror(errno) : "the scene could not be encoded";
        return false;
    }
    return true;
}

}  // namespace

bool WriteSceneFile(const NodeTab& root, const std::string& path, std::string* error) {
    return ReplaceFile(
        path, [&root](int fd, std::string* why) { return WriteTree(root, fd, why); }, error);
}

bool SceneFileCanBeWritten(const std::string& path, std::string* error) {
    return FileCanBeReplaced(path, error);
}
