/*
 * Opens without waiting, checks the file type on the descriptor itself, then makes it blocking
 * again and wraps it in a stream.
 */
#include "tools/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

std::FILE* OpenRegularFile(const std::string& path, std::string* error) {
    // Without O_NONBLOCK the open itself waits for a FIFO's writer.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = std::string("cannot open the file: ") + std::strerror(errno);
        return nullptr;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = "not a regular file";
        close(fd);
        return nullptr;
    }
    const int flags = fcntl(fd, F_GETFL);
    std::FILE* file = flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 ? fdopen(fd, "rb") : nullptr;
    if (!file) {
        *error = std::string("cannot open the file: ") + std::strerror(errno);
        // A failed fdopen leaves the descriptor with this function, so it is closed here, after
        // the message because close may change errno.
        close(fd);
    }
    return file;
}
