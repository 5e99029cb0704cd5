// Image files: exact round trips of every format, depth and channel count, and damaged files.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "HostTestUtil.h"
#include "Plugins/OpenFX/Host/FileReplace.h"
#include "Plugins/OpenFX/Host/ImageFile.h"

namespace ofxhost {
namespace {

// Writes patterned images to a scratch folder, reads them back and expects the size, channels,
// depth and pixel bytes to come through unchanged. Damaged, missing, mistyped and oversized files
// must then be refused with a message on one line. The last test is about the file system: a
// failed write must leave the old entry as it was and add nothing, while a good one must keep
// links and modes. For that, contents and entryCount look at the folder directly, without going
// through the image code.
TEST(ImageFile, RoundTripsEveryFormatDepthAndChannelCount) {
    const struct {
        const char* extension;
        // Just the depths the format is expected to store. The next test checks that a float PNG
        // and a byte EXR are refused.
        std::vector<PixelDepth> depths;
    } kFormats[] = {
        {"png", {PixelDepth::Byte, PixelDepth::Short}},
        {"tif", {PixelDepth::Byte, PixelDepth::Short, PixelDepth::Float}},
        {"exr", {PixelDepth::Half, PixelDepth::Float}},
    };
    const std::string dir = ScratchDir();
    for (const auto& f : kFormats)
        for (PixelDepth depth : f.depths)
            for (int channels = 1; channels <= 4; ++channels) {
                const std::string path =
                    dir + "/image" + DepthName(depth) + std::to_string(channels) + "." + f.extension;
                SCOPED_TRACE(path);
                // Width and height differ, so swapped axes would fail the size checks below.
                const HostImage image = PatternImage(13, 7, channels, depth);
                std::string error;
                ASSERT_TRUE(WriteImageFile(path, image, &error)) << error;
                HostImage back;
                ASSERT_TRUE(ReadImageFile(path, &back, &error)) << error;
                EXPECT_EQ(back.width, 13);
                EXPECT_EQ(back.height, 7);
                EXPECT_EQ(back.channels, channels);
                EXPECT_EQ(back.depth, depth);
                EXPECT_EQ(back.pixels, image.pixels);
            }
}

TEST(ImageFile, BadFilesGiveOneLine) {
    const std::string dir = ScratchDir();
    const HostImage image = PatternImage(40, 30, 3, PixelDepth::Byte);
    std::string error;
    ASSERT_TRUE(WriteImageFile(dir + "/good.png", image, &error)) << error;
    ASSERT_TRUE(WriteImageFile(dir + "/good.tif", image, &error)) << error;
    // EXR does not take bytes, so the same picture is converted to half first.
    ASSERT_TRUE(WriteImageFile(dir + "/good.exr", ConvertImage(image, PixelDepth::Half, 3), &error)) << error;
    // Truncated copies of good files, and files of garbage.
    for (const char* name : {"good.png", "good.tif", "good.exr"}) {
        std::ifstream in(dir + "/" + name, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Dropping the four letters of "good" keeps the dot: "good.tif" gives ".tif".
        const std::string ext = std::string(name).substr(4);
        // The unnamed stream is destroyed at the end of the statement, so the file is flushed and
        // closed before anything reads it.
        std::ofstream(dir + "/truncated" + ext, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
        std::ofstream(dir + "/garbage" + ext, std::ios::binary) << std::string(300, '\x7f');
    }
    // Wider than the host takes: written directly, past the limits a HostImage is allocated within.
    HostImage wide;
    wide.width = kMaxImageSide + 1;
    wide.height = 1;
    wide.channels = 1;
    wide.depth = PixelDepth::Half;
    // rowBytes() works from the fields set above, so they must be filled in first. One row is the
    // whole image, as the height is 1.
    wide.pixels.assign(wide.rowBytes(), 0);
    ASSERT_TRUE(WriteExr(dir + "/wide.exr", wide, &error)) << error;
    const struct {
        std::string path;
        const char* message;
    } kCases[] = {
        {dir + "/missing.png", "cannot open"},
        {dir + "/image.bmp", "unknown image type"},
        {dir + "/truncated.png", "cannot read"},
        {dir + "/garbage.png", "not a PNG file"},
        {dir + "/truncated.tif", "cannot read"},
        {dir + "/garbage.tif", "cannot read"},
        {dir + "/truncated.exr", "cannot read"},
        {dir + "/garbage.exr", "cannot read"},
        {dir + "/wide.exr", "image of 65537x1 is outside the host's limit of 65536 pixels a side"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.path);
        HostImage back;
        // Cleared so that a message left by the case before cannot satisfy the search below.
        error.clear();
        EXPECT_FALSE(ReadImageFile(c.path, &back, &error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
    EXPECT_FALSE(WriteImageFile(dir + "/float.png", PatternImage(2, 2, 3, PixelDepth::Float), &error));
    EXPECT_EQ(error, "cannot write a float image as PNG ('" + dir + "/float.png')");
    EXPECT_FALSE(WriteImageFile(dir + "/byte.exr", image, &error));
    // The parent folders do not exist, and the write must fail rather than create them.
    EXPECT_FALSE(WriteImageFile(dir + "/no/such/folder.tif", image, &error));
}

// Reads the whole file as bytes. A file that cannot be opened gives an empty string, so a vanished
// file would not compare equal to "old".
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Counts names, not targets, so a dangling link counts as one. "." and ".." are left out, and a
// folder that cannot be opened gives 0.
int entryCount(const std::string& dir) {
    int count = 0;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d))
            count += std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..");
        closedir(d);
    }
    return count;
}

TEST(ImageFile, FailedWritesLeaveWhatWasThere) {
    const std::string dir = ScratchDir() + "/out";
    // The scratch folder outlives a run. A link left from the last one would make symlink fail,
    // and leftover files would upset the entry counts.
    ASSERT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0);
    mkdir(dir.c_str(), 0755);
    const HostImage image = PatternImage(5, 3, 3, PixelDepth::Byte);
    std::string error;
    std::ofstream(dir + "/old.png") << "old";
    mkdir((dir + "/folder.png").c_str(), 0755);
    symlink("nowhere.png", (dir + "/dangling.png").c_str());
    // Three entries at this point: old.png, folder.png and dangling.png.
    const int entries = entryCount(dir);

    // A writer that fails after writing part of the file.
    EXPECT_FALSE(ReplaceFile(
        dir + "/old.png",
        [](const std::string& temp, std::string* why) {
            // The writer is given a temporary path, so the half-written text never touches
            // old.png.
            std::ofstream(temp) << "half";
            *why = "disk full";
            return false;
        },
        &error));
    EXPECT_EQ(error, "cannot write '" + dir + "/old.png': disk full");
    EXPECT_EQ(contents(dir + "/old.png"), "old");
    const struct {
        const char* name;
        const char* message;
    } kRefused[] = {{"folder.png", "it is a folder"}, {"dangling.png", "it is a symbolic link to nothing"}};
    for (const auto& c : kRefused) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(WriteImageFile(dir + "/" + c.name, image, &error));
        EXPECT_EQ(error, "cannot write '" + dir + "/" + c.name + "': " + c.message);
    }
    struct stat st;
    EXPECT_TRUE(stat((dir + "/folder.png").c_str(), &st) == 0 && S_ISDIR(st.st_mode));
    // lstat looks at the link itself; stat would follow it to nowhere.png and fail.
    EXPECT_TRUE(lstat((dir + "/dangling.png").c_str(), &st) == 0 && S_ISLNK(st.st_mode));
    if (geteuid() != 0) {  // permissions do not bind the superuser
        // Renaming a new file over this one would need write permission on the folder only, so the
        // refusal shows that the file's own mode is respected.
        chmod((dir + "/old.png").c_str(), 0444);
        EXPECT_FALSE(WriteImageFile(dir + "/old.png", image, &error));
        EXPECT_EQ(contents(dir + "/old.png"), "old");
        chmod((dir + "/old.png").c_str(), 0644);
    }
    EXPECT_EQ(entryCount(dir), entries);  // no temporary file left behind

    // A good write goes through a link to its target, and replaces a file keeping its mode.
    std::ofstream(dir + "/target.png") << "old";
    // 0640 is not the 0644 that a new file usually gets, so a replacement that did not carry the
    // mode over would show.
    chmod((dir + "/target.png").c_str(), 0640);
    symlink("target.png", (dir + "/link.png").c_str());
    ASSERT_TRUE(WriteImageFile(dir + "/link.png", image, &error)) << error;
    EXPECT_TRUE(lstat((dir + "/link.png").c_str(), &st) == 0 && S_ISLNK(st.st_mode));
    EXPECT_TRUE(stat((dir + "/target.png").c_str(), &st) == 0 && (st.st_mode & 0777) == 0640);
    HostImage back;
    ASSERT_TRUE(ReadImageFile(dir + "/target.png", &back, &error)) << error;
    EXPECT_EQ(back.pixels, image.pixels);
    // target.png and link.png bring the three entries to five; a temporary file left behind would
    // make six.
    EXPECT_EQ(entryCount(dir), entries + 2);
}

}  // namespace
}  // namespace ofxhost
