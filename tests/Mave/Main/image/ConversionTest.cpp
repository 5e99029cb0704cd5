/*
 * Writes pixels into six kinds of image buffer in one format, reads them back in others and
 * compares the result with values computed here. ReadAll gathers the reads of one pixel, and
 * Expected is the rounding rule shared by the checks from float to integer. Byte and word rows run
 * blue, green, red, while Pixel and FPixel run red, green, blue, so the indices are mirrored
 * between them. Float results are compared exactly, which means the expected expressions must keep
 * their factors and their order of operations. Outputs are often filled with a marker first, to
 * show what a refused read leaves alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

#include "Mave/Main/image/ImgBuffer.h"
#include "Mave/Main/image/ImgFactories.h"

// The conversions between every storage kind and every exchange format, checked against the
// rules written out independently here: 8 to 16 bits x 257, 16 to 8 bits the high byte, integer
// to float x 1 / (S K), float to integer rint(clamp(v S K)) with NaN 0, colour to mono
// (R + 2G + B) / 4, colour into mono green.

namespace {

// The factories return a raw pointer that the test owns. Wrapping it at once frees the image even
// when an ASSERT leaves the test early.
typedef std::unique_ptr<ImgBuffer> Image;

const float kInf = std::numeric_limits<float>::infinity();

// rint(min(full, max(0, v * scaleFull))) written the long way.
int Expected(float v, float scaleFull, int full) {
    // The product stays a float, so 3e38 x 255 overflows to infinity and ends as full, as a large
    // finite product would.
    const float p = v * scaleFull;
    // NaN has to be caught here, because it fails both comparisons and casting it to int further
    // down would be undefined. Negative infinity also ends here as 0.
    if (std::isnan(p) || p <= 0) return 0;
    if (p >= full) return full;
    const float down = std::floor(p), frac = p - down;
    int result = static_cast<int>(down);
    // A tie goes to the even neighbour: 0.5 x 255 = 127.5 has the odd 127 below it and becomes
    // 128, while 126.5 would stay 126.
    if (frac > 0.5f || (frac == 0.5f && result % 2 == 1)) ++result;
    return result;
}

// Everything a pixel reads as.
struct Reads {
    // Blue comes first here, so bgr[2] belongs with pixel.c[0] and colour.c[0].
    unsigned char bgr[3];
    Pixel pixel;
    FPixel colour;
    // A mono read returns 1 when the kind supports the format and 0 when it refuses and leaves the
    // output as it was.
    int monoBytesResult, monoWordsResult, monoFloatResult;
    unsigned char monoByte;
    unsigned short monoWord;
    float monoFloat;
};

Reads ReadAll(const ImgBuffer& image, int x, int y) {
    Reads r;
    // Whatever a read leaves alone stays recognisable afterwards, as 0xEE in a byte and 0xEEEE in
    // a word.
    memset(&r, 0xEE, sizeof r);
    image.GetPix(x, y, 1, r.bgr);
    image.GetPix(x, y, 1, &r.pixel);
    image.GetPix(x, y, 1, &r.colour);
    r.monoBytesResult = image.GetMonoPix(x, y, 1, &r.monoByte);
    r.monoWordsResult = image.GetMonoPix(x, y, 1, &r.monoWord);
    r.monoFloatResult = image.GetMonoPix(x, y, 1, &r.monoFloat);
    return r;
}

TEST(Conversion, Generic24EveryByte) {
    Image image(MakeGenericImgBuffer(3, 2, nullptr, 0));
    for (int v = 0; v < 256; ++v) {
        SCOPED_TRACE(v);
        // Three different values in most steps expose swapped channels: v = 90 gives blue 90,
        // green 165 and red 30, which widen to 23130, 42405 and 7710.
        const unsigned char b = v, g = 255 - v, r = v / 3;
        const unsigned char bgr[3] = {b, g, r};
        image->SetPix(2, 1, 1, bgr);
        const Reads got = ReadAll(*image, 2, 1);
        EXPECT_EQ(memcmp(got.bgr, bgr, 3), 0);
        EXPECT_EQ(got.pixel.c[0], r * 257);
        EXPECT_EQ(got.pixel.c[1], g * 257);
        EXPECT_EQ(got.pixel.c[2], b * 257);
        EXPECT_EQ(got.pixel.c[3], 0xEEEE);  // the fourth word is not written
        EXPECT_EQ(got.colour.c[0], r * (1.0f / 255.0f));
        EXPECT_EQ(got.colour.c[1], g * (1.0f / 255.0f));
        EXPECT_EQ(got.colour.c[2], b * (1.0f / 255.0f));
        EXPECT_EQ(got.monoFloatResult, 1);
        // The sum is made in integers and scaled once by 1 / (4 x 255). Adding channels that were
        // already scaled could differ in the last bit and fail the exact comparison.
        EXPECT_EQ(got.monoFloat, float(r + 2 * g + b) * (1.0f / 1020.0f));
        EXPECT_EQ(got.monoBytesResult, 0);
        EXPECT_EQ(got.monoByte, 0xEE);

        // The low bytes tell cutting from rounding: for v = 1 blue is 0x01FF and must read as 1,
        // where rounding would give 2. The largest red, 255 x 251 = 64005, still fits a word.
        const Pixel in{{uint16_t(v * 251), uint16_t(65535 - v), uint16_t(v << 8 | 0xFF), 0}};
        image->SetPix(0, 0, 1, &in);
        unsigned char high[3];
        image->GetPix(0, 0, 1, high);
        EXPECT_EQ(high[2], (v * 251) >> 8);
        EXPECT_EQ(high[1], (65535 - v) >> 8);
        EXPECT_EQ(high[0], v);
    }
}

TEST(Conversion, Mono24EveryByte) {
    Image image(MakeMonoImgBuffer(3, 2, nullptr, 0));
    for (int v = 0; v < 256; ++v) {
        SCOPED_TRACE(v);
        // Red and blue stay at 10 and 30, so any weight given to them would pull the result away
        // from v.
        const unsigned char triple[3] = {10, static_cast<unsigned char>(v), 30};
        image->SetPix(1, 1, 1, triple);  // keeps green
        const Reads got = ReadAll(*image, 1, 1);
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(got.bgr[c], v);
            EXPECT_EQ(got.pixel.c[c], v * 257);
            EXPECT_EQ(got.colour.c[c], v * (1.0f / 255.0f));
        }
        EXPECT_EQ(got.pixel.c[3], 0xEEEE);
        EXPECT_EQ(got.monoBytesResult, 1);
        EXPECT_EQ(got.monoByte, v);
        EXPECT_EQ(got.monoWordsResult, 1);
        EXPECT_EQ(got.monoWord, v * 257);
        EXPECT_EQ(got.monoFloat, v * (1.0f / 255.0f));

        // The low byte is just past the middle, so rounding would show: v = 5 makes 0x0580, which
        // must still read as 5.
        const unsigned short word = static_cast<unsigned short>(v << 8 | 0x80);
        EXPECT_EQ(image->SetMonoPix(0, 0, 1, &word), 1);
        unsigned char byte;
        image->GetMonoPix(0, 0, 1, &byte);
        EXPECT_EQ(byte, v);
        const Pixel in{{1, uint16_t(word), 3, 0}};
        image->SetPix(2, 0, 1, &in);
        image->GetMonoPix(2, 0, 1, &byte);
        EXPECT_EQ(byte, v);
    }
}

TEST(Conversion, SixteenBitKindsEveryWord) {
    Image colour(MakeGenericImgBuffer16(2, 2, nullptr, 0));
    Image mono(MakeMonoImgBuffer16(2, 2, nullptr, 0));
    for (int v = 0; v < 65536; ++v) {
        // Green runs down while red runs up, so the mono image, which keeps green, is also taken
        // through the full range of words.
        const uint16_t w = static_cast<uint16_t>(v), other = static_cast<uint16_t>(65535 - v);
        const Pixel in{{w, other, uint16_t(v / 2), 0}};
        colour->SetPix(1, 1, 1, &in);
        mono->SetPix(1, 1, 1, &in);  // keeps green
        const Reads c = ReadAll(*colour, 1, 1);
        const Reads m = ReadAll(*mono, 1, 1);
        // The comparisons are folded into one flag, so the ASSERT stops at the first v that fails
        // and prints it. The mono sum is at most 131070, reached at v = 0, which a float holds
        // exactly before it is scaled.
        const bool ok =
            c.pixel.c[0] == w && c.pixel.c[1] == other && c.pixel.c[2] == v / 2 && c.pixel.c[3] == 0xEEEE &&
            c.bgr[2] == (w >> 8) && c.bgr[1] == (other >> 8) && c.bgr[0] == ((v / 2) >> 8) &&
            c.colour.c[0] == w * (1.0f / 65535.0f) && c.colour.c[2] == (v / 2) * (1.0f / 65535.0f) &&
            c.monoFloat == float(w + 2 * other + v / 2) * (1.0f / 262140.0f) && c.monoWordsResult == 0 &&
            m.pixel.c[0] == other && m.pixel.c[2] == other && m.pixel.c[3] == 0xEEEE &&
            m.bgr[0] == (other >> 8) && m.colour.c[1] == other * (1.0f / 65535.0f) && m.monoWord == other &&
            m.monoByte == (other >> 8) && m.monoFloat == other * (1.0f / 65535.0f);
        ASSERT_TRUE(ok) << v;
    }
    unsigned short words[3];
    // The pixel still holds the last step of the loop, v = 65535, with red 65535, green 0 and blue
    // 32767.
    colour->GetPix(1, 1, 1, words);  // blue, green, red
    EXPECT_EQ(words[0], 65535 / 2);
    EXPECT_EQ(words[2], 65535);

    // 8-bit writes widen by 257; 0x12FF reads as 0x12.
    const unsigned char bytes[3] = {0x80, 0x01, 0xFF};
    colour->SetPix(0, 0, 1, bytes);
    colour->GetPix(0, 0, 1, words);
    EXPECT_EQ(words[0], 0x8080);
    EXPECT_EQ(words[1], 0x0101);
    EXPECT_EQ(words[2], 0xFFFF);
    const unsigned short stored[3] = {0x12FF, 0, 0};
    colour->SetPix(0, 0, 1, stored);
    unsigned char out[3];
    colour->GetPix(0, 0, 1, out);
    EXPECT_EQ(out[0], 0x12);
    const unsigned char triple[3] = {10, 0x34, 30};
    mono->SetPix(0, 0, 1, triple);
    mono->GetMonoPix(0, 0, 1, words);
    EXPECT_EQ(words[0], 0x3434);
    // The same array now serves as a mono row with one byte per pixel, so bytes[0] = 0x80 is
    // stored and not the byte in the green position.
    EXPECT_EQ(mono->SetMonoPix(0, 0, 1, bytes), 1);
    mono->GetMonoPix(0, 0, 1, words);
    EXPECT_EQ(words[0], 0x8080);
}

TEST(Conversion, FloatToIntegerWritesOfTheIntegerKinds) {
    // The first pixel has full scale, a tie and a negative value, the second NaN and both
    // infinities. In the third, 1e-3 separates the two depths: 0.255 becomes 0 in a byte, and
    // 65.535 becomes 66 in a word.
    const FPixel in[] = {{{1.0f, 0.5f, -0.1f}}, {{std::nanf(""), kInf, -kInf}}, {{0.498f, 2.0f, 1e-3f}}};
    Image g24(MakeGenericImgBuffer(3, 1, nullptr, 0));
    Image g48(MakeGenericImgBuffer16(3, 1, nullptr, 0));
    Image m24(MakeMonoImgBuffer(3, 1, nullptr, 0));
    Image m48(MakeMonoImgBuffer16(3, 1, nullptr, 0));
    for (ImgBuffer* image : {g24.get(), g48.get(), m24.get(), m48.get()}) image->SetPix(0, 0, 3, in);
    Pixel wide[3];
    unsigned char narrow[9];
    g24->GetPix(0, 0, 3, narrow);
    g48->GetPix(0, 0, 3, wide);
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 3; ++c) {
            SCOPED_TRACE(testing::Message() << i << ", " << c);
            // 2 - c turns the index that starts at red into the one that starts at blue: red of
            // pixel 1 is byte 3 + 2 = 5.
            EXPECT_EQ(narrow[3 * i + 2 - c], Expected(in[i].c[c], 255.0f, 255));
            EXPECT_EQ(wide[i].c[c], Expected(in[i].c[c], 65535.0f, 65535));
        }
    EXPECT_EQ(narrow[2], 255);  // the edge case (1.0, 0.5, -0.1) gives r 255, g 128, b 0
    EXPECT_EQ(narrow[1], 128);
    EXPECT_EQ(narrow[0], 0);

    unsigned char monoBytes[3];
    unsigned short monoWords[3];
    m24->GetMonoPix(0, 0, 3, monoBytes);
    m48->GetMonoPix(0, 0, 3, monoWords);
    for (int i = 0; i < 3; ++i) {
        // Green is what the mono images kept, so the inputs are 0.5, infinity and 2.0. They give
        // the bytes 128, 255, 255 and the words 32768, 65535, 65535.
        EXPECT_EQ(monoBytes[i], Expected(in[i].c[1], 255.0f, 255));
        EXPECT_EQ(monoWords[i], Expected(in[i].c[1], 65535.0f, 65535));
    }
    const float values[3] = {0.5f, -3.0f, std::nanf("")};
    // Mono float writes follow the same rule as colour writes: the tie goes to the even 128, and
    // the negative value and NaN become 0.
    m24->SetMonoPix(0, 0, 3, values);
    m24->GetMonoPix(0, 0, 3, monoBytes);
    EXPECT_EQ(monoBytes[0], 128);
    EXPECT_EQ(monoBytes[1], 0);
    EXPECT_EQ(monoBytes[2], 0);
}

// The table covers ties, NaN, both infinities and a product that overflows. 0.0019607843 is about
// 0.5 / 255, the border between byte 0 and 1 at scaling 1, and 1e-7 vanishes even in 16 bits.
const float kFloatValues[] = {0.0f,  0.25f, 0.5f, 1.0f, 2.0f,          -0.5f, 0.498f, 127.5f / 255.0f,
                              1e-7f, 0.75f, 1.5f, kInf, std::nanf(""), -kInf, 3e38f,  0.0019607843f};

TEST(Conversion, FloatKindsAtEveryScaling) {
    // Full scale lies at 1 / scaling. At 2.0 the value 0.5 already reads as 255, while at 0.5 the
    // value 1.0 gives 127.5 and reads as 128.
    for (float scaling : {1.0f, 2.0f, 0.5f, 0.3f}) {
        for (bool isMono : {false, true}) {
            SCOPED_TRACE(testing::Message() << "scaling " << scaling << (isMono ? " mono" : " colour"));
            const int n = sizeof kFloatValues / sizeof kFloatValues[0];
            Image image(isMono ? MakeMonoFloatImgBuffer(n, 1, scaling, nullptr, 0)
                               : MakeGenericFloatImgBuffer(n, 1, scaling, nullptr, 0));
            FPixel in[n];
            // Offsets of 1 and 3 with wrap-around take each table entry through each channel, with
            // different entries side by side in a pixel. Pixel 0 is (0.25, 0, 1), and pixel 15
            // wraps to 0 in red and 0.5 in blue.
            for (int i = 0; i < n; ++i)
                in[i] = FPixel{{kFloatValues[(i + 1) % n], kFloatValues[i], kFloatValues[(i + 3) % n]}};
            image->SetPix(0, 0, n, in);
            for (int i = 0; i < n; ++i) {
                SCOPED_TRACE(i);
                const Reads got = ReadAll(*image, i, 0);
                // A mono image gives the written green back in all three channels, so red and blue
                // are replaced in the expectation too.
                const float r = isMono ? in[i].c[1] : in[i].c[0];
                const float g = in[i].c[1];
                const float b = isMono ? in[i].c[1] : in[i].c[2];
                const float stored[3] = {r, g, b};
                for (int c = 0; c < 3; ++c) {
                    EXPECT_EQ(got.bgr[2 - c], Expected(stored[c], scaling * 255.0f, 255));
                    EXPECT_EQ(got.pixel.c[c], Expected(stored[c], scaling * 65535.0f, 65535));
                    // The bytes are compared because NaN isn't equal to itself, so EXPECT_EQ on
                    // the floats would fail.
                    EXPECT_EQ(memcmp(&got.colour.c[c], &stored[c], 4), 0);  // unchanged, NaN included
                }
                EXPECT_EQ(got.pixel.c[3], 0xEEEE);
                EXPECT_EQ(got.monoFloatResult, 1);
                if (isMono) {
                    EXPECT_EQ(memcmp(&got.monoFloat, &g, 4), 0);
                    EXPECT_EQ(got.monoByte, Expected(g, scaling * 255.0f, 255));
                    EXPECT_EQ(got.monoWord, Expected(g, scaling * 65535.0f, 65535));
                } else if (!std::isnan(r + g + b) && std::isfinite(r + g + b)) {
                    // Pixels whose sum isn't finite skip this check. The stored floats are mixed
                    // without the scaling, so pixel 0 gives (0.25 + 1) x 0.25 + 0 x 0.5 = 0.3125
                    // at each scaling.
                    EXPECT_EQ(got.monoFloat, (r + b) * 0.25f + g * 0.5f);
                    EXPECT_EQ(got.monoBytesResult, 0);
                    EXPECT_EQ(got.monoWordsResult, 0);
                }
            }
        }
    }
}

TEST(Conversion, IntegerWritesIntoFloatKinds) {
    for (float scaling : {1.0f, 2.0f, 0.3f}) {
        SCOPED_TRACE(scaling);
        Image colour(MakeGenericFloatImgBuffer(256, 1, scaling, nullptr, 0));
        Image mono(MakeMonoFloatImgBuffer(256, 1, scaling, nullptr, 0));
        unsigned char bytes[3 * 256];
        Pixel words[256];
        for (int v = 0; v < 256; ++v) {
            bytes[3 * v] = v;
            bytes[3 * v + 1] = 255 - v;
            bytes[3 * v + 2] = v / 2;
            // The largest red, 255 x 200 = 51000, fits a word, and the three channels differ
            // enough to expose a swap.
            words[v] = Pixel{{uint16_t(v * 200), uint16_t(65535 - v), uint16_t(v), 0}};
        }
        // Integers are divided by the scaling on the way in, the reverse of a read: at 2.0 the
        // byte 255 is stored as 0.5. The factor is worked out first and applied once, since
        // dividing each value directly could round differently.
        const float per8 = 1.0f / (scaling * 255.0f), per16 = 1.0f / (scaling * 65535.0f);
        FPixel got[256];
        colour->SetPix(0, 0, 256, bytes);
        colour->GetPix(0, 0, 256, got);
        for (int v = 0; v < 256; ++v)
            ASSERT_TRUE(got[v].c[0] == (v / 2) * per8 && got[v].c[1] == (255 - v) * per8 &&
                        got[v].c[2] == v * per8)
                << v;
        // The words replace the whole row, so nothing of the byte pass can satisfy the checks that
        // follow.
        colour->SetPix(0, 0, 256, words);
        colour->GetPix(0, 0, 256, got);
        for (int v = 0; v < 256; ++v)
            ASSERT_TRUE(got[v].c[0] == (v * 200) * per16 && got[v].c[1] == (65535 - v) * per16 &&
                        got[v].c[2] == v * per16)
                << v;

        float values[256];
        // This is a colour row of three bytes per pixel, so pixel v holds 255 - v. The mono row
        // further down has one byte per pixel and gives v itself.
        mono->SetPix(0, 0, 256, bytes);  // green bytes
        mono->GetMonoPix(0, 0, 256, values);
        for (int v = 0; v < 256; ++v) ASSERT_EQ(values[v], (255 - v) * per8) << v;
        mono->SetPix(0, 0, 256, words);  // green words
        mono->GetMonoPix(0, 0, 256, values);
        for (int v = 0; v < 256; ++v) ASSERT_EQ(values[v], (65535 - v) * per16) << v;
        unsigned char monoBytes[256];
        unsigned short monoWords[256];
        for (int v = 0; v < 256; ++v) {
            monoBytes[v] = v;
            // The words spread from 3 to 255 x 255 + 3 = 65028, so they stay within 16 bits.
            monoWords[v] = v * 255 + 3;
        }
        EXPECT_EQ(mono->SetMonoPix(0, 0, 256, monoBytes), 1);
        mono->GetMonoPix(0, 0, 256, values);
        for (int v = 0; v < 256; ++v) ASSERT_EQ(values[v], v * per8) << v;
        EXPECT_EQ(mono->SetMonoPix(0, 0, 256, monoWords), 1);
        mono->GetMonoPix(0, 0, 256, values);
        for (int v = 0; v < 256; ++v) ASSERT_EQ(values[v], (v * 255 + 3) * per16) << v;
    }
}

TEST(Conversion, ScalingTiesFloatValuesToIntegerFullScale) {
    Image image(MakeGenericFloatImgBuffer(2, 1, 2.0f, nullptr, 0));
    const FPixel in[2] = {{{0.5f, 0.5f, 0.5f}}, {{0.25f, 0.25f, 0.25f}}};
    image->SetPix(0, 0, 2, in);
    unsigned char bytes[6];
    Pixel words[2];
    image->GetPix(0, 0, 2, bytes);
    image->GetPix(0, 0, 2, words);
    EXPECT_EQ(bytes[0], 255);
    EXPECT_EQ(words[0].c[1], 65535);
    EXPECT_EQ(bytes[3], 128);  // 127.5 rounds to even

    // A new scaling changes how the stored floats convert, not the floats themselves. 0.25 still
    // reads as 0.25, but as a byte it is now 0.25 x 4 x 255 = 255 instead of 128.
    image->SetScaling(4.0f);
    FPixel colour[2];
    image->GetPix(0, 0, 2, colour);
    EXPECT_EQ(colour[1].c[0], 0.25f);
    image->GetPix(0, 0, 2, bytes);
    EXPECT_EQ(bytes[3], 255);
    EXPECT_EQ(image->Scaling(), 4.0f);

    Image mono(MakeMonoFloatImgBuffer(1, 1, 1.0f, nullptr, 0));
    mono->SetScaling(0.5f);
    const float value = 1.0f;
    // The float goes in unscaled. The scaling acts when it is read as a byte: 1.0 x 0.5 x 255 =
    // 127.5, which rounds to 128.
    mono->SetMonoPix(0, 0, 1, &value);
    mono->GetMonoPix(0, 0, 1, bytes);
    EXPECT_EQ(bytes[0], 128);
    EXPECT_EQ(mono->Scaling(), 0.5f);
}

TEST(Conversion, UnsupportedFormatsOfEachKind) {
    // Per kind: whether mono bytes, mono words and mono floats are written (mono floats are always
    // read), and whether 16-bit colour rows are supported.
    const struct {
        const char* name;
        // The lambdas in the table capture nothing, which lets them convert to this plain function
        // pointer.
        ImgBuffer* (*make)();
        // These are the return values expected of the mono calls, 1 for done and 0 for refused.
        int setBytes, getBytes, setWords, getWords, setFloats;
        bool colourWords;
    } kKinds[] = {
        {"Generic24", [] { return MakeGenericImgBuffer(2, 1, nullptr, 0); }, 0, 0, 0, 0, 0, false},
        {"Generic48", [] { return MakeGenericImgBuffer16(2, 1, nullptr, 0); }, 0, 0, 0, 0, 0, true},
        {"GenericFloat", [] { return MakeGenericFloatImgBuffer(2, 1, 1.0f, nullptr, 0); }, 0, 0, 0, 0, 0,
         false},
        {"Mono24", [] { return MakeMonoImgBuffer(2, 1, nullptr, 0); }, 1, 1, 1, 1, 1, false},
        {"Mono48", [] { return MakeMonoImgBuffer16(2, 1, nullptr, 0); }, 1, 1, 1, 1, 1, false},
        {"MonoFloat", [] { return MakeMonoFloatImgBuffer(2, 1, 1.0f, nullptr, 0); }, 1, 1, 1, 1, 1, false},
    };
    for (const auto& k : kKinds) {
        SCOPED_TRACE(k.name);
        Image image(k.make());
        // Both pixels start white, so a zero that gets through is visible. Pixel 0 takes the mono
        // writes and pixel 1 the colour words and halves, which keeps the two groups apart in the
        // last read.
        const unsigned char white[6] = {255, 255, 255, 255, 255, 255};
        image->SetPix(0, 0, 2, white);
        const unsigned char zeros[2] = {};
        const unsigned short zeroWords[6] = {};
        const float zeroFloats[2] = {};
        EXPECT_EQ(image->SetMonoPix(0, 0, 1, zeros), k.setBytes);
        EXPECT_EQ(image->SetMonoPix(0, 0, 1, zeroWords), k.setWords);
        EXPECT_EQ(image->SetMonoPix(0, 0, 1, zeroFloats), k.setFloats);
        image->SetPix(1, 0, 1, zeroWords);
        half halves[3] = {half(2.0f), half(2.0f), half(2.0f)};
        // The halves follow the zero words. If they were taken, 2.0 would turn pixel 1 of
        // Generic48 white again and the last check would fail.
        image->SetPix(1, 0, 1, halves);
        // The 7s survive only where a read is refused, because pixel 0 holds 0 or full scale by
        // now and neither reads as 7.
        unsigned char bytes[2] = {7, 7};
        unsigned short words[3] = {7, 7, 7};
        EXPECT_EQ(image->GetMonoPix(0, 0, 1, bytes), k.getBytes);
        EXPECT_EQ(image->GetMonoPix(0, 0, 1, words), k.getWords);
        if (!k.getBytes) {
            EXPECT_EQ(bytes[0], 7);
        }
        if (!k.getWords) {
            EXPECT_EQ(words[0], 7);
        }
        unsigned short colourWords[3] = {7, 7, 7};
        image->GetPix(0, 0, 1, colourWords);
        // Pixel 0 of Generic48 is still white, since its mono writes were refused, and 255 widens
        // to 255 x 257 = 65535.
        EXPECT_EQ(colourWords[0], k.colourWords ? 65535 : 7);
        image->GetPix(0, 0, 1, halves);
        // An unchanged 2.0 shows that halves aren't written by the read: pixel 0 would have given
        // 0 or full scale.
        EXPECT_EQ(float(halves[0]), 2.0f);
        unsigned char read[6];
        image->GetPix(0, 0, 2, read);
        EXPECT_EQ(read[0], k.setBytes ? 0 : 255);  // mono writes reach only single-channel kinds
        EXPECT_EQ(read[3], k.colourWords ? 0 : 255);
    }
}

TEST(Conversion, SingleChannelOfEachKind) {
    const unsigned char bgr[3] = {10, 20, 30};
    const struct {
        const char* name;
        ImgBuffer* (*make)();
        // seven is the result for channel 7, which is none of red, green and blue. -1 marks the
        // kind that throws instead.
        int red, green, blue, seven;
    } kKinds[] = {
        {"Generic24", [] { return MakeGenericImgBuffer(3, 3, nullptr, 0); }, 30, 20, 10, 0},
        {"Generic48", [] { return MakeGenericImgBuffer16(3, 3, nullptr, 0); }, 30, 20, 10, 0},
        {"Mono24", [] { return MakeMonoImgBuffer(3, 3, nullptr, 0); }, 20, 20, 20, 20},
        {"Mono48", [] { return MakeMonoImgBuffer16(3, 3, nullptr, 0); }, 20, 20, 20, 0},
        {"MonoFloat", [] { return MakeMonoFloatImgBuffer(3, 3, 1.0f, nullptr, 0); }, 20, 20, 20, 0},
        {"GenericFloat", [] { return MakeGenericFloatImgBuffer(3, 3, 1.0f, nullptr, 0); }, 30, 20, 10, -1},
    };
    for (const auto& k : kKinds) {
        SCOPED_TRACE(k.name);
        Image image(k.make());
        image->SetPix(2, 1, 1, bgr);
        // This lands on pixel (2, 1), written just above. Rounding would give (3, 2), whose x lies
        // outside an image 3 pixels wide.
        const QvPoint at{2.9, 1.99};  // truncated toward zero
        EXPECT_EQ(image->GetSingleChannel(at, kChannelRed), k.red);
        EXPECT_EQ(image->GetSingleChannel(at, kChannelGreen), k.green);
        EXPECT_EQ(image->GetSingleChannel(at, kChannelBlue), k.blue);
        if (k.seven >= 0) {
            EXPECT_EQ(image->GetSingleChannel(at, static_cast<Channel>(7)), k.seven);
            // Five of the kinds answer an unknown channel with a number and are finished here;
            // GenericFloat goes on to the exception check.
            continue;
        }
        for (int channel : {3, -1}) {
            try {
                image->GetSingleChannel(at, static_cast<Channel>(channel));
                // Reached when nothing was thrown. An exception that isn't a logic_error passes
                // the catch and makes the framework fail the test.
                ADD_FAILURE() << "no exception for channel " << channel;
            } catch (const std::logic_error& error) {
                EXPECT_EQ(std::string(error.what()), "channelIndex(): invalid parameter");
            }
        }
    }
    Image scaled(MakeGenericFloatImgBuffer(1, 1, 2.0f, nullptr, 0));
    const FPixel quarter{{0.25f, 0.6f, 0}};
    scaled->SetPix(0, 0, 1, &quarter);
    // A channel read scales, rounds and clamps like a byte read: 0.25 x 2 x 255 = 127.5 gives 128,
    // and 0.6 x 510 = 306 is held at 255.
    EXPECT_EQ(scaled->GetSingleChannel({0, 0}, kChannelRed), 128);
    EXPECT_EQ(scaled->GetSingleChannel({0, 0}, kChannelGreen), 255);
}

TEST(Conversion, MonoFloatKeepsGreenOfColourWrites) {
    Image mono(MakeMonoFloatImgBuffer(1, 1, 1.0f, nullptr, 0));
    const unsigned char triple[3] = {10, 20, 30};
    mono->SetPix(0, 0, 1, triple);
    float value;
    mono->GetMonoPix(0, 0, 1, &value);
    EXPECT_EQ(value, 20 * (1.0f / 255.0f));
    // Floats are stored without clamping, so -7.5 comes back whole, although a byte read would
    // turn it into 0.
    const FPixel colour{{0.1f, -7.5f, 0.3f}};
    mono->SetPix(0, 0, 1, &colour);
    mono->GetMonoPix(0, 0, 1, &value);
    EXPECT_EQ(value, -7.5f);
}

}  // namespace
