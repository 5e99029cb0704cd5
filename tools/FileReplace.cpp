#include "tools/FileReplace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The permissions of a new file: all reads and writes the file-creation mask lets through.
mode_t NewFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Where the file goes, path or the regular file its link names, and the permissions the new file
// takes; false with the reason when what is at path must not be replaced.
bool ResolveTarget(const std::string& path, std::string* target, mode_t* mode, std::string* why) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        const int failure = errno;
        if (failure == ENOENT && lstat(path.c_str(), &st) != 0) {
            *target = path;
            *mode = NewFileMode();
            return true;
        }
        *why = failure == ENOENT ? "it is a symbolic link to nothing" : std::strerror(failure);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *why = S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file";
        return false;
    }
    char resolved[PATH_MAX];
    if (access(path.c_str(), W_OK) != 0 || !realpath(path.c_str(), resolved)) {
        *why = std::strerror(errno);
        return false;
    }
    *target = resolved;
    *mode = st.st_mode & 07777;
    return true;
}

// The folder a temporary file beside target is made in.
std::string FolderOf(const std::string& target) {
    const size_t slash = target.find_last_of('/');
    return slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
}

// Makes a new temporary file beside target with the given permissions, writes the content into it,
// flushes it and renames it over target; false with the reason, the temporary file then removed.
bool ReplaceWithContent(const FileContent& content, const std::string& target, mode_t mode,
                        std::string* why) {
    const std::string folder = FolderOf(target);
    const std::string name = target.substr(folder.size());
    std::string pattern = folder + "." + name + ".XXXXXX";
    std::vector<char> temp(pattern.begin(), pattern.end());
    temp.push_back('\0');
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        *why = std::string("no temporary file beside it: ") + std::strerror(errno);
        return false;
    }
    bool ok = fchmod(fd, mode) == 0;
    if (!ok) *why = std::strerror(errno);
    ok = ok && content(fd, why);
    if (ok && fsync(fd) != 0) {
        *why = std::strerror(errno);
        ok = false;
    }
    if (close(fd) != 0 && ok) {
        *why = std::strerror(errno);
        ok = false;
    }
    if (ok && rename(temp.data(), target.c_str()) != 0) {
        *why = std::strerror(errno);
        ok = false;
    }
    if (!ok) unlink(temp.data());
    return ok;
}

}  // namespace

bool ReplaceFile(const std::string& path, const FileContent& content, std::string* error) {
    std::string target, why;
    mode_t mode = 0;
    if (ResolveTarget(path, &target, &mode, &why) && ReplaceWithContent(content, target, mode, &why))
        return true;
    *error = "cannot write " + path + ": " + why;
    return false;
}

bool FileCanBeReplaced(const std::string& path, std::string* error) {
    std::string target, why;
    mode_t mode = 0;
    if (ResolveTarget(path, &target, &mode, &why)) {
        const std::string folder = FolderOf(target);
        if (access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) == 0) return true;
        why = std::string("no temporary file beside it: ") + std::strerror(errno);
    }
    *error = "cannot write " + path + ": " + why;
    return false;
}
