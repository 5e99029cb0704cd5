/*
 * Checks the colour and mono half-float buffers against arithmetic written out independently in
 * the tests. FillPatterns and Sample reach the stored halves straight through BAFFInfo, so a
 * conversion under test is never used to check itself. The read test fills an image with the half
 * patterns, collects rows through ReadAll and compares them with Expected; the write test goes the
 * other way, from known input to stored bits compared with H. Both repeat the work under a
 * FeatureScope, which must be alive while the buffer converts. The last two tests cover layout,
 * scaling, copies and shared ownership.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "HalfTestSupport.h"
#include "Mave/Main/image/GenericHalf.h"
#include "Mave/Main/image/ImgFactories.h"
#include "Mave/Main/image/MonoHalf.h"

// The half-float buffers against the rules written out here: f(h) the exact value of a half, H(v)
// Imath's nearest half, U(h) = rint(clamp(f(h) * 65535 S)), 8-bit reads rint(clamp(f(h) * 255 S)),
// writes H(value * (1 / (S K))).

namespace {

// Deletes the buffer directly and takes no part in its reference count, so it suits buffers that
// nobody has called AddRef on.
typedef std::unique_ptr<ImgBuffer> Image;

// rint(min(full, max(0, v * scaleFull))), ties to even, NaN 0, written the long way.
int Expected(float v, float scaleFull, int full) {
    // The product is taken in float, because a wider type could land on the other side of a tie.
    const float p = v * scaleFull;
    // NaN has to be caught before the floor and the cast to int; negative infinity leaves through
    // the second condition.
    if (std::isnan(p) || p <= 0) return 0;
    // Positive infinity ends here as well, so the cast below only sees values under full.
    if (p >= full) return full;
    const float down = std::floor(p), frac = p - down;
    int result = static_cast<int>(down);
    // Ties go to the even neighbour: 0.5 * 255 = 127.5 has down 127, which is odd, so the result
    // is 128, while 126.5 stays 126.
    if (frac > 0.5f || (frac == 0.5f && result % 2 == 1)) ++result;
    return result;
}

uint16_t H(float v) { return half(v).bits(); }

// 200-pixel rows (more than one conversion piece), every half pattern somewhere.
constexpr int kWidth = 200;

// One buffer kind under test; the loops over kKinds run the same checks on each, and mono selects
// the expectations that differ.
struct Kind {
    const char* name;
    bool mono;
    // Takes width, height, scaling, an optional sample block and a flag that goes with the block;
    // null and 0 let the buffer make its own.
    ImgBuffer* (*make)(int, int, float, void*, int);
};
const Kind kKinds[] = {{"GenericHalf", false, MakeGenericHalfImgBuffer},
                       {"MonoHalf", true, MakeMonoHalfImgBuffer}};

int Channels(const Kind& kind) { return kind.mono ? 1 : 3; }
// Enough rows for 65536 samples: colour gets 65536 / 600 + 1 = 110 rows or 66000 samples, mono
// 65536 / 200 + 1 = 328 rows or 65600.
int Rows(const Kind& kind) { return 65536 / (kWidth * Channels(kind)) + 1; }

// Fills the image's samples with every half pattern in turn.
void FillPatterns(ImgBuffer& image) {
    half* pixels = nullptr;
    BAFFmt format;
    // The pointer leads to the buffer's own samples, so the patterns go in without any conversion
    // or scaling.
    image.BAFFInfo(&format, reinterpret_cast<void**>(&pixels), nullptr);
    int bits = 0;
    for (int y = 0; y < format.height; ++y) {
        // The stride is in bytes and a half takes two, hence the division; rows may be padded, so
        // width * channels would not do as a step.
        half* row = pixels + y * (format.rowStrideBytes / 2);
        // The mask starts the patterns again after 0xFFFF, as the image holds slightly more than
        // 65536 samples.
        for (int i = 0; i < format.width * format.channels; ++i) row[i] = HalfOfBits(bits++ & 0xFFFF);
    }
}

// Reads a stored half without going through GetPix, using the same stride arithmetic as
// FillPatterns.
half Sample(ImgBuffer& image, int x, int y, int channel) {
    half* pixels = nullptr;
    BAFFmt format;
    image.BAFFInfo(&format, reinterpret_cast<void**>(&pixels), nullptr);
    return pixels[y * (format.rowStrideBytes / 2) + x * format.channels + channel];
}

// Everything the image's rows read as, in every exchange format.
struct AllReads {
    std::vector<unsigned char> bytes;
    std::vector<Pixel> pixels;
    std::vector<FPixel> colours;
    std::vector<float> monoFloats;
    std::vector<unsigned char> monoBytes;
    std::vector<unsigned short> monoWords;
};

AllReads ReadAll(const ImgBuffer& image) {
    AllReads r;
    const int n = image.Wid() * image.Hei();
    r.bytes.resize(3 * n);
    // The 7s are a marker: the read test expects the fourth word of each pixel to come back
    // unchanged.
    r.pixels.resize(n, Pixel{{7, 7, 7, 7}});
    r.colours.resize(n);
    r.monoFloats.resize(n);
    r.monoBytes.resize(n);
    r.monoWords.resize(n);
    for (int y = 0; y < image.Hei(); ++y) {
        // Results are packed without row padding, so pixel (x, y) is at y * width + x in each
        // vector, and at three times that in bytes.
        const int at = y * image.Wid();
        image.GetPix(0, y, image.Wid(), r.bytes.data() + 3 * at);
        image.GetPix(0, y, image.Wid(), r.pixels.data() + at);
        image.GetPix(0, y, image.Wid(), r.colours.data() + at);
        EXPECT_EQ(image.GetMonoPix(0, y, image.Wid(), r.monoFloats.data() + at), 1);
        // Float mono reads work on both kinds, but the byte and word forms return 1 on a mono
        // buffer and 0 on a colour one.
        const int monoResult = image.IsMonochrome();
        EXPECT_EQ(image.GetMonoPix(0, y, image.Wid(), r.monoBytes.data() + at), monoResult);
        EXPECT_EQ(image.GetMonoPix(0, y, image.Wid(), r.monoWords.data() + at), monoResult);
    }
    return r;
}

// NaNs match whatever their payload; the bit comparison for the rest tells -0 from 0, which ==
// would not.
bool SameFloat(float a, float b) { return (std::isnan(a) && std::isnan(b)) || FloatBits(a) == FloatBits(b); }

// Every pattern read in every format follows the rules, with and without F16C, bit for bit.
TEST(HalfBuffer, EveryPatternReadsByTheRulesOnBothPaths) {
    for (const Kind& kind : kKinds) {
        for (float scaling : {1.0f, 0.5f, 3.0f}) {
            SCOPED_TRACE(testing::Message() << kind.name << " scaling " << scaling);
            Image image(kind.make(kWidth, Rows(kind), scaling, nullptr, 0));
            FillPatterns(*image);
            // Indexed by the f16c flag: 0 holds the portable results, 1 those with F16C.
            AllReads reads[2];
            for (bool f16c : {false, true}) {
                if (f16c && !FeatureScope::HasF16c()) continue;
                FeatureScope features(f16c);
                reads[f16c] = ReadAll(*image);
            }
            // Without F16C the second slot is still empty, and the comparison below would index
            // past its vectors.
            if (!FeatureScope::HasF16c()) reads[1] = reads[0];
            // Mismatches are counted, giving one failure per kind and scaling rather than one for
            // each of more than 65536 samples.
            int wrong = 0;
            for (int y = 0; y < image->Hei(); ++y) {
                for (int x = 0; x < kWidth; ++x) {
                    const int i = y * kWidth + x;
                    float f[3];
                    // A mono sample stands for all three channels, since a mono buffer reads as
                    // equal red, green and blue.
                    for (int c = 0; c < 3; ++c) f[c] = Sample(*image, x, y, kind.mono ? 0 : c);
                    for (const AllReads& r : reads) {
                        for (int c = 0; c < 3; ++c) {
                            // Byte triples run blue, green, red, so channel c is at offset 2 - c.
                            wrong += r.bytes[3 * i + 2 - c] != Expected(f[c], 255 * scaling, 255);
                            wrong += r.pixels[i].c[c] != Expected(f[c], 65535 * scaling, 65535);
                            // Float reads give the half's own value; scaling has no part in them.
                            wrong += !SameFloat(r.colours[i].c[c], f[c]);
                        }
                        wrong += r.pixels[i].c[3] != 7;  // the fourth word is not written
                        // Green counts twice. The order of the additions matters, because the
                        // result is compared bit for bit and float addition is not associative.
                        const float mono = kind.mono ? f[0] : ((f[1] + f[1]) + f[0] + f[2]) * 0.25f;
                        wrong += !SameFloat(r.monoFloats[i], mono);
                        if (kind.mono) {
                            wrong += r.monoBytes[i] != Expected(f[0], 255 * scaling, 255);
                            wrong += r.monoWords[i] != Expected(f[0], 65535 * scaling, 65535);
                        }
                    }
                }
            }
            EXPECT_EQ(wrong, 0);
        }
    }
}

// Writes in every format store H(value * (1 / (S K))), colour into mono keeps green; both paths.
TEST(HalfBuffer, WritesRoundToTheNearestHalfOnBothPaths) {
    for (const Kind& kind : kKinds) {
        for (float scaling : {1.0f, 0.25f}) {
            for (bool f16c : {false, true}) {
                if (f16c && !FeatureScope::HasF16c()) continue;
                SCOPED_TRACE(testing::Message() << kind.name << " scaling " << scaling << " f16c " << f16c);
                FeatureScope features(f16c);
                Image image(kind.make(kWidth, 1, scaling, nullptr, 0));
                // Writes multiply by a reciprocal, and dividing instead could differ in the last
                // bit. At scaling 0.25 to8 is 1 / 63.75, so a byte of 255 stores about 4.0.
                const float to8 = 1.0f / (scaling * 255), to16 = 1.0f / (scaling * 65535);
                const int ch = Channels(kind);
                auto stored = [&](int x, int c) { return Sample(*image, x, 0, c).bits(); };
                auto source = [&](int c) { return kind.mono ? 1 : c; };  // green for mono
                int wrong = 0;

                std::vector<unsigned char> bytes(3 * kWidth);
                // Seven is odd, so the products modulo 256 run through all byte values within the
                // first 256 entries.
                for (int i = 0; i < 3 * kWidth; ++i) bytes[i] = static_cast<unsigned char>(i * 7);
                image->SetPix(0, 0, kWidth, bytes.data());
                for (int x = 0; x < kWidth; ++x)
                    for (int c = 0; c < ch; ++c)
                        wrong += stored(x, c) != H(bytes[3 * x + 2 - source(c)] * to8);

                std::vector<Pixel> pixels(kWidth);
                // Sums above 65535 wrap in the cast, which spreads the words over the whole range.
                for (int x = 0; x < kWidth; ++x)
                    for (int c = 0; c < 4; ++c) pixels[x].c[c] = static_cast<uint16_t>(x * 331 + c * 21001);
                image->SetPix(0, 0, kWidth, pixels.data());
                for (int x = 0; x < kWidth; ++x)
                    for (int c = 0; c < ch; ++c) wrong += stored(x, c) != H(pixels[x].c[source(c)] * to16);

                std::vector<FPixel> colours(kWidth);
                // Exponents run from -30 to 9, from below the smallest half (2^-24) up to ordinary
                // values; c - 1 makes red negative, green zero and blue positive.
                for (int x = 0; x < kWidth; ++x)
                    for (int c = 0; c < 3; ++c)
                        colours[x].c[c] = std::ldexp(1.0f + x * 0.01f, x % 40 - 30) * (c - 1);
                image->SetPix(0, 0, kWidth, colours.data());
                for (int x = 0; x < kWidth; ++x)
                    for (int c = 0; c < ch; ++c) wrong += stored(x, c) != H(colours[x].c[source(c)]);

                if (kind.mono) {
                    std::vector<float> floats(kWidth);
                    std::vector<unsigned short> words(kWidth);
                    // The floats span exponents -35 to 14, so they include values that round to
                    // zero but none that overflow a half; the words wrap past 65535.
                    for (int x = 0; x < kWidth; ++x) {
                        floats[x] = std::ldexp(1.0f + x * 0.003f, x % 50 - 35);
                        words[x] = static_cast<unsigned short>(x * 977);
                    }
                    EXPECT_EQ(image->SetMonoPix(0, 0, kWidth, floats.data()), 1);
                    for (int x = 0; x < kWidth; ++x) wrong += stored(x, 0) != H(floats[x]);
                    EXPECT_EQ(image->SetMonoPix(0, 0, kWidth, words.data()), 1);
                    for (int x = 0; x < kWidth; ++x) wrong += stored(x, 0) != H(words[x] * to16);
                    EXPECT_EQ(image->SetMonoPix(0, 0, kWidth, bytes.data()), 1);
                    for (int x = 0; x < kWidth; ++x) wrong += stored(x, 0) != H(bytes[x] * to8);
                } else {
                    std::vector<half> halves(3 * kWidth), back(3 * kWidth);
                    // The largest pattern is 599 * 109 = 65291, so nothing wraps, and both signs
                    // and some NaNs are included.
                    for (int i = 0; i < 3 * kWidth; ++i) halves[i] = HalfOfBits(i * 109);
                    image->SetPix(0, 0, kWidth, halves.data());
                    image->GetPix(0, 0, kWidth, back.data());
                    // Halves pass in and out unconverted, so even NaN payloads must survive.
                    for (int i = 0; i < 3 * kWidth; ++i) wrong += back[i].bits() != halves[i].bits();
                    const float zeros[1] = {};
                    // A colour buffer refuses mono writes and says so by returning 0.
                    EXPECT_EQ(image->SetMonoPix(0, 0, 1, zeros), 0);
                }
                EXPECT_EQ(wrong, 0);
            }
        }
    }
}

TEST(HalfBuffer, EdgeCases) {
    Image colour(MakeGenericHalfImgBuffer(5, 2, 1.0f, nullptr, 0));
    Image mono(MakeMonoHalfImgBuffer(5, 2, 0.25f, nullptr, 0));
    BAFFmt format;
    ASSERT_EQ(colour->BAFFInfo(&format, nullptr, nullptr), 1);
    EXPECT_EQ(format.sampleType, kSampleHalf);
    EXPECT_EQ(format.bytesPerSample, 2);
    EXPECT_EQ(format.channels, 3);
    EXPECT_EQ(format.rowStrideBytes, 32);  // 16 samples
    ASSERT_EQ(mono->BAFFInfo(&format, nullptr, nullptr), 1);
    EXPECT_EQ(format.channels, 1);
    EXPECT_EQ(format.rowStrideBytes, 16);  // 8 samples
    // The colour size counts pixels only, 5 * 2 * 3 * 2 = 60 bytes, while the mono size includes
    // row padding, 16 * 2 = 32.
    EXPECT_EQ(colour->FrameSize(), 60);
    EXPECT_EQ(mono->FrameSize(), 32);
    EXPECT_EQ(mono->Scaling(), 0.25f);
    EXPECT_EQ(colour->IsFloat(), 1);
    EXPECT_EQ(mono->IsFloat(), 1);
    EXPECT_FALSE(colour->Is16Bit());
    EXPECT_EQ(colour->IsMonochrome(), 0);
    EXPECT_EQ(mono->IsMonochrome(), 1);

    // (1, 0, 1) reads as mono 0.5; the single channels through the 8-bit table.
    const FPixel magenta{{1, 0, 1}};
    colour->SetPix(1, 1, 1, &magenta);
    float grey = 0;
    colour->GetMonoPix(1, 1, 1, &grey);
    EXPECT_EQ(grey, 0.5f);
    // Coordinates are cut down, not rounded: (1.9, 1.2) means pixel (1, 1), the one just written.
    EXPECT_EQ(colour->GetSingleChannel(QvPoint{1.9, 1.2}, kChannelRed), 255);
    EXPECT_EQ(colour->GetSingleChannel(QvPoint{1.9, 1.2}, kChannelGreen), 0);
    EXPECT_THROW(colour->GetSingleChannel(QvPoint{1, 1}, static_cast<Channel>(3)), std::logic_error);

    // Scaling 0.5: 1.0 reads 128 and 32768 (ties to even); writing 255 stores 2.0.
    colour->SetScaling(0.5f);
    unsigned char bgr[3];
    Pixel pixel;
    // The stored half is still 1.0; only the read factors changed, to 127.5 and 32767.5.
    colour->GetPix(1, 1, 1, bgr);
    colour->GetPix(1, 1, 1, &pixel);
    EXPECT_EQ(bgr[2], 128);
    EXPECT_EQ(pixel.c[0], 32768);
    const unsigned char white[3] = {255, 255, 255};
    colour->SetPix(0, 0, 1, white);
    EXPECT_EQ(Sample(*colour, 0, 0, 0).bits(), H(2.0f));

    // Mono writes keep green: (blue 10, green 20, red 30).
    mono->SetScaling(1.0f);
    const unsigned char triple[3] = {10, 20, 30};
    mono->SetPix(4, 1, 1, triple);
    EXPECT_EQ(Sample(*mono, 4, 1, 0).bits(), H(20 * (1.0f / 255)));

    // The table follows the scaling from construction, over an own block or a given one.
    half* given = static_cast<half*>(malloc(8 * 2 * sizeof(half)));
    given[0] = half(0.25f);
    Image over(MakeMonoHalfImgBuffer(5, 2, 2.0f, given, 1));
    Image own(MakeMonoHalfImgBuffer(5, 2, 2.0f, nullptr, 0));
    const float quarter = 0.25f;
    own->SetMonoPix(0, 0, 1, &quarter);
    unsigned char fromOver = 0, fromOwn = 0;
    over->GetMonoPix(0, 0, 1, &fromOver);
    own->GetMonoPix(0, 0, 1, &fromOwn);
    // 0.25 * 2 * 255 = 127.5, which rounds to the even 128.
    EXPECT_EQ(fromOver, 128);
    EXPECT_EQ(fromOwn, 128);
}

// Matching buffers, thin copies and clones keep the half kinds; a thin copy works in place.
TEST(HalfBuffer, CopiesKeepTheKind) {
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        ImgBuffer* source = kind.make(6, 3, 4.0f, nullptr, 0);
        // A new buffer has a count of 0. This reference keeps the source alive while the thin copy
        // takes and returns its own, and the Release at the end deletes it.
        source->AddRef();
        // Later checks of this value read channel 1, because a mono buffer keeps only green.
        const FPixel value{{0.5f, 0.25f, 2.0f}};
        source->SetPix(2, 1, 1, &value);
        source->frame = 12;

        Image matching(MakeMatchingBuffer(9, 4, source));
        EXPECT_EQ(matching->IsFloat(), 1);
        EXPECT_EQ(matching->IsMonochrome(), source->IsMonochrome());
        EXPECT_EQ(matching->Scaling(), 4.0f);
        EXPECT_EQ(matching->Wid(), 9);

        Image clone(source->Clone());
        EXPECT_EQ(clone->Scaling(), 4.0f);
        EXPECT_EQ(clone->frame, 12);
        void* clonePixels = nullptr;
        void* sourcePixels = nullptr;
        clone->BAFFInfo(nullptr, &clonePixels, nullptr);
        source->BAFFInfo(nullptr, &sourcePixels, nullptr);
        EXPECT_NE(clonePixels, sourcePixels);

        ImgBuffer* thin = MakeThinCopy(source);
        ASSERT_NE(thin, nullptr);
        // The thin copy starts at scaling 1 although its source has 4; the float reads below do
        // not depend on it.
        EXPECT_EQ(thin->Scaling(), 1.0f);
        EXPECT_EQ(thin->SourceType(), kSampleHalf);
        EXPECT_EQ(thin->RealOwner(), source);
        FPixel read;
        thin->GetPix(2, 1, 1, &read);
        EXPECT_EQ(read.c[1], 0.25f);
        clone->GetPix(2, 1, 1, &read);
        EXPECT_EQ(read.c[1], 0.25f);
        const FPixel other{{8, 8, 8}};
        thin->SetPix(0, 0, 1, &other);
        source->GetPix(0, 0, 1, &read);
        EXPECT_EQ(read.c[0], 8.0f);
        // Made independent, the copy no longer holds the source.
        thin->EnsureOwned();
        EXPECT_EQ(thin->RealOwner(), nullptr);
        thin->SetPix(0, 0, 1, &value);
        source->GetPix(0, 0, 1, &read);
        // Green of value is 0.25, so reading 8 here shows that the last write went only to the
        // copy.
        EXPECT_EQ(read.c[1], 8.0f);
        delete thin;
        // EnsureOwned has already given the reference back, and deleting the copy must not return
        // it a second time.
        EXPECT_EQ(source->refCount, 1);
        source->Release();
    }
}

}  // namespace
