#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "Mave/Main/image/ImgBuffer.h"
#include "SceneFiles.h"
#include "SequenceFiles.h"
#include "tools/ImageSequenceReader.h"

namespace {

using namespace sequencefiles;

// Collects the reader's messages.
struct Messages {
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

template <class T>
std::vector<T> Samples(int f, int channels, int scale) {
    std::vector<T> samples;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            for (int c = 0; c < channels; ++c) samples.push_back(static_cast<T>(Value(f, x, y, c) * scale));
    return samples;
}

ImgBuffer* Frame(ImageSequenceReader& reader, int f, int alpha = 0) {
    ReaderControl request;
    request.alpha = alpha;
    return reader.GetImage(f, request);
}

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
            EXPECT_EQ(image->HasAlpha(), c.channels % 2 == 0 ? 1 : 0);
            for (int y = 0; y < kH; ++y) {
                Pixel row[kW];
                uint8_t alpha[kW];
                image->GetPix(0, y, kW, row);
                if (image->HasAlpha()) image->GetAlpha(0, y, kW, alpha);
                for (int x = 0; x < kW; ++x) {
                    for (int k = 0; k < 3; ++k)
                        ASSERT_EQ(row[x].c[k], Value(f, x, y, c.channels >= 3 ? k : 0) * 257)
                            << x << "," << y;
                    if (image->HasAlpha()) {
                        ASSERT_EQ(alpha[x], Value(f, x, y, c.channels - 1));
                    }
                }
            }
            delete image;
        }
        EXPECT_TRUE(messages.lines.empty());
    }
}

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
    EXPECT_EQ(bgr[2], Value(0, 0, 1, 0));
    delete image;
}

TEST(ImageSequenceReader, ReportsFramesItCannotRead) {
    const std::string folder = scenefiles::TestFolder();
    for (int f = 0; f < 4; ++f)
        ASSERT_TRUE(
            WritePng8(folder + "/s" + std::to_string(f) + ".png", kW, kH, 3, Samples<uint8_t>(f, 3, 1)));
    ASSERT_TRUE(WritePng8(folder + "/s3.png", kW + 1, kH, 3, Samples<uint8_t>(0, 3, 1)));
    Truncate(folder + "/s1.png", 60);
    {
        std::FILE* text = std::fopen((folder + "/s2.png").c_str(), "wb");
        std::fputs("not an image", text);
        std::fclose(text);
    }
    Messages messages;
    ImageSequenceReader reader(messages.Sink());
    ASSERT_EQ(reader.OpenFile(RString((folder + "/s0.png").c_str())), 1);
    ASSERT_EQ(reader.Len(), 4);
    const struct {
        int frame;
        const char* says;
    } kCases[] = {{1, "s1.png"},
                  {2, "not a PNG file"},
                  {3, "6x3 frame in a sequence of 5x3"},
                  {4, "outside the sequence"},
                  {-1, "outside the sequence"}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.frame);
        messages.lines.clear();
        EXPECT_EQ(Frame(reader, c.frame), nullptr);
        ASSERT_EQ(messages.lines.size(), 1u);
        EXPECT_NE(messages.lines[0].find(c.says), std::string::npos) << messages.lines[0];
    }

    // Cut files of the other formats are refused with the library's message.
    ASSERT_TRUE(WriteTiff16(folder + "/cut.tif", kW, kH, 3, Samples<uint16_t>(0, 3, 257)));
    ASSERT_TRUE(WriteExrFloat(folder + "/cut.exr", kW, kH, 3, Samples<float>(0, 3, 1)));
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
    ImageSequenceReader damaged(nullptr);
    EXPECT_EQ(damaged.OpenFile(RString((folder + "/s1.png").c_str())), 0);
    EXPECT_FALSE(damaged.OpenError().empty());
}

}  // namespace
