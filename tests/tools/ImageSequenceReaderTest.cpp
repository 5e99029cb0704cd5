/*
 * Writes small image sequences whose samples follow a formula, reads them back through
 * ImageSequenceReader and compares pixels, sizes and messages. Value defines each sample and
 * Samples lays them out for the writers, so the checks can recompute what a pixel should be
 * instead of storing pictures. Damaged, missing and oversized files are made by altering good ones
 * after they are written. Failures while opening are read from OpenError, those of single frames
 * from the sink that Messages supplies. Images returned by the reader are deleted by the tests.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "Mave/Main/image/ImgBuffer.h"
#include "SceneFiles.h"
#include "SequenceFiles.h"
#include "tests/Rin/LimitedChild.h"
#include "tools/ImageSequenceReader.h"

namespace {

using namespace sequencefiles;

// Collects the reader's messages.
struct Messages {
    // The returned function holds a pointer to this object, so a Messages must outlive the reader
    // that was given its sink; the tests declare it first for that reason. Lines are added under
    // the lock, so calls from several threads cannot corrupt the list.
    ImageSequenceReader::ErrorSink Sink() {
        return [this](const std::string& line) {
            std::lock_guard<std::mutex> hold(lock);
            lines.push_back(line);
        };
    }
    std::mutex lock;
    std::vector<std::string> lines;
};

constexpr int kW = 5, kH = 3;

// Sample c of pixel (x, y) of frame f, below 256 so that every depth holds it exactly in its scale.
int Value(int f, int x, int y, int c) { return (40 * f + 17 * x + 29 * y + 61 * c) % 256; }

// Samples are interleaved by pixel, row by row from y = 0, with no padding: 5 x 3 pixels of 3
// channels give 45 values. A scale of 257 spreads 8-bit values over the full 16-bit range, as 255
// * 257 = 65535.
template <class T>
std::vector<T> Samples(int f, int channels, int scale) {
    std::vector<T> samples;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            for (int c = 0; c < channels; ++c) samples.push_back(static_cast<T>(Value(f, x, y, c) * scale));
    return samples;
}

// Gives the caller an image to delete, or null when the frame cannot be read.
ImgBuffer* Frame(ImageSequenceReader& reader, int f, int alpha = 0) {
    ReaderControl request;
    request.alpha = alpha;
    return reader.GetImage(f, request);
}

// Each case writes three files numbered 7 to 9 and opens the first. Reader frames count from 0, so
// frame 2 is file 9, while SuggStart keeps the file's own number 7. The patterns differ in zero
// padding and in the character before the number, so name parsing is covered along with the
// formats.
TEST(ImageSequenceReader, ReadsEveryFormatInItsOwnDepth) {
    const std::string folder = scenefiles::TestFolder();
    const struct {
        const char* name;
        const char* pattern;  // frame file names, %d the frame number
        int channels;
        int sampleType;
        bool (*write)(const std::string&, int, int, int);
    } kCases[] = {
        {"8-bit RGB PNG", "/rgb8_%04d.png", 3, kSample8,
         [](const std::string& p, int f, int w, int h) {
             return WritePng8(p, w, h, 3, Samples<uint8_t>(f, 3, 1));
         }},
        {"16-bit gray and alpha PNG", "/ga16.%02d.png", 2, kSample16,
         [](const std::string& p, int f, int w, int h) {
             return WritePng16(p, w, h, 2, Samples<uint16_t>(f, 2, 257));
         }},
        {"16-bit RGBA TIFF", "/rgba16_%d.tif", 4, kSample16,
         [](const std::string& p, int f, int w, int h) {
             return WriteTiff16(p, w, h, 4, Samples<uint16_t>(f, 4, 257));
         }},
        {"float RGBA EXR", "/float_%03d.exr", 4, kSampleFloat,
         [](const std::string& p, int f, int w, int h) {
             std::vector<float> samples = Samples<float>(f, 4, 1);
             // Dividing by 255 puts the floats in 0 to 1, so a value v comes back as v * 257 in 16
             // bits, just as in the integer formats.
             for (float& s : samples) s /= 255.0f;
             return WriteExrFloat(p, w, h, 4, samples);
         }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        char name[256];
        for (int f = 0; f < 3; ++f) {
            std::snprintf(name, sizeof name, c.pattern, f + 7);
            ASSERT_TRUE(c.write(folder + name, f, kW, kH));
        }
        std::snprintf(name, sizeof name, c.pattern, 7);
        Messages messages;
        ImageSequenceReader reader(messages.Sink());
        ASSERT_EQ(reader.OpenFile(RString((folder + name).c_str())), 1) << reader.OpenError();
        EXPECT_EQ(reader.Len(), 3);
        EXPECT_EQ(reader.Wid(), kW);
        EXPECT_EQ(reader.Hei(), kH);
        EXPECT_EQ(reader.SuggStart(), 7);
        EXPECT_EQ(reader.Type(), 'i');
        std::snprintf(name, sizeof name, c.pattern, 9);
        EXPECT_STREQ(reader.ImageName(2).Text(), (folder + name).c_str());

        for (int f = 0; f < 3; ++f) {
            ImgBuffer* image = Frame(reader, f, 1);
            ASSERT_NE(image, nullptr);
            EXPECT_EQ(image->SourceType(), c.sampleType);
            // Alpha is requested for every case, but only the two- and four-channel files have it;
            // the RGB file must still report none.
            EXPECT_EQ(image->HasAlpha(), c.channels % 2 == 0 ? 1 : 0);
            for (int y = 0; y < kH; ++y) {
                Pixel row[kW];
                uint8_t alpha[kW];
                image->GetPix(0, y, kW, row);
                if (image->HasAlpha()) image->GetAlpha(0, y, kW, alpha);
                for (int x = 0; x < kW; ++x) {
                    // Gray files must give their single channel in all three colours, hence
                    // channel 0 for each k when there are fewer than 3 channels.
                    for (int k = 0; k < 3; ++k)
                        ASSERT_EQ(row[x].c[k], Value(f, x, y, c.channels >= 3 ? k : 0) * 257)
                            << x << "," << y;
                    if (image->HasAlpha()) {
                        // Alpha is the last channel of the file and is read back in 8 bits, so it
                        // equals Value without the factor 257.
                        ASSERT_EQ(alpha[x], Value(f, x, y, c.channels - 1));
                    }
                }
            }
            delete image;
        }
        EXPECT_TRUE(messages.lines.empty());
    }
}

// The request changes the depth of the buffer, not the record of where it came from: the image is
// 8-bit while SourceType still says 16.
TEST(ImageSequenceReader, GivesTheDepthARequestAsksFor) {
    const std::string folder = scenefiles::TestFolder();
    ASSERT_TRUE(WritePng16(folder + "/a1.png", kW, kH, 3, Samples<uint16_t>(0, 3, 257)));
    ImageSequenceReader reader(nullptr);
    ASSERT_EQ(reader.OpenFile(RString((folder + "/a1.png").c_str())), 1);
    ReaderControl request;
    request.sampleType = kSample8;
    ImgBuffer* image = reader.GetImage(0, request);
    ASSERT_NE(image, nullptr);
    EXPECT_FALSE(image->Is16Bit());
    EXPECT_EQ(image->SourceType(), kSample16);
    uint8_t bgr[3 * kW];
    image->GetPix(0, 1, kW, bgr);
    // The 8-bit row is stored blue first, so index 2 is the red of the first pixel: 29 for row 1
    // of frame 0.
    EXPECT_EQ(bgr[2], Value(0, 0, 1, 0));
    delete image;
}

// Frames 0 and 7 of the PNG sequence stay intact and those between are each spoilt in a different
// way, so reading frame 7 shows that the bad ones do not end the sequence.
TEST(ImageSequenceReader, ReportsFramesItCannotReadAndReadsThoseAfterThem) {
    const std::string folder = scenefiles::TestFolder();
    for (int f = 0; f < 8; ++f)
        ASSERT_TRUE(
            WritePng8(folder + "/s" + std::to_string(f) + ".png", kW, kH, 3, Samples<uint8_t>(f, 3, 1)));
    ASSERT_TRUE(WritePng8(folder + "/s3.png", kW + 1, kH, 3, Samples<uint8_t>(0, 3, 1)));
    Truncate(folder + "/s1.png", 60);
    {
        std::FILE* text = std::fopen((folder + "/s2.png").c_str(), "wb");
        std::fputs("not an image", text);
        std::fclose(text);
    }
    std::remove((folder + "/s4.png").c_str());
    std::remove((folder + "/s5.png").c_str());
    // Opening a FIFO for reading normally blocks until a writer appears, so the reader has to turn
    // it down by its file type. The PNG is removed first because mkfifo fails on an existing name.
    ASSERT_EQ(mkfifo((folder + "/s5.png").c_str(), 0644), 0);
    ASSERT_TRUE(WritePng16(folder + "/s6.png", kW, kH, 4, Samples<uint16_t>(0, 4, 1)));
    ASSERT_TRUE(ClaimSize(folder + "/s6.png", 16384, 8192));  // 1 GiB if it were decoded

    std::vector<float> samples = Samples<float>(0, 4, 1);
    for (int f = 0; f < 4; ++f) {
        // Index 7 is the fourth channel of the second pixel. Frame() does not ask for alpha here,
        // yet a non-finite value there must still refuse the frame.
        samples[7] = f == 1 ? NAN : f == 2 ? -INFINITY : 0.5f;
        ASSERT_TRUE(WriteExrFloat(folder + "/e" + std::to_string(f) + ".exr", kW, kH, 4, samples));
    }
    ASSERT_TRUE(ClaimSize(folder + "/e3.exr", 8192, 16384));  // 2 GiB if it were decoded

    const struct {
        const char* sequence;
        int frame;
        const char* says;  // null: read
    } kCases[] = {{"s0.png", 1, "s1.png: "},
                  {"s0.png", 2, "s2.png: not a PNG file"},
                  {"s0.png", 3, "s3.png: 6x3 frame in a sequence of 5x3"},
                  {"s0.png", 4, "s4.png: cannot open the file: No such file"},
                  {"s0.png", 5, "s5.png: not a regular file"},
                  {"s0.png", 6, "s6.png: 16384x8192 frame in a sequence of 5x3"},
                  {"s0.png", 7, nullptr},
                  {"s0.png", 8, "s8.png: frame 8 is outside the sequence of 8 frames"},
                  {"s0.png", -1, "s0.png: frame -1 is outside the sequence"},
                  {"e0.exr", 0, nullptr},
                  {"e0.exr", 1, "e1.exr: samples that are not finite numbers"},
                  {"e0.exr", 2, "e2.exr: samples that are not finite numbers"},
                  {"e0.exr", 3, "e3.exr: 8192x16384 frame in a sequence of 5x3"}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.sequence) + " frame " + std::to_string(c.frame));
        Messages messages;
        ImageSequenceReader reader(messages.Sink());
        ASSERT_EQ(reader.OpenFile(RString((folder + "/" + c.sequence).c_str())), 1);
        // The missing s4.png and the FIFO still count, so a gap does not shorten the sequence.
        ASSERT_EQ(reader.Len(), c.sequence[0] == 's' ? 8 : 4);
        ImgBuffer* image = Frame(reader, c.frame);
        EXPECT_EQ(image != nullptr, c.says == nullptr);
        delete image;
        // A new reader and list per case make this the count for one frame: exactly one message
        // for a failure, none for a success.
        ASSERT_EQ(messages.lines.size(), c.says ? 1u : 0u);
        if (c.says) {
            EXPECT_NE(messages.lines[0].find(folder + "/" + c.says), std::string::npos) << messages.lines[0];
        }
    }

    // Cut files of the other formats are refused with the library's message.
    ASSERT_TRUE(WriteTiff16(folder + "/cut.tif", kW, kH, 3, Samples<uint16_t>(0, 3, 257)));
    ASSERT_TRUE(WriteExrFloat(folder + "/cut.exr", kW, kH, 3, Samples<float>(0, 3, 1)));
    // Both files are cut to 120 bytes, and here opening itself fails and leaves its reason in
    // OpenError.
    for (const char* name : {"/cut.tif", "/cut.exr"}) {
        SCOPED_TRACE(name);
        Truncate(folder + name, 120);
        ImageSequenceReader cut(nullptr);
        EXPECT_EQ(cut.OpenFile(RString((folder + name).c_str())), 0);
        EXPECT_FALSE(cut.OpenError().empty());
    }

    ImageSequenceReader missing(nullptr);
    EXPECT_EQ(missing.OpenFile(RString((folder + "/none0.png").c_str())), 0);
    EXPECT_NE(missing.OpenError().find("cannot open"), std::string::npos);
    // A first frame cut after its header opens at its size; it is the frame that cannot be read.
    Messages messages;
    ImageSequenceReader cutData(messages.Sink());
    // A PNG signature and header chunk take 33 bytes, so the 60 bytes left in s1.png still give
    // its size. Frame 0 is now s1.png, since frames count from the file opened.
    ASSERT_EQ(cutData.OpenFile(RString((folder + "/s1.png").c_str())), 1);
    EXPECT_EQ(cutData.Wid(), kW);
    EXPECT_EQ(Frame(cutData, 0), nullptr);
    EXPECT_EQ(messages.lines.size(), 1u);
}

// A first frame whose header claims far more than its file holds costs no more memory than the rows the
// file gives: each row runs in a child that may map only kHeadroom more.
TEST(ImageSequenceReader, AFirstFrameIsSizedFromItsHeaderAndCostsOnlyWhatItsFileHolds) {
    constexpr long long kHeadroom = 256ll << 20;
    const std::string folder = scenefiles::TestFolder();
    ASSERT_TRUE(WritePng16(folder + "/cut.png", kW, kH, 4, Samples<uint16_t>(0, 4, 1)));
    // 11585 * 11585 pixels of 8 bytes come to 1,073,697,800 bytes, just under 1 GiB and about four
    // times the headroom.
    ASSERT_TRUE(ClaimSize(folder + "/cut.png", 11585, 11585));  // 1 GiB of 16-bit RGBA
    Truncate(folder + "/cut.png", 69);
    ASSERT_TRUE(WriteExrFloat(folder + "/big.exr", kW, kH, 4, Samples<float>(0, 4, 1)));
    ASSERT_TRUE(ClaimSize(folder + "/big.exr", 8192, 16384));  // 2 GiB of float RGBA
    ASSERT_TRUE(WriteTiff16(folder + "/big.tif", kW, kH, 4, Samples<uint16_t>(0, 4, 257)));
    ASSERT_TRUE(ClaimSize(folder + "/big.tif", 8192, 16384));  // 1 GiB of 16-bit RGBA

    const struct {
        const char* name;
        bool opens;        // its size is taken from the header
        const char* says;  // the open's or the frame's message
    } kCases[] = {
        {"cut.png", false, "a PNG file of 69 bytes cannot hold the 11585x11585 image its header claims"},
        {"big.exr", true, "big.exr: "},
        {"big.tif", true, "big.tif: "},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder + "/" + c.name;
        // The address space limit applies to the child alone, so it does not carry over to later
        // cases. The exit status tells the outcome: 0 as expected, 1 a wrong result, 2 the limit
        // could not be set, 3 an image was returned.
        const int exit = ExitOfChild([&] {
            if (kAddressSpaceLimits && !LimitAddressSpace(kHeadroom)) return 2;
            Messages messages;
            ImageSequenceReader reader(messages.Sink());
            const int opened = reader.OpenFile(RString(path.c_str()));
            std::string said = reader.OpenError();
            if (opened) {
                ImgBuffer* image = Frame(reader, 0);
                if (image) return 3;
                said = messages.lines.empty() ? std::string() : messages.lines[0];
            }
            std::fprintf(stderr, "%s: opened %d, %s\n", c.name, opened, said.c_str());
            const bool sized = !opened || (reader.Wid() == 8192 && reader.Hei() == 16384);
            // A message about running out of memory counts as failure even if the rest matches:
            // the file must be refused for what it holds, not because an allocation hit the limit.
            return opened == c.opens && sized && said.find(c.says) != std::string::npos &&
                           said.find("out of memory") == std::string::npos
                       ? 0
                       : 1;
        });
        EXPECT_EQ(exit, 0);
    }
}

}  // namespace
