// Image files: exact round trips of every format, depth and channel count, and damaged files.
#include <gtest/gtest.h>

#include <fstream>

#include "HostTestUtil.h"
#include "Plugins/OpenFX/Host/ImageFile.h"

namespace ofxhost {
namespace {

TEST(ImageFile, RoundTripsEveryFormatDepthAndChannelCount) {
    const struct {
        const char* extension;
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
    ASSERT_TRUE(WriteImageFile(dir + "/good.exr", ConvertImage(image, PixelDepth::Half, 3), &error)) << error;
    // Truncated copies of good files, and files of garbage.
    for (const char* name : {"good.png", "good.tif", "good.exr"}) {
        std::ifstream in(dir + "/" + name, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string ext = std::string(name).substr(4);
        std::ofstream(dir + "/truncated" + ext, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
        std::ofstream(dir + "/garbage" + ext, std::ios::binary) << std::string(300, '\x7f');
    }
    const struct {
        std::string path;
        const char* message;
    } kCases[] = {
        {dir + "/missing.png", "cannot open"},   {dir + "/image.bmp", "unknown image type"},
        {dir + "/truncated.png", "cannot read"}, {dir + "/garbage.png", "not a PNG file"},
        {dir + "/truncated.tif", "cannot read"}, {dir + "/garbage.tif", "cannot read"},
        {dir + "/truncated.exr", "cannot read"}, {dir + "/garbage.exr", "cannot read"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.path);
        HostImage back;
        error.clear();
        EXPECT_FALSE(ReadImageFile(c.path, &back, &error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
    EXPECT_FALSE(WriteImageFile(dir + "/float.png", PatternImage(2, 2, 3, PixelDepth::Float), &error));
    EXPECT_EQ(error, "cannot write a float image as PNG ('" + dir + "/float.png')");
    EXPECT_FALSE(WriteImageFile(dir + "/byte.exr", image, &error));
    EXPECT_FALSE(WriteImageFile(dir + "/no/such/folder.tif", image, &error));
}

}  // namespace
}  // namespace ofxhost
