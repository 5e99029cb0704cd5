/*
 * Compares magnified rectangles from ShotCache with reference values computed here from the same
 * pixel function. OpenShot marks a PatternReader with the path of a real file and puts it into the
 * global reader cache before the shot opens that path, so frames come from a function and not from
 * decoded footage. Bilinear results must match BilinearAt exactly; the Lanczos and Mitchell
 * results must match KernelAt within a small tolerance. A returned record may be passed to a later
 * call for reuse, after which only the returned pointer counts, and it ends with one
 * ReleaseSubImage.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/image/ImgBuffer.h"
#include "Mave/Main/image/ImgFactories.h"
#include "Mave/Main/image/ReaderCache.h"
#include "Mave/Main/image/ShotCache.h"
#include "Mave/Main/preproc/ColorMapManager.h"
#include "Mave/Main/preproc/KernelTables.h"
#include "tests/Mave/Main/facets/FacetScene.h"
#include "tests/Rin/ScratchFolder.h"

namespace {

using PixelAt = std::function<Pixel(int x, int y)>;

// 16-bit footage whose every frame is w x h pixels drawn from a function.
class PatternReader : public Reader {
  public:
    PatternReader(int w, int h, PixelAt pixel) : w(w), h(h), pixel(std::move(pixel)) {}
    int OpenFile(const RString&) override { return 1; }
    int Wid() override { return w; }
    int Hei() override { return h; }
    double Rate() override { return 24; }
    double Aspect() override { return 1; }
    int Len() override { return 10; }
    char Type() override { return 'm'; }
    ImgBuffer* GetImage(int, ReaderControl&) override {
        // The frame number is ignored, so every frame has the same content. The new image passes
        // to the caller.
        ImgBuffer* image = MakeGenericImgBuffer16(w, h, nullptr, 0);
        std::vector<Pixel> row(w);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) row[x] = pixel(x, y);
            image->SetPix(0, y, w, row.data());
        }
        return image;
    }

  private:
    int w, h;
    PixelAt pixel;
};

Pixel Rgb(int r, int g, int b) {
    return Pixel{{static_cast<uint16_t>(r), static_cast<uint16_t>(g), static_cast<uint16_t>(b), 0}};
}

// Lanes near the kernels' zero point (32768) that vary differently across and down.
Pixel Curved(int x, int y) {
    // The squared and mixed terms make neighbouring cells differ, so a swapped axis or a wrong
    // column shows. For example, Curved(2, 1) is red 32230, green 33010 and blue 32468 + 2 * 150 =
    // 32768.
    return Rgb(32000 + 50 * x * x + 30 * y, 33000 - 40 * y * y + 25 * x * y,
               32468 + (7 * x + 13 * y) % 5 * 150);
}

class MagnifiedSubImageTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The manager is a global shared beyond this suite, so it is created only if none exists
        // yet.
        if (!colormap_manager) colormap_manager = new ColorMapManager;
    }
    void SetUp() override { folder = ScratchFolder(); }

    // An opened cache over a new shot of w x h footage.
    std::unique_ptr<ShotCache> OpenShot(int w, int h, PixelAt pixel) {
        const ShInt shot = scene.NewShot();
        // Frames 0 to 9 agree with the length of 10 that PatternReader reports.
        SetInt(&scene, 0, 1, shot, shotf::kFirstFrame, -1);
        SetInt(&scene, 9, 1, shot, shotf::kLastFrame, -1);
        const std::string path = folder + "/shot" + std::to_string(shot) + ".mov";
        // The file has to exist before SetMark, because a mark on a missing file does not verify
        // and the cache would not keep the reader.
        std::ofstream(path) << "pattern";
        auto footage = std::make_unique<PatternReader>(w, h, std::move(pixel));
        footage->SetMark(RString(path.c_str()));
        // Must come before Open, and the mark must be the same path that Open gets, or the shot
        // would not find this reader.
        GlobalReaderCache()->MoveToCache(std::move(footage));
        SetText(&scene, path.c_str(), 1, shot, shotf::kFileName, -1);
        auto cache = std::make_unique<ShotCache>(&scene, shot);
        cache->Open(RString(path.c_str()), RString(""));
        return cache;
    }

    // Outlives the shot caches, which hold its address: they are locals of the test bodies, and
    // the fixture is destroyed after those.
    FacetScene scene;
    std::string folder;
};

// offset locates the rectangle's first pixel in the block and stride is the distance between rows:
// with offset 9 and stride 8, (0, 0) is row 1, column 1 of the block.
const Pixel& At(const SubImage& sub, int x, int y) { return sub.pixels[sub.offset + y * sub.stride + x]; }

void ExpectRgb(const Pixel& got, const Pixel& want) {
    // The fourth component is left out of the comparison.
    for (int c = 0; c < 3; ++c) EXPECT_EQ(got.c[c], want.c[c]) << "channel " << c;
}

// floor(((m - t) a + t b) / m) per channel.
Pixel Blend(const Pixel& a, const Pixel& b, int t, int m) {
    // Integer division is the floor here because no term is negative. Blending 1 and 6 at t = 1, m
    // = 4 gives (3 + 6) / 4 = 2.
    return Rgb(((m - t) * a.c[0] + t * b.c[0]) / m, ((m - t) * a.c[1] + t * b.c[1]) / m,
               ((m - t) * a.c[2] + t * b.c[2]) / m);
}

// Magnified pixel (X, Y) of the bilinear members: vertical blend first, then horizontal.
Pixel BilinearAt(const PixelAt& frame, int X, int Y, int m) {
    const int i = X / m, a = X % m, r = Y / m, b = Y % m;
    // The order of the blends matters because each one rounds down. A zero remainder skips the
    // neighbour, which on the last row or column would lie outside the frame: with m = 4, X = 20
    // is column 5 of 6 and must not read column 6.
    const Pixel left = b ? Blend(frame(i, r), frame(i, r + 1), b, m) : frame(i, r);
    if (!a) return left;
    const Pixel right = b ? Blend(frame(i + 1, r), frame(i + 1, r + 1), b, m) : frame(i + 1, r);
    return Blend(left, right, a, m);
}

TEST_F(MagnifiedSubImageTest, QuarterStepsOfATwoByTwoFrame) {
    const Pixel a = Rgb(1, 1000, 60001), b = Rgb(6, 2003, 7), c = Rgb(10, 5, 65535), d = Rgb(3, 40000, 0);
    auto cache = OpenShot(2, 2, [&](int x, int y) { return y ? (x ? d : c) : (x ? b : a); });
    // The rectangle ends on the last frame pixel: 4 * (2 - 1) + 1 = 5 positions each way.
    SubImage* whole = cache->GetRezImage4(0, QvRect{0, 0, 5, 5}, 4, 0, 0, nullptr);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->stride, 8);
    EXPECT_EQ(whole->frameWidth, 5);
    EXPECT_EQ(whole->frameHeight, 5);
    const Pixel top[5] = {a, Blend(a, b, 1, 4), Blend(a, b, 2, 4), Blend(a, b, 3, 4), b};
    const Pixel bottom[5] = {c, Blend(c, d, 1, 4), Blend(c, d, 2, 4), Blend(c, d, 3, 4), d};
    for (int x = 0; x < 5; ++x) {
        SCOPED_TRACE(x);
        ExpectRgb(At(*whole, x, 0), top[x]);
        ExpectRgb(At(*whole, x, 4), bottom[x]);
    }
    ExpectRgb(At(*whole, 2, 2), Blend(Blend(a, c, 2, 4), Blend(b, d, 2, 4), 2, 4));

    // Passing whole hands the record over for reuse; its old contents are gone after this call.
    SubImage* inner = cache->GetRezImage4(0, QvRect{1, 1, 3, 3}, 4, 2, 2, whole);
    ASSERT_EQ(inner, whole) << "the record to reuse is filled";
    EXPECT_EQ(inner->width, 2);
    EXPECT_EQ(inner->height, 2);
    // The block still holds the full 5 x 5 cell with stride 8, and the rectangle starts at row 1,
    // column 1: 8 + 1 = 9.
    EXPECT_EQ(inner->offset, 9);
    EXPECT_EQ(inner->frameWidth, 5);
    EXPECT_EQ(inner->frameHeight, 5);
    ExpectRgb(At(*inner, 1, 1), Blend(Blend(a, c, 2, 4), Blend(b, d, 2, 4), 2, 4));
    // Releases whole as well, since both names point to one record.
    ReleaseSubImage(inner);
}

TEST_F(MagnifiedSubImageTest, BilinearRectanglesInsideTheFrame) {
    auto cache = OpenShot(6, 5, Curved);
    // For a 6 x 5 frame the full extent is 8 * 5 + 1 = 41 by 8 * 4 + 1 = 33. The last case is a
    // single position, (20, 16) at factor 4, exactly on the last frame pixel (5, 4).
    const struct {
        int m;
        QvRect rect;
    } kCases[] = {{8, {10, 7, 33, 30}}, {8, {0, 0, 41, 33}}, {4, {3, 2, 21, 17}}, {4, {20, 16, 21, 17}}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.rect.left * 100 + c.m);
        SubImage* sub = c.m == 8 ? cache->GetRezImage8(0, c.rect, 8, 6, 5, nullptr)
                                 : cache->GetRezImage4(0, c.rect, 4, 0, 0, nullptr);
        ASSERT_NE(sub, nullptr);
        EXPECT_EQ(sub->width, c.rect.right - c.rect.left);
        EXPECT_EQ(sub->height, c.rect.bottom - c.rect.top);
        EXPECT_EQ(sub->stride, sub->frameWidth + 3);
        // The last pixel of the rectangle must still lie inside the block.
        EXPECT_LE(sub->offset + (sub->height - 1) * sub->stride + sub->width, sub->capacity);
        for (int y = 0; y < sub->height; ++y)
            for (int x = 0; x < sub->width; ++x) {
                SCOPED_TRACE(x * 1000 + y);
                ExpectRgb(At(*sub, x, y), BilinearAt(Curved, c.rect.left + x, c.rect.top + y, c.m));
            }
        ReleaseSubImage(sub);
    }
}

using KernelMember = SubImage* (ShotCache::*)(int, const QvRect&, int, int, int, SubImage*) const;

// Magnified pixel (X, Y) of a kernel member, from the kernel in double precision.
double KernelAt(ResampleKernel kernel, const PixelAt& frame, int w, int h, int X, int Y, int m, int channel) {
    // With four taps, before is 1 and the offsets run from -1 to 2; with six it is 2 and they run
    // from -2 to 3.
    const int taps = KernelTaps(kernel), before = taps / 2 - 1;
    // px and py are the position within the cell in 64ths: at m = 4, X = 6 gives i = 1 and px = 2
    // * 64 / 4 = 32, halfway.
    const int i = X / m, j = Y / m, px = (X % m) * 64 / m, py = (Y % m) * 64 / m;
    double sum = 0, weights = 0;
    for (int t = -before; t < taps - before; ++t)
        for (int s = -before; s < taps - before; ++s) {
            const double weight =
                KernelWeight(kernel, std::abs(px - 64 * s)) * KernelWeight(kernel, std::abs(py - 64 * t));
            // Taps beyond the frame read the nearest edge pixel, so the kernel members can cover
            // the full 6m x 5m extent.
            const int x = std::min(std::max(i + s, 0), w - 1), y = std::min(std::max(j + t, 0), h - 1);
            sum += weight * frame(x, y).c[channel];
            weights += weight;
        }
    // Dividing by the summed weights keeps a flat area at its own value even if the weights do not
    // add up to one.
    return sum / weights;
}

TEST_F(MagnifiedSubImageTest, KernelsFollowTheirWeightsAndRepeatTheEdges) {
    auto cache = OpenShot(6, 5, Curved);
    const struct {
        const char* name;
        KernelMember member;
        ResampleKernel kernel;
        int m;
        QvRect rect;
    } kCases[] = {
        {"lanczos-2 x4 whole", &ShotCache::GetRezImageL2, kKernelLanczos2, 4, {0, 0, 24, 20}},
        {"lanczos-2 x8 inside", &ShotCache::GetRezImageL2, kKernelLanczos2, 8, {13, 9, 30, 27}},
        {"mitchell x4 inside", &ShotCache::GetRezImageM2, kKernelMitchell, 4, {5, 3, 19, 14}},
        {"mitchell x8 whole", &ShotCache::GetRezImageM2, kKernelMitchell, 8, {0, 0, 48, 40}},
        {"lanczos-3 x4 inside", &ShotCache::GetRezImageL3, kKernelLanczos3, 4, {9, 5, 15, 14}},
        {"lanczos-3 x8 whole", &ShotCache::GetRezImageL3, kKernelLanczos3, 8, {0, 0, 48, 40}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        SubImage* sub = ((*cache).*c.member)(0, c.rect, c.m, 0, 0, nullptr);
        ASSERT_NE(sub, nullptr);
        EXPECT_EQ(sub->offset, 0);
        // Rows are padded to a multiple of four pixels: a width of 17 gives a stride of 20. The
        // block holds just the rectangle, hence the zero offset, unlike the bilinear members.
        EXPECT_EQ(sub->stride, (sub->width + 3) / 4 * 4);
        EXPECT_EQ(sub->frameWidth, c.rect.right - c.rect.left);
        EXPECT_EQ(sub->frameHeight, c.rect.bottom - c.rect.top);
        for (int y = 0; y < sub->height; ++y)
            for (int x = 0; x < sub->width; ++x) {
                const int X = c.rect.left + x, Y = c.rect.top + y;
                for (int ch = 0; ch < 3; ++ch)
                    ASSERT_NEAR(At(*sub, x, y).c[ch], KernelAt(c.kernel, Curved, 6, 5, X, Y, c.m, ch), 3)
                        << "at " << X << ", " << Y << " channel " << ch;
            }
        ReleaseSubImage(sub);
    }
}

TEST_F(MagnifiedSubImageTest, LanczosHitsFramePixelsExactlyAndMitchellBlurs) {
    auto cache = OpenShot(6, 5, Curved);
    for (const KernelMember member : {&ShotCache::GetRezImageL2, &ShotCache::GetRezImageL3})
        for (const int m : {4, 8}) {
            SCOPED_TRACE(m);
            SubImage* sub = ((*cache).*member)(0, QvRect{0, 0, 6 * m, 5 * m}, m, 6, 5, nullptr);
            ASSERT_NE(sub, nullptr);
            // At multiples of m the phase is zero. A Lanczos kernel is zero at every other
            // whole-pixel distance, so only the centre tap counts and the result is exact.
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 6; ++x) ExpectRgb(At(*sub, m * x, m * y), Curved(x, y));
            ReleaseSubImage(sub);
        }
    // Position (8, 4) at factor 4 is frame pixel (2, 1). Mitchell gives weight to the neighbours
    // even at phase zero, so the value moves away from the source.
    SubImage* mitchell = cache->GetRezImageM2(0, QvRect{8, 4, 9, 5}, 4, 6, 5, nullptr);
    ASSERT_NE(mitchell, nullptr);
    EXPECT_NE(mitchell->pixels[0].c[0], Curved(2, 1).c[0]);
    ReleaseSubImage(mitchell);
}

TEST_F(MagnifiedSubImageTest, ReusedRecordsKeepABlockThatIsLargeEnough) {
    auto cache = OpenShot(6, 5, Curved);
    SubImage* sub = cache->GetRezImageL3(0, QvRect{0, 0, 20, 16}, 4, 6, 5, nullptr);
    ASSERT_NE(sub, nullptr);
    const Pixel* block = sub->pixels;
    EXPECT_EQ(sub->capacity, 20 * 16);
    // A 5 x 3 rectangle with stride 8 needs 24 pixels, well within the 320 held, so block and
    // capacity stay.
    sub = cache->GetRezImageL2(0, QvRect{4, 4, 9, 7}, 4, 6, 5, sub);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->pixels, block);
    EXPECT_EQ(sub->capacity, 20 * 16);
    EXPECT_EQ(sub->width, 5);
    EXPECT_EQ(sub->stride, 8);
    // 44 * 33 = 1452 pixels exceed the 320 held, so the record gets another block and the earlier
    // block pointer must not be used any more.
    sub = cache->GetRezImage8(0, QvRect{0, 0, 41, 33}, 8, 6, 5, sub);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->capacity, 44 * 33) << "a larger block";
    ExpectRgb(At(*sub, 40, 32), Curved(5, 4));
    ReleaseSubImage(sub);
    // Left equals right, so the width is zero and the call returns null without a record to
    // release.
    EXPECT_EQ(cache->GetRezImageL2(0, QvRect{4, 4, 4, 7}, 4, 6, 5, nullptr), nullptr) << "an empty rectangle";
}

}  // namespace
