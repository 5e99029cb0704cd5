// Helpers shared by the host's tests: patterned images and a scratch folder per test.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "Plugins/OpenFX/Host/HostImage.h"

namespace ofxhost {

// Every channel differs from its neighbours; float and half values stay in 0..1 and are exact in half.
inline HostImage PatternImage(int width, int height, int channels, PixelDepth depth) {
    HostImage image;
    std::string error;
    EXPECT_TRUE(AllocateImage(width, height, channels, depth, &image, &error)) << error;
    const int bytes = BytesPerChannel(depth);
    for (size_t i = 0; i < image.pixels.size() / bytes; ++i) {
        const unsigned step = unsigned(i * 37 + 11);
        WriteChannel(image.pixels.data() + i * bytes, depth,
                     depth == PixelDepth::Byte ? (step % 256) / 255.0f : (step % 1024) / 1024.0f);
        if (depth == PixelDepth::Short) {
            const unsigned short v = (unsigned short)(step * 61);
            std::memcpy(image.pixels.data() + i * bytes, &v, 2);
        }
    }
    return image;
}

// A fresh folder under QV_TEST_TMP (or /tmp) named after the running test.
inline std::string ScratchDir() {
    const char* root = std::getenv("QV_TEST_TMP");
    std::string dir = root ? root : "/tmp";
    mkdir(dir.c_str(), 0755);
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir += std::string("/") + info->test_suite_name() + "." + info->name();
    mkdir(dir.c_str(), 0755);
    return dir;
}

inline const char* TestBundle() { return QV_TEST_BUNDLE; }

}  // namespace ofxhost
