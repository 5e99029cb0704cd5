/*
 * Tests what a ShotCache answers for one shot: unopened, opened on nothing, and opened on a reader
 * with a known gradient. The fixture plants that reader in the global reader cache under the
 * shot's file name, so that Open with the same path finds it. Shot settings change through the
 * scene between calls, because the cache consults some of them, such as interlace mode and file
 * name, when asked.
 */
#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <memory>
#include <string>

#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/NullReader.h"
#include "Mave/Main/image/EmptyImgBuffer.h"
#include "Mave/Main/image/ImgFactories.h"
#include "Mave/Main/image/ReaderCache.h"
#include "Mave/Main/image/ShotCache.h"
#include "Mave/Main/preproc/ColorMapManager.h"
#include "tests/Mave/Main/facets/FacetScene.h"
#include "tests/Mave/Main/image/GradientReader.h"
#include "tests/Rin/ScratchFolder.h"

namespace {

// A frame size is packed with the height in the upper 32 bits and the width in the lower: 0x438 is
// 1080, 0x780 is 1920.
constexpr uint64_t kHdDim = 0x0000043800000780;

class ShotCacheTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!colormap_manager) colormap_manager = new ColorMapManager;
    }
    void SetUp() override {
        shot = scene.NewShot();
        SetInt(&scene, 0, 1, shot, shotf::kFirstFrame, -1);
        SetInt(&scene, 9, 1, shot, shotf::kLastFrame, -1);
    }
    // A file whose reader, marked with its name, waits in the reader cache.
    std::string Footage() {
        const std::string path = ScratchFolder() + "/rows.mov";
        std::ofstream(path) << "rows";
        auto footage = std::make_unique<GradientReader>();
        // The mark has to equal the path later given to Open, and is set before the move, which
        // leaves footage empty.
        footage->SetMark(RString(path.c_str()));
        GlobalReaderCache()->MoveToCache(std::move(footage));
        SetText(&scene, path.c_str(), 1, shot, shotf::kFileName, -1);
        return path;
    }
    FacetScene scene;
    ShInt shot = 0;
};

TEST_F(ShotCacheTest, UnopenedCacheServesTheHdPlaceholder) {
    ShotCache cache(&scene, shot);
    EXPECT_EQ(cache.GetDim(), kHdDim);
    EXPECT_EQ(cache.HasReader(), 0);
    ImgBuffer* image = cache.BorrowImage(0, 0);
    ASSERT_NE(dynamic_cast<EmptyImgBuffer*>(image), nullptr);
    EXPECT_EQ(image->Wid(), 1920);
    EXPECT_EQ(image->Hei(), 1080);
    image->Release();
}

TEST_F(ShotCacheTest, EmptyShotOpensOnTheNullReader) {
    // Interlacing halves both ends, each rounded down, before they are subtracted: 5 - 1 + 1 = 5,
    // whereas (10 - 3) / 2 + 1 would give 4.
    SetInt(&scene, 1, 1, shot, shotf::kInterlace, -1);
    SetInt(&scene, 3, 1, shot, shotf::kFirstFrame, -1);
    SetInt(&scene, 10, 1, shot, shotf::kLastFrame, -1);
    ShotCache cache(&scene, shot);
    cache.Open(RString(""), RString(""));
    ASSERT_NE(dynamic_cast<NullReader*>(cache.reader), nullptr);
    EXPECT_EQ(cache.HasReader(), 0) << "an empty mark never verifies";
    EXPECT_EQ(cache.fetcher->frameCount, 5) << "10 / 2 - 3 / 2 + 1";
    EXPECT_EQ(cache.GetDim(), kHdDim);
    DRect roi;
    cache.GetShotROI(4, roi);
    // The region ends at the centres of the outermost pixels: from -1 to 1 a pixel is 2 / 1920
    // wide, so its centre lies 1 / 1920 inside the edge.
    EXPECT_DOUBLE_EQ(roi.left, -1 + 1.0 / 1920);
    EXPECT_DOUBLE_EQ(roi.top, -1 + 1.0 / 1080);
    EXPECT_DOUBLE_EQ(roi.right, 1 - 1.0 / 1920);
    EXPECT_DOUBLE_EQ(roi.bottom, 1 - 1.0 / 1080);
    cache.Open(RString(""), RString(""));  // reopening replaces fetcher and reader
    EXPECT_EQ(cache.GetDim(), kHdDim);

    // Ranges from a file that no int can count, or reversed.
    const struct {
        // The first range spans 2^32 frames and the second 2^31, one more than an int holds, so
        // both stop at INT_MAX. From 5 to 2 the sum is -2, which becomes 0.
        int first, last, count;
    } kRanges[] = {{INT_MIN, INT_MAX, INT_MAX}, {0, INT_MAX, INT_MAX}, {5, 2, 0}, {INT_MAX, INT_MIN, 0}};
    SetInt(&scene, 0, 1, shot, shotf::kInterlace, -1);
    for (const auto& r : kRanges) {
        SetInt(&scene, r.first, 1, shot, shotf::kFirstFrame, -1);
        SetInt(&scene, r.last, 1, shot, shotf::kLastFrame, -1);
        cache.Open(RString(""), RString(""));
        EXPECT_EQ(cache.fetcher->frameCount, r.count) << r.first << " to " << r.last;
    }
}

TEST_F(ShotCacheTest, ServesPreparedFramesAndTheirSize) {
    const std::string path = Footage();
    ShotCache cache(&scene, shot);
    EXPECT_EQ(cache.shotIdentity, static_cast<uint64_t>(scene.GetRUID(1, shot, shotf::kIdentity)));
    cache.Open(RString(path.c_str()), RString(""));
    EXPECT_EQ(cache.HasReader(), 1);
    EXPECT_EQ(cache.GetDim(), (uint64_t{5} << 32) | 6) << "from a borrowed first frame";
    ImgBuffer* image = cache.BorrowImage(2, 0);
    EXPECT_EQ(image->Wid(), 6);
    EXPECT_EQ(image->frame, 2);
    image->Release();
    EXPECT_EQ(cache.GetDim(), (uint64_t{5} << 32) | 6) << "from the RAM cache";
    SetText(&scene, "/elsewhere.mov", 1, shot, shotf::kFileName, -1);
    EXPECT_EQ(cache.HasReader(), 0) << "the shot's file name changed";
}

TEST_F(ShotCacheTest, CopiesDeinterlaceAfterTheShotsMode) {
    const std::string path = Footage();
    ShotCache cache(&scene, shot);
    cache.Open(RString(path.c_str()), RString(""));
    auto value = [](int y, int x, int c) { return 1000 * y + 10 * x + c; };
    const struct {
        // Parity of the rows copied unchanged, -1 for all of them. Mode 1 keeps the rows of the
        // frame's own parity, mode 2 the others.
        int mode, frame, keptParity;
    } kCases[] = {{0, 0, -1}, {2, 0, 1}, {1, 1, 1}, {1, 0, 0}, {2, 1, 0}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mode * 10 + c.frame);
        SetInt(&scene, c.mode, 1, shot, shotf::kInterlace, -1);
        // The right edge is exclusive, so columns 1 to 5 are copied and column 2 of the copy is
        // frame column 3.
        const QvRect rect = {1, 0, 6, 5};
        SubImage* sub = cache.GetSubImage(c.frame, &rect);
        ASSERT_NE(sub, nullptr);
        EXPECT_EQ(sub->width, 5);
        EXPECT_EQ(sub->stride, 8);
        EXPECT_EQ(sub->capacity, 40);
        EXPECT_EQ(sub->frameWidth, 6);
        LowImage* low = cache.GetLowImage(c.frame, nullptr, nullptr);
        ASSERT_NE(low, nullptr);
        EXPECT_EQ(low->stride, 8);
        for (int y = 0; y < 5; ++y) {
            const bool kept = c.keptParity < 0 || (y & 1) == c.keptParity;
            // A dropped row becomes the mean of its neighbours; at the frame's edge it stands in
            // for the missing one. With odd rows kept, row 0 gives (30 + 1030) >> 1 = 530 in
            // channel 0.
            const int above = y > 0 ? y - 1 : 0, below = y < 4 ? y + 1 : 4;
            for (int ch = 0; ch < 3; ++ch) {
                const int want = kept ? value(y, 3, ch) : (value(above, 3, ch) + value(below, 3, ch)) >> 1;
                EXPECT_EQ(sub->pixels[y * 8 + 2].c[ch], want) << "row " << y;
                // Low images hold high bytes in reversed channel order, averaged after the shift.
                // With even rows kept, row 1 of channel 2 gives (0 + 7) >> 1 = 3; averaging 32 and
                // 2032 first would give 1032 >> 8 = 4.
                const int high = kept
                                     ? value(y, 3, 2 - ch) >> 8
                                     : ((value(above, 3, 2 - ch) >> 8) + (value(below, 3, 2 - ch) >> 8)) >> 1;
                EXPECT_EQ(low->pixels[3 * (y * 8 + 3) + ch], high) << "row " << y;
            }
        }
        ReleaseSubImage(sub);
        EXPECT_EQ(cache.GetLowImage(c.frame, nullptr, low), low) << "a record to reuse is filled";
        ReleaseLowImage(low);
    }
}

}  // namespace
