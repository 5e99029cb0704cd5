// OpenEXR through the general scan-line interface; every channel is read as float, in blocks of rows so
// that the rows' storage grows only as the file gives them.
#include <Iex.h>
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfInputFile.h>
#include <sys/stat.h>

#include <algorithm>
#include <exception>

#include "tools/DecodedImage.h"

namespace {

// Rows read at once: a multiple of the scan lines of every compression's chunk (1, 16, 32 or 256).
constexpr int kRowsPerRead = 256;

// The library's input stream over a file the caller opened (and closes).
class FileStream : public Imf::IStream {
  public:
    FileStream(std::FILE* file, const std::string& path) : Imf::IStream(path.c_str()), file(file) {
        struct stat st;
        size = fstat(fileno(file), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    }
    // True while bytes remain after the n read.
    bool read(char c[], int n) override {
        if (n < 0 || std::fread(c, 1, static_cast<size_t>(n), file) != static_cast<size_t>(n))
            throw Iex::InputExc("unexpected end of the file");
        return tellg() < size;
    }
    uint64_t tellg() override {
        const off_t at = ftello(file);
        if (at < 0) throw Iex::InputExc("cannot tell the reading position");
        return static_cast<uint64_t>(at);
    }
    void seekg(uint64_t pos) override {
        if (fseeko(file, static_cast<off_t>(pos), SEEK_SET) != 0)
            throw Iex::InputExc("cannot seek in the file");
    }
    void clear() override { std::clearerr(file); }

  private:
    std::FILE* file;
    uint64_t size = 0;
};

}  // namespace

bool DecodeExr(std::FILE* file, const std::string& path, const FrameSize& expected, DecodeScope scope,
               DecodedImage* image, std::string* error) {
    try {
        FileStream stream(file, path);
        Imf::InputFile input(stream);
        const Imf::ChannelList& list = input.header().channels();
        const bool rgb = list.findChannel("R") && list.findChannel("G") && list.findChannel("B");
        if (!rgb && !list.findChannel("Y")) {
            *error = "OpenEXR file without R, G, B or Y channels";
            return false;
        }
        const bool alpha = list.findChannel("A") != nullptr;
        std::vector<const char*> names =
            rgb ? std::vector<const char*>{"R", "G", "B"} : std::vector<const char*>{"Y"};
        if (alpha) names.push_back("A");
        const Imath::Box2i window = input.header().dataWindow();
        const int64_t width = int64_t{window.max.x} - window.min.x + 1;
        const int64_t height = int64_t{window.max.y} - window.min.y + 1;
        if (width > kMaxDecodedSide || height > kMaxDecodedSide) {
            *error =
                "OpenEXR image of " + std::to_string(width) + "x" + std::to_string(height) + " is too large";
            return false;
        }
        if (!SizeDecodedImage(static_cast<int>(width), static_cast<int>(height),
                              static_cast<int>(names.size()), DecodedDepth::Float, expected, image, error))
            return false;
        if (scope == DecodeScope::Header) return true;
        const size_t pixelBytes = sizeof(float) * names.size();
        const size_t rowBytes = static_cast<size_t>(image->RowBytes());
        for (int y = 0; y < image->height; y += kRowsPerRead) {
            const int rows = std::min(kRowsPerRead, image->height - y);
            if (!image->GrowRows(y + rows)) {
                *error = "out of memory";
                return false;
            }
            // The storage may have moved: the slices point at it again.
            Imf::FrameBuffer buffer;
            for (size_t c = 0; c < names.size(); ++c)
                buffer.insert(names[c], Imf::Slice::Make(Imf::FLOAT, image->bytes.data() + c * sizeof(float),
                                                         window, pixelBytes, rowBytes));
            input.setFrameBuffer(buffer);
            input.readPixels(window.min.y + y, window.min.y + y + rows - 1);
        }
        return true;
    } catch (const std::exception& e) {
        *error = e.what();
        return false;
    }
}
