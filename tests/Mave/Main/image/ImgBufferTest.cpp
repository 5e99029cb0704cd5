/*
 * Tests the behaviour that ImgBuffer gives its subclasses, using the small WordBuffer, together
 * with the sample rounding rules and EasyDIB. The first tests cover defaults, refused formats and
 * conversion between float and 16-bit pixels. Then come the alpha plane, with its ownership, row
 * access, point lookup and bitmap form, and finally reference counts, metadata and cloning.
 * Destinations are often filled with marker values first, so that an unwanted or missing write
 * shows.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "Mave/Main/image/EasyDIB.h"
#include "Mave/Main/image/ImgBuffer.h"
#include "Mave/Main/image/MetaDict.h"
#include "Mave/Main/image/SampleRules.h"
#include "tests/Mave/Main/image/WordBuffer.h"

namespace {

TEST(ImgBuffer, NewBufferReportsItsDefaults) {
    WordBuffer buffer(6, 4);
    EXPECT_EQ(buffer.refCount, 0);
    EXPECT_EQ(buffer.HasAlpha(), 0);
    EXPECT_EQ(buffer.AlphaSize(), 0);
    EXPECT_EQ(buffer.AlphaData(), nullptr);
    EXPECT_EQ(buffer.SourceType(), -1);
    EXPECT_EQ(buffer.NMeta(), 0);
    // Missing entries give an empty string, not null, whether asked for by name or by an index
    // past the end.
    EXPECT_STREQ(buffer.MetaValue("Camera"), "");
    EXPECT_STREQ(buffer.MetaName(0), "");
    EXPECT_FALSE(buffer.MetaPresent("Camera"));
    EXPECT_EQ(buffer.RealOwner(), nullptr);
    EXPECT_EQ(buffer.Ok(), 1);
    EXPECT_EQ(buffer.IsFloat(), 0);
    EXPECT_EQ(buffer.IsMonochrome(), 0);
    EXPECT_EQ(buffer.Scaling(), 1.0f);
    EXPECT_EQ(buffer.Decapitate(), nullptr);
    EXPECT_EQ(buffer.Rider(), nullptr);
    EXPECT_EQ(buffer.QuickDIB(), nullptr);
    // Null is allowed for all three outputs; 0 means the buffer offers no direct access to its
    // samples.
    EXPECT_EQ(buffer.BAFFInfo(nullptr, nullptr, nullptr), 0);
    // Starts at -1 so that a field GetROI failed to set would show; the default region is the
    // whole image.
    QvRect roi{-1, -1, -1, -1};
    buffer.GetROI(roi);
    EXPECT_EQ(roi.left, 0);
    EXPECT_EQ(roi.top, 0);
    EXPECT_EQ(roi.right, 6);
    EXPECT_EQ(roi.bottom, 4);
}

TEST(ImgBuffer, UnsupportedFormatsLeaveTheDestinationUntouched) {
    WordBuffer buffer(4, 1);
    // The inputs and markers are nonzero, so a stray write would show both in these arrays and in
    // the buffer's zero pixels.
    unsigned char bytes[4] = {9, 9, 9, 9};
    unsigned short words[12];
    std::fill(words, words + 12, 7);
    half halves[12];
    std::fill(halves, halves + 12, half(0.75f));
    EXPECT_EQ(buffer.GetMonoPix(0, 0, 4, bytes), 0);
    EXPECT_EQ(buffer.GetMonoPix(0, 0, 4, words), 0);
    EXPECT_EQ(buffer.SetMonoPix(0, 0, 4, bytes), 0);
    EXPECT_EQ(buffer.SetMonoPix(0, 0, 4, words), 0);
    const float values[4] = {1, 1, 1, 1};
    EXPECT_EQ(buffer.SetMonoPix(0, 0, 4, values), 0);
    buffer.GetPix(0, 0, 4, words);
    buffer.GetPix(0, 0, 4, halves);
    buffer.SetPix(0, 0, 4, words);
    buffer.SetPix(0, 0, 4, halves);
    for (unsigned char b : bytes) EXPECT_EQ(b, 9);
    for (unsigned short w : words) EXPECT_EQ(w, 7);
    for (half h : halves) EXPECT_EQ(float(h), 0.75f);
    // The OR is zero only if all three words are.
    for (const Pixel& p : buffer.words) EXPECT_EQ(p.c[0] | p.c[1] | p.c[2], 0);
}

TEST(ImgBuffer, FloatToIntegerRule) {
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float value;
        int eight, sixteen;
    } kCases[] = {
        {0.5f, 128, 32768},  // 127.5 and 32767.5 round to even
        {0.498f, 127, 32636}, {-3.0f, 0, 0}, {2.0f, 255, 65535}, {std::nanf(""), 0, 0},
        {inf, 255, 65535},    {-inf, 0, 0},  {1.0f, 255, 65535}, {0.0f, 0, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.value);
        // The arguments are the value, the combined factor (scaling times full range) and the
        // upper limit: 0.498 * 255 = 126.99 gives 127, and 0.498 * 65535 = 32636.4 gives 32636.
        EXPECT_EQ(QuantiseSample<uint8_t>(c.value, 1.0f * kFull8, kFull8), c.eight);
        EXPECT_EQ(QuantiseSample<uint16_t>(c.value, 1.0f * kFull16, kFull16), c.sixteen);
    }
    // 33023 is 0x80FF; dividing by 256 and rounding would give 129.
    EXPECT_EQ(High8(33023), 128);  // the high byte, not rounded
    // Full scale maps to full scale; a plain shift by eight bits would give only 65280.
    EXPECT_EQ(Widen8(255), 65535);
    EXPECT_EQ(InverseScale(1.0f, kFull8), 1.0f / 255.0f);
}

TEST(ImgBuffer, BaseFloatPixelsGoThroughPixelsInPieces) {
    // 37 pixels: two full pieces of 16 and a short one.
    const int n = 37;
    WordBuffer buffer(n, 1);
    // The largest product is 36 * 1771 = 63756, so the words do not wrap.
    for (int x = 0; x < n; ++x) buffer.At(x, 0) = Pixel{{uint16_t(x * 1771), 65535, 0, 5}};
    std::vector<FPixel> out(n);
    buffer.GetPix(0, 0, n, out.data());
    // Multiplying by the reciprocal can differ from dividing in the last bit, and the comparison
    // below is exact.
    const float toFloat = 1.0f / 65535.0f;
    for (int x = 0; x < n; ++x) {
        EXPECT_EQ(out[x].c[0], float(x * 1771) * toFloat);
        EXPECT_EQ(out[x].c[1], 1.0f);
        EXPECT_EQ(out[x].c[2], 0.0f);
    }

    std::vector<FPixel> in(n, FPixel{{0.5f, 1.5f, -1.0f}});
    // Pixel 20 lies in the second piece. Only its red may become 0; its other channels and its
    // neighbours keep their normal results.
    in[20].c[0] = std::nanf("");
    buffer.SetPix(0, 0, n, in.data());
    for (int x = 0; x < n; ++x) {
        SCOPED_TRACE(x);
        EXPECT_EQ(buffer.At(x, 0).c[0], x == 20 ? 0 : 32768);
        EXPECT_EQ(buffer.At(x, 0).c[1], 65535);
        EXPECT_EQ(buffer.At(x, 0).c[2], 0);
    }
}

TEST(ImgBuffer, SingleChannelReadsTheEightBitPixel) {
    WordBuffer buffer(3, 3);
    // Each word's high byte is its 8-bit value, so 0x1000 reads as 0x10.
    buffer.At(1, 2) = Pixel{{0x1000, 0x2000, 0x3000, 0}};
    const struct {
        int channel;
        int expected;
    } kCases[] = {{0, 0x10}, {1, 0x20}, {2, 0x30}, {3, 0}, {-1, 0}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.channel);
        // The point (1.9, 2.7) is cut down to pixel (1, 2), and channel numbers outside 0 to 2
        // read as 0.
        EXPECT_EQ(buffer.GetSingleChannel({1.9, 2.7}, static_cast<Channel>(c.channel)), c.expected);
    }
}

TEST(ImgBuffer, AlphaPlaneOwnershipAndModes) {
    WordBuffer buffer(4, 2);
    // A null plane gives state -1, which differs from the 0 of a new buffer.
    buffer.SetAlphaData(nullptr, 0);
    EXPECT_EQ(buffer.HasAlpha(), -1);
    EXPECT_EQ(buffer.AlphaSize(), 0);

    // A borrowed plane stays with the caller.
    unsigned char plane[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The second argument is the ownership flag: 0 leaves the block with the caller, 1 hands it to
    // the buffer.
    buffer.SetAlphaData(plane, 0);
    EXPECT_EQ(buffer.HasAlpha(), 1);
    EXPECT_EQ(buffer.AlphaSize(), 8);
    EXPECT_EQ(buffer.AlphaData(), plane);
    // Replaces the borrowed plane with a private copy, so the change to plane[5] below must not
    // reach the row read back.
    buffer.EnsureAlphaOwned();
    ASSERT_NE(buffer.AlphaData(), plane);
    plane[5] = 99;
    unsigned char row[4];
    buffer.GetAlpha(0, 1, 4, row);
    EXPECT_EQ(std::vector<int>(row, row + 4), (std::vector<int>{5, 6, 7, 8}));

    // An owned plane is freed by the buffer (the sanitizer build checks for leaks).
    unsigned char* owned = static_cast<unsigned char*>(malloc(8));
    memset(owned, 200, 8);
    buffer.SetAlphaData(owned, 1);
    // Mode 1 on a buffer that already has a plane keeps alpha on; mode -1 below drops the plane.
    buffer.SetAlphaMode(1);
    EXPECT_EQ(buffer.HasAlpha(), 1);
    EXPECT_NE(buffer.AlphaData(), nullptr);
    buffer.SetAlphaMode(-1);
    EXPECT_EQ(buffer.HasAlpha(), -1);
    EXPECT_EQ(buffer.AlphaData(), nullptr);
}

TEST(ImgBuffer, AlphaRowsWithAndWithoutAPlane) {
    WordBuffer buffer(5, 2);
    unsigned char row[5] = {1, 1, 1, 1, 1};
    // Without a plane each pixel counts as opaque.
    buffer.GetAlpha(0, 1, 5, row);
    for (unsigned char a : row) EXPECT_EQ(a, 255);
    // Sparse alpha takes every fourth byte, as when it sits among the bytes of 32-bit pixels.
    const unsigned char sparse[20] = {10, 0, 0, 0, 20, 0, 0, 0, 30, 0, 0, 0, 40};
    buffer.SetAlpha(0, 0, 5, row);  // no plane: nothing happens
    buffer.SetAlphaFromSparse(0, 0, 4, sparse);
    EXPECT_EQ(buffer.AlphaData(), nullptr);

    buffer.SetAlphaMode(1);
    const unsigned char zeros[5] = {};
    // Both rows are cleared explicitly, so the result does not depend on what a new plane
    // contains.
    buffer.SetAlpha(0, 0, 5, zeros);
    buffer.SetAlpha(0, 1, 5, zeros);
    // Four values starting at column 1: bytes 0, 4, 8 and 12 go to columns 1 to 4, and column 0
    // keeps its zero.
    buffer.SetAlphaFromSparse(1, 1, 4, sparse);
    buffer.GetAlpha(0, 1, 5, row);
    EXPECT_EQ(std::vector<int>(row, row + 5), (std::vector<int>{0, 10, 20, 30, 40}));
}

TEST(ImgBuffer, AlphaAtAPointRoundsToTheNearestPixel) {
    WordBuffer buffer(4, 2);
    EXPECT_EQ(buffer.GetAlpha(QvPoint{1, 1}), 1.0);  // no plane
    buffer.SetAlphaMode(1);
    const unsigned char values[8] = {51, 102, 153, 204, 0, 0, 0, 255};
    buffer.SetAlpha(0, 0, 4, values);
    buffer.SetAlpha(0, 1, 4, values + 4);
    // Coordinates are rounded, and a result outside the plane reads as 0. (3.4, 1.4) becomes (3,
    // 1), whose 255 gives 1.0, and 1.5 becomes 2, a column that exists but a row that does not.
    // NaN and 1e300 have no int value, so they too must count as outside.
    const struct {
        double x, y, expected;
    } kCases[] = {
        {-0.4, 0, 51 / 255.0},                 // rounds to 0
        {-0.6, 0, 0.0},                        // rounds to -1
        {0.5, 0, 51 / 255.0},                  // ties to even
        {1.5, 0, 153 / 255.0}, {3.5, 0, 0.0},  // width - 0.5 rounds to the width
        {3.4, 1.4, 1.0},       {0, 1.5, 0.0}, {std::nan(""), 0, 0.0}, {1e300, 0, 0.0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        EXPECT_EQ(buffer.GetAlpha(QvPoint{c.x, c.y}), c.expected);
    }
}

TEST(ImgBuffer, AlphaPictureIsABottomUpBitmap) {
    WordBuffer buffer(3, 2);
    BITMAPINFOHEADER header;
    void* block = nullptr;
    // The call allocates the block and the caller releases it with free.
    ASSERT_EQ(buffer.GetAlphaDIB(header, &block), 1);
    EXPECT_EQ(header.biSize, 40u);
    EXPECT_EQ(header.biWidth, 3);
    EXPECT_EQ(header.biHeight, 2);
    EXPECT_EQ(header.biPlanes, 1);
    EXPECT_EQ(header.biBitCount, 24);
    EXPECT_EQ(header.biCompression | header.biSizeImage | header.biClrUsed | header.biClrImportant, 0u);
    const uint8_t* bytes = static_cast<uint8_t*>(block);
    // A row is 9 bytes of pixels padded to 12, so the second starts at byte 12; the padding is not
    // compared.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(bytes[i], 255);
    for (int i = 12; i < 21; ++i) EXPECT_EQ(bytes[i], 255);
    free(block);

    buffer.SetAlphaMode(1);
    const unsigned char values[6] = {1, 2, 3, 4, 5, 6};
    buffer.SetAlpha(0, 0, 3, values);
    buffer.SetAlpha(0, 1, 3, values + 3);
    ASSERT_EQ(buffer.GetAlphaDIB(header, &block), 1);
    bytes = static_cast<uint8_t*>(block);
    // Stride 12: the top alpha row is the second bitmap row.
    const uint8_t expected[] = {4, 4, 4, 5, 5, 5, 6, 6, 6};
    EXPECT_EQ(memcmp(bytes, expected, 9), 0);
    const uint8_t expectedTop[] = {1, 1, 1, 2, 2, 2, 3, 3, 3};
    EXPECT_EQ(memcmp(bytes + 12, expectedTop, 9), 0);
    free(block);
}

TEST(EasyDIB, UsesAGivenBlockOnlyWhenItIsLargeEnough) {
    void* big = malloc(64);
    EasyDIB reused(5, 2, big);  // stride 16, 32 bytes
    EXPECT_EQ(reused.stride, 16);
    EXPECT_EQ(reused.lastRow, 1);
    EXPECT_EQ(static_cast<void*>(reused.pixels), big);

    // Needs 16 * 4 = 64 bytes, so 8 are too few and a new block is allocated.
    EasyDIB replaced(5, 4, malloc(8));  // the small block is freed
    EXPECT_NE(replaced.pixels, nullptr);

    // A row takes 300000 bytes and the whole 30 billion, more than 32 bits can count; the result
    // is a null pixel pointer.
    EasyDIB oversized(100000, 100000, nullptr);
    EXPECT_EQ(oversized.pixels, nullptr);
}

TEST(ImgBuffer, RealOwnerTakesOneReferenceAndGivesItBack) {
    bool ownerDeleted = false;
    WordBuffer* owner = new WordBuffer(2, 2, &ownerDeleted);
    owner->AddRef();  // the test's own reference
    {
        WordBuffer borrower(2, 2);
        borrower.SetRealOwner(owner);
        // Setting the same owner again must not add a reference, so the count stays at 2: the
        // test's and the borrower's.
        borrower.SetRealOwner(owner);
        EXPECT_EQ(owner->refCount, 2);
        EXPECT_EQ(borrower.RealOwner(), owner);
    }
    EXPECT_EQ(owner->refCount, 1);
    EXPECT_FALSE(ownerDeleted);

    // A buffer that only its borrower holds dies with the borrower's reference.
    WordBuffer* borrower = new WordBuffer(2, 2);
    borrower->SetRealOwner(owner);
    // Release returns the references that remain, here the borrower's.
    EXPECT_EQ(owner->Release(), 1);
    borrower->SetRealOwner(nullptr);
    EXPECT_TRUE(ownerDeleted);
    delete borrower;
}

TEST(ImgBuffer, ReferencesFromManyThreads) {
    bool deleted = false;
    WordBuffer* shared = new WordBuffer(8, 8, &deleted);
    // Keeps the count above zero while the threads run; without it a Release in one thread could
    // delete the buffer under the others.
    shared->AddRef();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([shared] {
            for (int i = 0; i < 10000; ++i) {
                shared->AddRef();
                shared->Release();
            }
        });
    for (std::thread& thread : threads) thread.join();
    // Any lost update among the 40000 pairs of calls would leave a different count.
    EXPECT_EQ(shared->refCount, 1);
    EXPECT_FALSE(deleted);
    EXPECT_EQ(shared->Release(), 0);
    EXPECT_TRUE(deleted);
}

TEST(ImgBuffer, MetadataEntriesAndImports) {
    WordBuffer a(1, 1), b(1, 1), bare(1, 1);
    a.MetaAdd("lens", "35mm");
    a.MetaAdd("camera", "A");
    EXPECT_EQ(a.NMeta(), 2);
    // The camera entry was added second but comes first, so the index follows the names and not
    // the order of adding.
    EXPECT_STREQ(a.MetaName(0), "camera");
    EXPECT_STREQ(a.MetaValue(1), "35mm");
    EXPECT_TRUE(a.MetaPresent("lens"));

    // Importing from itself, from null or from a buffer without entries changes nothing.
    a.MetaImport(&a);
    a.MetaImport(static_cast<const ImgBuffer*>(nullptr));
    a.MetaImport(&bare);
    EXPECT_EQ(a.NMeta(), 2);

    b.MetaAdd("lens", "50mm");
    b.MetaImport(&a);
    EXPECT_EQ(b.NMeta(), 2);
    // On a name clash the imported value replaces the existing one.
    EXPECT_STREQ(b.MetaValue("lens"), "35mm");

    bare.MetaImport(&bare);
    EXPECT_EQ(bare.NMeta(), 0);
}

TEST(ImgBuffer, CloneCopiesAlphaSourceTypeFrameAndMetadata) {
    WordBuffer buffer(2, 1);
    buffer.frame = 17;
    buffer.SetSourceType(kSampleHalf);
    buffer.MetaAdd("take", "4");
    ImgBuffer* plain = buffer.Clone();
    // The source never had its alpha set and reports 0, but its clone reports -1.
    EXPECT_EQ(plain->HasAlpha(), -1);
    EXPECT_EQ(plain->frame, 17);
    EXPECT_EQ(plain->SourceType(), kSampleHalf);
    EXPECT_STREQ(plain->MetaValue("take"), "4");
    // The clone does not inherit references, which is why it can be deleted directly.
    EXPECT_EQ(plain->refCount, 0);
    delete plain;

    buffer.SetAlphaMode(1);
    const unsigned char values[2] = {7, 8};
    buffer.SetAlpha(0, 0, 2, values);
    ImgBuffer* copy = buffer.Clone();
    ASSERT_EQ(copy->HasAlpha(), 1);
    // The plane is copied, so each buffer can release its own.
    EXPECT_NE(copy->AlphaData(), buffer.AlphaData());
    EXPECT_EQ(copy->AlphaData()[1], 8);
    delete copy;
}

}  // namespace
