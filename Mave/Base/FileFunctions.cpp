/*
 * Opens files by path and answers from the resulting descriptor, so that type, size and time
 * belong to the very file that was opened. The helpers build on each other: the shared
 * non-blocking open feeds the descriptor for regular files, which feeds the stream, which feeds
 * the whole-file read. Each helper closes what it opened unless it hands the descriptor or stream
 * to its caller. The rest creates folders and finds the home folder.
 */
#include "Mave/Base/FileFunctions.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "Rin/FileTime.h"

namespace {

// Opening for reading without O_NONBLOCK would wait on a FIFO until a writer came.
int OpenForReading(const char* path) { return path ? open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1; }

}  // namespace

long GetFileLength(const char* path) {
    const int descriptor = OpenForReading(path);
    if (descriptor < 0) return 0;
    struct stat status;
    const long length = fstat(descriptor, &status) == 0 ? static_cast<long>(status.st_size) : -1;
    close(descriptor);
    return length;
}

int GetFileTime(const char* path, _FILETIME& time) {
    time = _FILETIME{0, 0};
    const int descriptor = OpenForReading(path);
    if (descriptor < 0) return 0;
    struct stat status;
    const int read = fstat(descriptor, &status) == 0 ? 1 : 0;
    if (read) time = FileTimeFromUnix(status.st_mtim.tv_sec, status.st_mtim.tv_nsec);
    close(descriptor);
    return read;
}

// A folder also opens read-only and so gives 1, while an existing file without read permission
// gives 0.
int FileExists(const char* path) {
    const int descriptor = OpenForReading(path);
    if (descriptor < 0) return 0;
    close(descriptor);
    return 1;
}

int OpenRegularDescriptor(const char* path) {
    const int descriptor = OpenForReading(path);
    if (descriptor < 0) return -1;
    struct stat status;
    const int flags = fcntl(descriptor, F_GETFL);
    // O_NONBLOCK was needed only to get past the open. It is cleared once the file proves regular,
    // so callers get an ordinary blocking descriptor.
    if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && flags != -1 &&
        fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) == 0)
        return descriptor;
    close(descriptor);
    return -1;
}

FILE* OpenRegularFile(const char* path) {
    const int descriptor = OpenRegularDescriptor(path);
    if (descriptor < 0) return nullptr;
    FILE* file = fdopen(descriptor, "rb");
    // A successful fdopen makes the stream own the descriptor; after a failure it still has to be
    // closed here.
    if (!file) close(descriptor);
    return file;
}

std::optional<RString> GetFileData(const char* path, long maxBytes) {
    FILE* file = OpenRegularFile(path);
    if (!file) return std::nullopt;
    std::optional<RString> data;
    struct stat status;
    // RString lengths are int, so INT_MAX caps even a larger maxBytes.
    const long limit = std::min<long>(maxBytes, INT_MAX);
    if (fstat(fileno(file), &status) == 0 && status.st_size <= limit) {
        const size_t size = static_cast<size_t>(status.st_size);
        RString text;
        text.Resize(static_cast<int>(size));
        if (size == 0 || fread(text.Buffer(), 1, size, file) == size) data = static_cast<RString&&>(text);
    }
    fclose(file);
    return data;
}

bool RecursiveCreatePathT(const std::filesystem::path& path) {
    if (std::filesystem::exists(path)) {
        if (std::filesystem::is_directory(path)) return true;
        throw std::runtime_error("Path exists but is not a directory: " + path.string());
    }
    // create_directories gives false when it made no new folder, for example because another
    // thread made it after the check above.
    return std::filesystem::create_directories(path);
}

std::string GetHomeDir() {
    const char* home = getenv("HOME");
    if (home && *home) return home;
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 16384);
    passwd entry;
    passwd* found = nullptr;
    // The entry's strings lie in buffer, so pw_dir is copied into the returned std::string before
    // buffer goes away.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        *found->pw_dir)
        return found->pw_dir;
    return "/tmp";
}
