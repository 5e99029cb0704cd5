/*
 * Runs the file helpers against real files, folders and a FIFO made in scratch folders, and
 * compares results for present, empty, missing and unsuitable paths. The tests build their own
 * inputs, so they do not depend on each other's files. The home folder test works on the process
 * environment instead, and puts HOME back as its last step.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

#include "Mave/Base/FileFunctions.h"
#include "Rin/FileTime.h"
#include "tests/Rin/FifoProbe.h"
#include "tests/Rin/ScratchFolder.h"

namespace {

TEST(FileFunctions, LengthExistenceAndTime) {
    const std::string folder = ScratchFolder();
    const std::string empty = folder + "/empty", full = folder + "/full", missing = folder + "/missing";
    std::ofstream(empty).close();
    std::ofstream(full) << "0123456789";
    EXPECT_EQ(GetFileLength(missing.c_str()), 0);
    EXPECT_EQ(GetFileLength(empty.c_str()), 0);
    EXPECT_EQ(GetFileLength(full.c_str()), 10);
    EXPECT_EQ(FileExists(full.c_str()), 1);
    EXPECT_EQ(FileExists(missing.c_str()), 0);

    // Starts non-zero so the check below shows that a failed call clears the time instead of
    // leaving it untouched.
    _FILETIME time = {1, 1};
    EXPECT_EQ(GetFileTime(missing.c_str(), time), 0);
    EXPECT_EQ(time.dwLowDateTime | time.dwHighDateTime, 0u);
    _FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ASSERT_EQ(GetFileTime(full.c_str(), time), 1);
    // Written just now: within a minute of the clock (file systems may round times).
    const int64_t ticks = (int64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    const int64_t nowTicks = (int64_t(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    // Ticks are 100 ns, so 600000000 of them make 60 seconds. The absolute value allows a rounded
    // file time on either side of the clock.
    EXPECT_LT(std::llabs(nowTicks - ticks), 600000000ll);
}

TEST(FileFunctions, WholeFileData) {
    const std::string folder = ScratchFolder();
    std::ofstream(folder + "/empty").close();
    // The explicit length keeps what follows the embedded zero; without it the string would stop
    // after "a". With the 100 letters added, the file holds 105 bytes.
    const std::string bytes("a\0b\xFFz", 5);
    std::ofstream(folder + "/bytes", std::ios::binary) << bytes << std::string(100, 'q');
    // An empty file gives a value of length 0, while a missing one gives no value, so callers can
    // tell them apart.
    const std::optional<RString> empty = GetFileData((folder + "/empty").c_str());
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->Length(), 0);
    EXPECT_FALSE(GetFileData((folder + "/missing").c_str()).has_value());
    const std::optional<RString> data = GetFileData((folder + "/bytes").c_str());
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(std::string(data->Text(), data->Length()), bytes + std::string(100, 'q'));
}

TEST(FileFunctions, OnlyRegularFilesAreReadAndFifosNeverWaitedOn) {
    const std::string folder = ScratchFolder(), fifo = folder + "/fifo";
    ASSERT_TRUE(MakeFifo(fifo));
    std::ofstream(folder + "/ten") << "0123456789";
    // A plain blocking open of a FIFO for reading waits until a writer appears, so these calls run
    // inside a probe that reports whether they came back.
    EXPECT_TRUE(ReturnsWithoutWaitingOn(fifo, [&] {
        EXPECT_FALSE(GetFileData(fifo.c_str()).has_value());
        EXPECT_EQ(OpenRegularFile(fifo.c_str()), nullptr);
        _FILETIME time;
        EXPECT_EQ(GetFileTime(fifo.c_str(), time), 1);
        EXPECT_EQ(FileExists(fifo.c_str()), 1);
        EXPECT_EQ(GetFileLength(fifo.c_str()), 0);
    }));
    EXPECT_FALSE(GetFileData(folder.c_str()).has_value());
    EXPECT_EQ(OpenRegularFile(folder.c_str()), nullptr);
    // The second argument is the largest size accepted, inclusive: ten bytes are refused at 9 and
    // read at 10.
    EXPECT_FALSE(GetFileData((folder + "/ten").c_str(), 9).has_value());
    const std::optional<RString> ten = GetFileData((folder + "/ten").c_str(), 10);
    ASSERT_TRUE(ten.has_value());
    EXPECT_EQ(ten->Length(), 10);
    FILE* file = OpenRegularFile((folder + "/ten").c_str());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(fgetc(file), '0');
    fclose(file);
}

TEST(FileFunctions, RecursiveCreatePath) {
    const std::string folder = ScratchFolder();
    EXPECT_TRUE(RecursiveCreatePathT(folder));
    EXPECT_TRUE(RecursiveCreatePathT(folder + "/a/b/c"));
    EXPECT_TRUE(std::filesystem::is_directory(folder + "/a/b/c"));
    std::ofstream(folder + "/file") << "x";
    try {
        RecursiveCreatePathT(folder + "/file");
        FAIL() << "no error raised";
    } catch (const std::runtime_error& error) {
        // The text is compared because filesystem_error also derives from runtime_error and would
        // land in this handler too.
        EXPECT_EQ(std::string(error.what()), "Path exists but is not a directory: " + folder + "/file");
    }
    EXPECT_THROW(RecursiveCreatePathT(folder + "/file/sub"), std::filesystem::filesystem_error);
}

TEST(FileFunctions, HomeFolder) {
    const char* saved = getenv("HOME");
    // Copied because setenv may invalidate the pointer that getenv returned.
    const std::string home = saved ? saved : "";
    setenv("HOME", "/some/home", 1);
    EXPECT_EQ(GetHomeDir(), "/some/home");
    // An empty HOME counts as no answer: the result must still be an absolute path.
    setenv("HOME", "", 1);
    const std::string fallback = GetHomeDir();
    EXPECT_FALSE(fallback.empty());
    EXPECT_EQ(fallback[0], '/');
    if (saved)
        setenv("HOME", home.c_str(), 1);
    else
        unsetenv("HOME");
}

}  // namespace
