/*
 * Replaces a file by writing a temporary one beside it and renaming that over the target. Control
 * runs in a fixed order: find the real target and its mode, create the temporary file, let the
 * caller's function fill it, flush it to disk, then rename. Each step runs only if the one before
 * succeeded, and a failure after creation ends in removing the temporary file. An atomic counter
 * is the only state shared between calls.
 */
#include "Plugins/OpenFX/Host/FileReplace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace ofxhost {
namespace {

// Gives each attempt in this process its own number, also across threads; the process id in the
// name separates processes.
std::atomic<unsigned> gTempCount{0};

std::string failure(const std::string& path, const std::string& why) {
    return "cannot write '" + path + "': " + why;
}

// Where the file goes: the path, or the target of the link at the path; its mode when it exists
// (0 otherwise). False with a message for what must not be replaced.
bool resolveTarget(const std::string& path, std::string* target, mode_t* mode, std::string* error) {
    struct stat st;
    *target = path;
    *mode = 0;
    // lstat looks at the link itself, where stat would follow it and hide that there is one.
    if (lstat(path.c_str(), &st) != 0) {
        // Nothing there yet is fine: target stays the path, and mode 0 tells createTemporary to
        // keep the default permissions.
        if (errno == ENOENT) return true;
        *error = failure(path, std::strerror(errno));
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        char resolved[PATH_MAX];
        // stat fills st again, so the checks below judge the file the link leads to.
        if (!realpath(path.c_str(), resolved) || stat(resolved, &st) != 0) {
            *error = failure(path, "it is a symbolic link to nothing");
            return false;
        }
        *target = resolved;
    }
    if (S_ISDIR(st.st_mode)) {
        *error = failure(path, "it is a folder");
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = failure(path, "it is not a regular file");
        return false;
    }
    // rename needs write permission on the folder, not on the file, so without this check a
    // read-only file would be replaced.
    if (access(target->c_str(), W_OK) != 0) {
        *error = failure(path, std::strerror(errno));
        return false;
    }
    *mode = st.st_mode & 07777;
    return true;
}

// A new, empty file beside target, with the mode given (or the usual one for 0); false with a message.
bool createTemporary(const std::string& target, mode_t mode, std::string* temp, std::string* error) {
    const size_t slash = target.find_last_of('/');
    // The folder must be the target's own, since rename cannot cross file systems. For "a/b.exr"
    // the folder is "a/" and the temporary name starts with "a/.b.exr.ofxhost-".
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        *temp = folder + "." + name + ".ofxhost-" + std::to_string(getpid()) + "-" +
                std::to_string(gTempCount++) + ".tmp";
        // O_EXCL makes open fail on an existing name instead of reusing that file; the loop then
        // tries the next number.
        const int fd = open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) {
            *error = failure(target, std::strerror(errno));
            return false;
        }
        // The umask trims the mode given to open, so an existing file's exact permissions are set
        // with fchmod.
        const bool ok = (mode == 0 || fchmod(fd, mode) == 0) && close(fd) == 0;
        if (!ok) {
            *error = failure(target, std::strerror(errno));
            unlink(temp->c_str());
        }
        return ok;
    }
    *error = failure(target, "no free name for a temporary file");
    return false;
}

// fsync works on the file, not the descriptor, so a fresh one also flushes what write stored
// through its own. The descriptor is closed even when the sync fails.
bool flushToDisk(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = fsync(fd) == 0;
    return close(fd) == 0 && synced;
}

}  // namespace

// The flush has to precede the rename; otherwise a crash could leave the target's name on data
// that had not reached the disk.
bool ReplaceFile(const std::string& path, const std::function<bool(const std::string&, std::string*)>& write,
                 std::string* error) {
    std::string target, temp, why;
    mode_t mode;
    if (!resolveTarget(path, &target, &mode, error) || !createTemporary(target, mode, &temp, error))
        return false;
    if (!write(temp, &why)) {
        *error = failure(path, why);
    } else if (!flushToDisk(temp) || rename(temp.c_str(), target.c_str()) != 0) {
        *error = failure(path, std::strerror(errno));
    } else {
        return true;
    }
    // Reached when write, the flush or the rename failed; in each case the temporary name still
    // exists.
    unlink(temp.c_str());
    return false;
}

}  // namespace ofxhost
