/*
 * Maps file calls onto POSIX system calls. An opened descriptor travels inside a kernel object
 * behind a handle, and GetFileTime unwraps it again; the other calls work on paths and keep no
 * state.
 */
#include "Rin/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Rin/FileTime.h"

namespace {

class MacFile : public MacKernelObject {
  public:
    explicit MacFile(int descriptor) : descriptor(descriptor) {}
    int GetType() const override { return kFile; }
    // Closing the handle ends up here; a failing close() is passed on as 0.
    BOOL Close() override { return close(descriptor) == 0 ? 1 : 0; }

    int descriptor;
};

}  // namespace

HANDLE CreateFile(const char* path, DWORD access, DWORD, void*, DWORD creation, DWORD, HANDLE) {
    if (!path) return INVALID_HANDLE_VALUE;
    int flags = O_RDONLY;
    // The test for both rights comes first, since either single test would also hold for a
    // read-write request. Read-write access with creation 2 gives O_RDWR | O_CREAT | O_TRUNC.
    if ((access & GENERIC_WRITE) && (access & GENERIC_READ))
        flags = O_RDWR;
    else if (access & GENERIC_WRITE)
        flags = O_WRONLY;
    if (creation == CREATE_NEW)
        flags |= O_CREAT;
    else if (creation == CREATE_ALWAYS)
        flags |= O_CREAT | O_TRUNC;
    else if (creation == TRUNCATE_EXISTING)
        flags |= O_TRUNC;
    const int descriptor = open(path, flags, 0666);
    if (descriptor < 0) return INVALID_HANDLE_VALUE;
    return WrapKernelObject(new MacFile(descriptor));
}

DWORD GetFileAttributes(const char* path) {
    struct stat status;
    if (!path || stat(path, &status) != 0) return INVALID_FILE_ATTRIBUTES;
    DWORD attributes = S_ISDIR(status.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : 0;
    // Only the owner's bits count: a file of mode 0444 gives 1, a folder of mode 0555 gives 0x11.
    if ((status.st_mode & S_IRUSR) && !(status.st_mode & S_IWUSR)) attributes |= FILE_ATTRIBUTE_READONLY;
    return attributes;
}

BOOL DeleteFile(const char* path) { return path && unlink(path) == 0 ? 1 : 0; }

BOOL CreateDirectory(const char* path, void*) { return path && mkdir(path, 0777) == 0 ? 1 : 0; }

BOOL GetFileTime(HANDLE file, _FILETIME* creation, _FILETIME* lastAccess, _FILETIME* lastWrite) {
    MacKernelObject* object = HandleObject(file);
    // The type check makes the cast to MacFile below valid, as search and semaphore handles share
    // the same base.
    if (!object || object->GetType() != MacKernelObject::kFile) return 0;
    struct stat status;
    if (fstat(static_cast<MacFile*>(object)->descriptor, &status) != 0) return 0;
    if (creation) *creation = FileTimeFromUnix(status.st_ctim.tv_sec, status.st_ctim.tv_nsec);
    if (lastAccess) *lastAccess = FileTimeFromUnix(status.st_atim.tv_sec, status.st_atim.tv_nsec);
    if (lastWrite) *lastWrite = FileTimeFromUnix(status.st_mtim.tv_sec, status.st_mtim.tv_nsec);
    return 1;
}
