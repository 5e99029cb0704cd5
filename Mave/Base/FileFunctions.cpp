#include "Mave/Base/FileFunctions.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "Rin/File.h"

long GetFileLength(const char* path) {
    const int descriptor = path ? open(path, O_RDONLY) : -1;
    if (descriptor < 0) return 0;
    struct stat status;
    const long length = fstat(descriptor, &status) == 0 ? static_cast<long>(status.st_size) : -1;
    close(descriptor);
    return length;
}

int GetFileTime(const char* path, _FILETIME& time) {
    time = _FILETIME{0, 0};
    HANDLE file = CreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    const int read = GetFileTime(file, nullptr, nullptr, &time) ? 1 : 0;
    CloseHandle(file);
    return read;
}

int FileExists(const char* path) {
    FILE* file = path ? fopen(path, "rb") : nullptr;
    if (!file) return 0;
    fclose(file);
    return 1;
}

std::optional<RString> GetFileData(const char* path) {
    FILE* file = path ? fopen(path, "rb") : nullptr;
    if (!file) return std::nullopt;
    std::optional<RString> data;
    long size = -1;
    if (fseek(file, 0, SEEK_END) == 0) size = ftell(file);
    if (size >= 0 && size <= INT_MAX && fseek(file, 0, SEEK_SET) == 0) {
        RString text;
        text.Resize(static_cast<int>(size));
        if (size == 0 ||
            fread(text.Buffer(), 1, static_cast<size_t>(size), file) == static_cast<size_t>(size))
            data = static_cast<RString&&>(text);
    }
    fclose(file);
    return data;
}

bool RecursiveCreatePathT(const std::filesystem::path& path) {
    if (std::filesystem::exists(path)) {
        if (std::filesystem::is_directory(path)) return true;
        throw std::runtime_error("Path exists but is not a directory: " + path.string());
    }
    return std::filesystem::create_directories(path);
}

std::string GetHomeDir() {
    const char* home = getenv("HOME");
    if (home && *home) return home;
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 16384);
    passwd entry;
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        *found->pw_dir)
        return found->pw_dir;
    return "/tmp";
}
