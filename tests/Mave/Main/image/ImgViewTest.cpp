/*
 * Checks three ImgBuffer kinds: ImgCapsule, which sets a small image into a larger window,
 * FieldBuffer, which shows an image of alternate rows at full frame height, and EmptyImgBuffer,
 * which has one colour and no stored pixels. The wrapped images are filled so that each pixel
 * value encodes its own coordinates, so a read through a wrapper shows which inner pixel it
 * reached. Buffers are pre-filled with marker values to tell a cleared result from one left alone.
 * The capsule deletes its inner image with itself unless Decapitate has handed the image back
 * first.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "Mave/Main/image/EmptyImgBuffer.h"
#include "Mave/Main/image/FieldBuffer.h"
#include "Mave/Main/image/ImgCapsule.h"
#include "tests/Mave/Main/image/WordBuffer.h"

namespace {

// Pixel (x, y) of a test image: red 1000 x + y, green x, blue y, all above 255 so that every
// 8-bit read sees a non-zero high byte.
Pixel Tag(int x, int y) {
    return Pixel{{uint16_t(1000 * x + y), uint16_t(256 * (x + 1)), uint16_t(256 * (y + 1)), 0}};
}

// Hands a new image to the caller, usually to be passed on to a wrapper. The optional flag goes to
// the WordBuffer so that a test can see when it is deleted.
WordBuffer* Tagged(int w, int h, bool* deleted = nullptr) {
    WordBuffer* image = new WordBuffer(w, h, deleted);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image->At(x, y) = Tag(x, y);
    return image;
}

// Compares all four components. Tag sets the fourth to 0, so a stray value there also counts as a
// difference.
bool Same(const Pixel& a, const Pixel& b) {
    return a.c[0] == b.c[0] && a.c[1] == b.c[1] && a.c[2] == b.c[2] && a.c[3] == b.c[3];
}

// The 100 x 50 window around a 10 x 10 image at (20, 5).
struct Window : testing::Test {
    Window() : inner(Tagged(10, 10)), capsule(inner, 100, 50, 20, 5) {}
    // Must stay declared before capsule: members are initialised in declaration order, and the
    // capsule's constructor reads this pointer. The capsule owns the image, so the fixture does
    // not delete it.
    WordBuffer* inner;
    ImgCapsule capsule;
};

TEST_F(Window, ReadsClipToTheInnerRectangleAndClearTheRest) {
    QvRect roi;
    capsule.GetROI(roi);
    // The right and bottom edges are exclusive: 20 + 10 = 30 and 5 + 10 = 15.
    EXPECT_EQ(roi.left, 20);
    EXPECT_EQ(roi.top, 5);
    EXPECT_EQ(roi.right, 30);
    EXPECT_EQ(roi.bottom, 15);

    Pixel pixels[10];
    // The non-zero fill proves that the zeros expected below are written by the read and were not
    // there before.
    memset(pixels, 0x55, sizeof pixels);
    // The run covers columns 15 to 24 of row 5. The first five lie left of column 20; the others
    // are inner columns 0 to 4 of inner row 0.
    capsule.GetPix(15, 5, 10, pixels);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(Same(pixels[i], Pixel{{0, 0, 0, 0}})) << i;
    for (int i = 5; i < 10; ++i) EXPECT_TRUE(Same(pixels[i], Tag(i - 5, 0))) << i;

    unsigned char bytes[30];
    memset(bytes, 0x55, sizeof bytes);
    capsule.GetPix(15, 4, 10, bytes);  // above the inner image
    for (unsigned char b : bytes) EXPECT_EQ(b, 0);

    float mono[10];
    // Row 14 is inner row 9, the last one. Columns 25 to 29 come from inner columns 5 to 9, and
    // entry 9 is column 34, past the right edge. Mono is the green component scaled to 0..1.
    EXPECT_EQ(capsule.GetMonoPix(25, 14, 10, mono), 1);
    EXPECT_EQ(mono[0], Tag(5, 9).c[1] / 65535.0f);
    EXPECT_EQ(mono[9], 0.0f);
    // Row 15 is the first one below the inner image, so no pixel is covered and the answer changes
    // to 0.
    EXPECT_EQ(capsule.GetMonoPix(25, 15, 10, mono), 0);

    FPixel colour[3];
    // Column 29 is the last inner column, so only the first of the three pixels has a source:
    // inner (9, 4).
    capsule.GetPix(29, 9, 3, colour);
    EXPECT_EQ(colour[0].c[2], Tag(9, 4).c[2] / 65535.0f);
    EXPECT_EQ(colour[1].c[0], 0.0f);
}

TEST_F(Window, AWhollyCoveredRunIsNotCleared) {
    // The inner image does not read mono bytes: a covered run keeps what the caller had, a partly
    // covered one is cleared; the capsule answers 1 for both.
    unsigned char mono[4] = {9, 9, 9, 9};
    // Columns 22 to 25 lie wholly inside 20..29. The run at 18 below starts two columns early, and
    // all four of its bytes are cleared, including the two over the inner image.
    EXPECT_EQ(capsule.GetMonoPix(22, 6, 4, mono), 1);
    for (unsigned char v : mono) EXPECT_EQ(v, 9);
    EXPECT_EQ(capsule.GetMonoPix(18, 6, 4, mono), 1);
    for (unsigned char v : mono) EXPECT_EQ(v, 0);
}

TEST_F(Window, WritesReachOnlyTheCoveredPart) {
    Pixel run[10];
    // Red holds the source index plus one, so a written pixel tells which entry of the run it came
    // from.
    for (int i = 0; i < 10; ++i) run[i] = Pixel{{uint16_t(i + 1), 0, 0, 0}};
    capsule.SetPix(25, 20, 10, run);  // below the inner image
    const float values[10] = {};
    EXPECT_EQ(capsule.SetMonoPix(25, 20, 10, values), 0);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) ASSERT_TRUE(Same(inner->At(x, y), Tag(x, y)));

    // Entries 5 to 9 of the run land on inner columns 0 to 4, giving red values 6 to 10. Inner
    // column 5 is window column 25, one past the end of the run.
    capsule.SetPix(15, 5, 10, run);
    for (int x = 0; x < 5; ++x) EXPECT_EQ(inner->At(x, 0).c[0], x + 6);
    EXPECT_TRUE(Same(inner->At(5, 0), Tag(5, 0)));
    // Clipping on the right keeps the start of the run: window columns 28 and 29 take entries 0
    // and 1, and the other eight are dropped.
    capsule.SetPix(28, 6, 10, run);
    EXPECT_EQ(inner->At(8, 1).c[0], 1);
    EXPECT_EQ(inner->At(9, 1).c[0], 2);
}

TEST_F(Window, AlphaRowsAndPoints) {
    EXPECT_EQ(capsule.HasAlpha(), 0);
    // The mode is set through the capsule and read from the inner image, which keeps the alpha
    // used below.
    capsule.SetAlphaMode(1);
    EXPECT_EQ(inner->HasAlpha(), 1);
    for (int y = 0; y < 10; ++y) {
        unsigned char row[10];
        // Values run from 0 to 99, so they fit a byte and still identify row and column.
        for (int x = 0; x < 10; ++x) row[x] = static_cast<unsigned char>(10 * y + x);
        inner->SetAlpha(0, y, 10, row);
    }
    unsigned char out[10];
    memset(out, 77, sizeof out);
    capsule.GetAlpha(15, 5, 10, out);
    // Alpha reads leave uncovered entries as the caller had them, whereas pixel reads clear them.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(out[i], 77);
    for (int i = 5; i < 10; ++i) EXPECT_EQ(out[i], i - 5);
    // The point (25, 7) is inner (5, 2), whose alpha is 10 * 2 + 5 = 25.
    EXPECT_EQ(capsule.GetAlpha(QvPoint{25.0, 7.0}), 25 / 255.0);

    // Sparse sources advance four bytes for every pixel left of the inner image.
    unsigned char sparse[40] = {};
    for (int i = 0; i < 10; ++i) sparse[4 * i] = static_cast<unsigned char>(200 + i);
    // Three entries fall left of column 20, so inner column 0 takes sparse[4 * 3] = 203. The run
    // ends at window column 26, inner column 6, so inner column 7 keeps its earlier 3 * 10 + 7 =
    // 37.
    capsule.SetAlphaFromSparse(17, 8, 10, sparse);
    inner->GetAlpha(0, 3, 10, out);
    EXPECT_EQ(out[0], 203);
    EXPECT_EQ(out[6], 209);
    EXPECT_EQ(out[7], 37);
}

TEST_F(Window, AlphaPictureIsOpaqueOnlyInsideTheInnerImage) {
    BITMAPINFOHEADER header;
    void* block = nullptr;
    // The block is handed to the caller, who releases it with free, not delete.
    ASSERT_EQ(capsule.GetAlphaDIB(header, &block), 1);
    EXPECT_EQ(header.biWidth, 100);
    EXPECT_EQ(header.biHeight, 50);
    const uint8_t* bytes = static_cast<uint8_t*>(block);
    // 100 pixels of three bytes make 300, already a multiple of four, so the rows have no padding.
    const int stride = 300;
    // The sampled rows and columns lie on either side of each edge of the inner image, where an
    // offset wrong by one would show.
    for (int y : {4, 5, 14, 15})
        for (int x : {19, 20, 29, 30}) {
            const bool inside = y >= 5 && y < 15 && x >= 20 && x < 30;
            // Rows are stored bottom-up: picture row 0 is row 49 of the block.
            const uint8_t* p = bytes + (49 - y) * stride + 3 * x;
            EXPECT_EQ(p[0], inside ? 255 : 0) << x << ", " << y;
            EXPECT_EQ(p[2], p[0]);
        }
    free(block);
}

TEST_F(Window, CloneFollowsTheInnerCloneAtTheSameOffset) {
    capsule.MetaAdd("note", "window");
    capsule.frame = 12;
    ImgBuffer* copy = capsule.Clone();
    ASSERT_NE(copy->Rider(), nullptr);
    // The clone has an inner image of its own, so deleting the copy leaves the fixture's image
    // alive.
    EXPECT_NE(copy->Rider(), inner);
    EXPECT_EQ(copy->Wid(), 100);
    EXPECT_EQ(copy->frame, 12);
    EXPECT_STREQ(copy->MetaValue("note"), "window");
    Pixel pixel;
    // (27, 8) minus the offset (20, 5) is inner (7, 3).
    copy->GetPix(27, 8, 1, &pixel);
    EXPECT_TRUE(Same(pixel, Tag(7, 3)));
    delete copy;
}

TEST(ImgCapsule, CopiesTheInnerMetadataAndForwardsQueries) {
    WordBuffer* inner = Tagged(4, 4);
    inner->MetaAdd("camera", "B");
    inner->SetSourceType(kSample16);
    ImgCapsule capsule(inner, 8, 8, 1, 1);
    EXPECT_STREQ(capsule.MetaValue("camera"), "B");
    inner->MetaAdd("camera", "C");  // a copy, not a share
    EXPECT_STREQ(capsule.MetaValue("camera"), "B");
    EXPECT_EQ(capsule.FrameSize(), inner->FrameSize());
    EXPECT_TRUE(capsule.Is16Bit());
    // The capsule's own source type stays -1 although the inner image was given one before
    // wrapping.
    EXPECT_EQ(capsule.SourceType(), -1);
    EXPECT_EQ(capsule.Ok(), 1);
    // 16-bit colour rows are not forwarded.
    unsigned short words[3] = {1, 2, 3};
    // (1, 1) is covered by inner (0, 0), yet the caller's words stay as they were.
    capsule.GetPix(1, 1, 1, words);
    EXPECT_EQ(words[0], 1);
}

TEST(ImgCapsule, WithoutAnInnerImageReadsZero) {
    ImgCapsule capsule(nullptr, 10, 10, 2, 3);
    QvRect roi;
    capsule.GetROI(roi);
    // The OR is zero only if all four edges are zero.
    EXPECT_EQ(roi.left | roi.top | roi.right | roi.bottom, 0);
    EXPECT_EQ(capsule.Ok(), 0);
    // -1 is distinct from the 0 that a capsule answers when its inner image merely has no alpha
    // yet.
    EXPECT_EQ(capsule.HasAlpha(), -1);
    EXPECT_EQ(capsule.GetAlpha(QvPoint{1, 1}), 0.0);
    EXPECT_EQ(capsule.FrameSize(), 0);
    EXPECT_EQ(capsule.Scaling(), 1.0f);
    float mono[3] = {1, 1, 1};
    // The return value 0 reports that nothing was read, but the output is cleared all the same.
    EXPECT_EQ(capsule.GetMonoPix(0, 0, 3, mono), 0);
    EXPECT_EQ(mono[2], 0.0f);
    capsule.SetAlphaMode(1);
    ImgBuffer* copy = capsule.Clone();
    EXPECT_EQ(copy->Ok(), 0);
    EXPECT_EQ(copy->Wid(), 10);
    delete copy;
}

TEST(ImgCapsule, OwnsItsInnerImageUntilDecapitated) {
    bool deleted = false;
    WordBuffer* inner = Tagged(2, 2, &deleted);
    inner->AddRef();
    inner->AddRef();
    delete new ImgCapsule(inner, 4, 4, 0, 0);  // whatever the reference count
    EXPECT_TRUE(deleted);

    deleted = false;
    inner = Tagged(2, 2, &deleted);
    ImgCapsule* capsule = new ImgCapsule(inner, 4, 4, 1, 1);
    EXPECT_EQ(capsule->Rider(), inner);
    // From here the caller owns the image again, which is why it survives the capsule and is
    // deleted by hand below.
    EXPECT_EQ(capsule->Decapitate(), inner);
    EXPECT_EQ(capsule->Rider(), nullptr);
    delete capsule;
    EXPECT_FALSE(deleted);
    EXPECT_TRUE(Same(inner->At(1, 1), Tag(1, 1)));
    delete inner;
}

TEST(FieldBuffer, FrameRowsMapToFieldRows) {
    const struct {
        int parity;
        std::vector<int> fieldRows;  // for frame rows 0, 1, ...
    } kCases[] = {
        {0, {0, 0, 1, 1, 2, 2, 3, 3}},
        {1, {0, 0, 0, 1, 1, 2, 2, 3}},
    };
    // Parity 0 maps frame row y to y / 2. Parity 1 maps it to (y - 1) / 2, with row 0 held at
    // field row 0: frame row 5 gives 2 for both, but frame row 2 gives 1 or 0.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.parity);
        FieldBuffer field(Tagged(3, 4), c.parity);
        EXPECT_EQ(field.Wid(), 3);
        EXPECT_EQ(field.Hei(), 8);
        for (int y = 0; y < 8; ++y) {
            Pixel pixel;
            field.GetPix(2, y, 1, &pixel);
            EXPECT_TRUE(Same(pixel, Tag(2, c.fieldRows[y]))) << "frame row " << y;
        }
        Pixel write{{0x4000, 7, 7, 0}};
        field.SetPix(0, 7, 1, &write);  // field row 3 for either parity
        // Reading the field image directly shows that the write went through the wrapper; the
        // 16-bit 0x4000 reads back as 0x40 in eight bits.
        EXPECT_EQ(field.Rider()->GetSingleChannel({0, 3}, kChannelRed), 0x40);
        float mono;
        EXPECT_EQ(field.GetMonoPix(1, 5, 1, &mono), 1);
        EXPECT_EQ(mono, Tag(1, c.fieldRows[5]).c[1] / 65535.0f);
    }
}

TEST(FieldBuffer, RegionAndAlphaFollowTheField) {
    for (int parity : {0, 1}) {
        SCOPED_TRACE(parity);
        WordBuffer* image = Tagged(720, 243);
        image->MetaAdd("field", "yes");
        image->SetAlphaMode(1);
        std::vector<unsigned char> row(720, 0);
        for (int y = 0; y < 243; ++y) {
            // Only column 5 carries the row number, at most 242, so a read from a wrong column
            // gives 0.
            row[5] = static_cast<unsigned char>(y);
            image->SetAlpha(0, y, 720, row.data());
        }
        FieldBuffer field(image, parity);
        QvRect roi;
        field.GetROI(roi);
        EXPECT_EQ(roi.left, 0);
        EXPECT_EQ(roi.top, parity);
        EXPECT_EQ(roi.right, 720);
        // The region runs from the first to the last real field line: 243 lines two apart span 2 *
        // 243 - 1 = 485 rows, shifted by the parity.
        EXPECT_EQ(roi.bottom, 485 + parity);
        EXPECT_STREQ(field.MetaValue("field"), "yes");
        // y = 6.6 rounds to 7: field row (7 - parity) / 2.
        EXPECT_EQ(field.GetAlpha(QvPoint{5.2, 6.6}), ((7 - parity) / 2) / 255.0);
        unsigned char alpha;
        field.GetAlpha(5, 9, 1, &alpha);
        EXPECT_EQ(alpha, (9 - parity) / 2);

        field.frame = 3;
        ImgBuffer* copy = field.Clone();
        copy->GetROI(roi);
        EXPECT_EQ(roi.top, parity);
        EXPECT_EQ(copy->Hei(), 486);
        EXPECT_EQ(copy->frame, 3);
        EXPECT_STREQ(copy->MetaValue("field"), "yes");
        EXPECT_EQ(copy->GetAlpha(QvPoint{5, 9}), ((9 - parity) / 2) / 255.0);
        delete copy;
    }
}

TEST(FieldBuffer, AfterDecapitationItOnlyAnswersEmpty) {
    WordBuffer* image = Tagged(2, 2);
    FieldBuffer field(image, 0);
    EXPECT_EQ(field.Decapitate(), image);
    float mono = 5;
    EXPECT_EQ(field.GetMonoPix(0, 0, 1, &mono), 0);
    // The caller's value is kept here, unlike an ImgCapsule without an inner image, which writes
    // zero.
    EXPECT_EQ(mono, 5);
    EXPECT_EQ(field.GetAlpha(QvPoint{0, 0}), 0.0);
    EXPECT_EQ(field.Ok(), 0);
    delete image;
}

TEST(EmptyImgBuffer, ReadsItsColourEverywhere) {
    EmptyImgBuffer empty(4, 4, BGR8{10, 20, 30});
    unsigned char bytes[12];
    empty.GetPix(0, 3, 4, bytes);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(bytes[3 * i], 10);
        EXPECT_EQ(bytes[3 * i + 1], 20);
        EXPECT_EQ(bytes[3 * i + 2], 30);
    }
    Pixel pixels[4];
    memset(pixels, 0x55, sizeof pixels);
    empty.GetPix(0, 0, 4, pixels);
    // Each byte is widened by 257: 30 gives 7710, 20 gives 5140 and 10 gives 2570. The 16-bit
    // order is red first, while the byte rows start with blue.
    EXPECT_TRUE(Same(pixels[3], Pixel{{7710, 5140, 2570, 0}}));
    FPixel colour;
    empty.GetPix(1, 1, 1, &colour);
    // The comparison is exact, so the expected value must use the same multiplication by a rounded
    // reciprocal; the mono check below divides instead, and the two may differ in the last bit.
    EXPECT_EQ(colour.c[0], 30 * (1.0f / 255.0f));
    EXPECT_EQ(colour.c[2], 10 * (1.0f / 255.0f));
    float mono[4];
    EXPECT_EQ(empty.GetMonoPix(0, 0, 4, mono), 1);
    EXPECT_EQ(mono[3], 20 / 255.0f);
    unsigned char untouched[2] = {3, 3};
    EXPECT_EQ(empty.GetMonoPix(0, 0, 2, untouched), 0);
    EXPECT_EQ(untouched[0], 3);
    EXPECT_EQ(empty.GetSingleChannel({1, 1}, kChannelRed), 30);
    EXPECT_EQ(empty.GetSingleChannel({1, 1}, kChannelBlue), 10);
    EXPECT_EQ(empty.BAFFInfo(nullptr, nullptr, nullptr), 0);
    // The reported size is that of the object itself.
    EXPECT_EQ(empty.FrameSize(), int(sizeof(EmptyImgBuffer)));
    EXPECT_FALSE(empty.Is16Bit());
    EXPECT_EQ(empty.IsFloat(), 0);
}

TEST(EmptyImgBuffer, IgnoresWritesAndKeepsNoAlpha) {
    EmptyImgBuffer empty(2, 2, BGR8{1, 2, 3});
    const unsigned char bytes[6] = {9, 9, 9, 9, 9, 9};
    const Pixel pixels[2] = {};
    const FPixel colours[2] = {};
    empty.SetPix(0, 0, 2, bytes);
    empty.SetPix(0, 0, 2, pixels);
    empty.SetPix(0, 0, 2, colours);
    unsigned char out[3];
    empty.GetPix(1, 0, 1, out);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[2], 3);

    EXPECT_EQ(empty.HasAlpha(), -1);
    // The image counts as opaque although HasAlpha answers -1, whereas a capsule without an inner
    // image gives 0.
    EXPECT_EQ(empty.GetAlpha(QvPoint{1, 1}), 1.0);
    empty.SetAlphaMode(1);
    EXPECT_EQ(empty.HasAlpha(), -1);
}

TEST(EmptyImgBuffer, CloneKeepsColourSizeAndMetadata) {
    EmptyImgBuffer empty(7, 3, BGR8{4, 5, 6});
    empty.MetaAdd("reason", "missing");
    empty.frame = 9;
    ImgBuffer* copy = empty.Clone();
    EXPECT_EQ(copy->Wid(), 7);
    EXPECT_EQ(copy->Hei(), 3);
    EXPECT_EQ(copy->frame, 9);
    EXPECT_STREQ(copy->MetaValue("reason"), "missing");
    EXPECT_EQ(copy->GetSingleChannel({0, 0}, kChannelGreen), 5);
    delete copy;
}

}  // namespace
