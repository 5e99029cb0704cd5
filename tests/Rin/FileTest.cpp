/*
 * Checks the Win32-style file calls against real files in a scratch folder, comparing their
 * results with what stat and the C++ streams report. Several expectations differ from Windows:
 * opening modes that would create or refuse there behave otherwise here, and a read-only file can
 * be deleted. Each test makes its own folder and closes the handles it opens.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "Rin/File.h"
#include "Rin/FileTime.h"
#include "tests/Rin/ScratchFolder.h"

namespace {

// Turns a small integer into a handle value; -1 is INVALID_HANDLE_VALUE.
HANDLE Minus(intptr_t value) { return reinterpret_cast<HANDLE>(value); }

// A file that cannot be opened also reads as an empty string.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Handles, NoHandleValuesAreRefused) {
    for (intptr_t value : {0, -1, -2}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(CloseHandle(Minus(value)), 0);
        // The sevens show that a refused call leaves the caller's time as it was.
        _FILETIME t = {7, 7};
        EXPECT_EQ(GetFileTime(Minus(value), &t, &t, &t), 0);
        EXPECT_EQ(t.dwLowDateTime, 7u);
    }
}

TEST(CreateFile, AccessAndCreationModes) {
    const std::string folder = ScratchFolder();
    const std::string path = folder + "/f.bin";
    // Neither mode creates the missing file, not even OPEN_ALWAYS with write access.
    EXPECT_EQ(CreateFile(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(CreateFile(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr),
              INVALID_HANDLE_VALUE);

    HANDLE file = CreateFile(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    // The mask can be read only by setting it, so it is put back at once. With a mask of 022 the
    // new file must have mode 0644.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(status.st_mode & 0777, 0666u & ~mask);
    EXPECT_EQ(CloseHandle(file), 1);

    std::ofstream(path) << "content";
    // Creation 1 keeps an existing file's content; 2 and 5 truncate it.
    file = CreateFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    EXPECT_EQ(CloseHandle(file), 1);
    EXPECT_EQ(ReadAll(path), "content");
    for (DWORD creation : {CREATE_ALWAYS, TRUNCATE_EXISTING}) {
        // Refills the file for each round, since the previous round emptied it.
        std::ofstream(path) << "content";
        file = CreateFile(path.c_str(), GENERIC_WRITE, 0, nullptr, creation, 0, nullptr);
        EXPECT_EQ(CloseHandle(file), 1);
        EXPECT_EQ(ReadAll(path), "");
    }
}

TEST(CreateFile, FileTimesComeFromTheFileStatus) {
    const std::string path = ScratchFolder() + "/t.txt";
    std::ofstream(path) << "x";
    _FILETIME before;
    GetSystemTimeAsFileTime(&before);
    HANDLE file = CreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    _FILETIME write = {};
    ASSERT_EQ(GetFileTime(file, nullptr, nullptr, &write), 1);
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    // Built from the nanosecond time of the same file, so the two must agree to the tick.
    const _FILETIME expected = FileTimeFromUnix(status.st_mtim.tv_sec, status.st_mtim.tv_nsec);
    EXPECT_EQ(CompareFileTime(&write, &expected), 0);
    EXPECT_EQ(CloseHandle(file), 1);
}

TEST(Files, AttributesDeleteAndFolders) {
    const std::string folder = ScratchFolder();
    EXPECT_EQ(GetFileAttributes(folder.c_str()), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(GetFileAttributes((folder + "/missing").c_str()), INVALID_FILE_ATTRIBUTES);
    const std::string path = folder + "/plain";
    std::ofstream(path) << "x";
    EXPECT_EQ(GetFileAttributes(path.c_str()), 0u);
    chmod(path.c_str(), 0444);
    EXPECT_EQ(GetFileAttributes(path.c_str()), FILE_ATTRIBUTE_READONLY);
    // Deleting depends on the folder's permissions, not the file's, so the read-only file goes.
    // The second call finds nothing and fails.
    EXPECT_NE(DeleteFile(path.c_str()), 0);
    EXPECT_EQ(DeleteFile(path.c_str()), 0);

    EXPECT_NE(CreateDirectory((folder + "/sub").c_str(), nullptr), 0);
    EXPECT_EQ(CreateDirectory((folder + "/sub").c_str(), nullptr), 0);
    // Fails because the parent "a" does not exist: missing parents are not created.
    EXPECT_EQ(CreateDirectory((folder + "/a/b").c_str(), nullptr), 0);
}

}  // namespace
