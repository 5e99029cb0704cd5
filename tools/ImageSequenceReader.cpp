/*
 * Serves numbered image files as footage, decoding one file into one image buffer for each frame
 * asked for. RegisterImageSequenceReader stores the error sink and registers a maker, which
 * creates a reader and opens it on a file name. OpenFile must come first: it splits the name
 * around its number, counts the frames in the folder and takes the size from the first header.
 * GetImage then only reads those fields, builds the frame's path from them, decodes and checks the
 * file, and copies it into a buffer of the chosen depth. Failures go to the sink as text.
 */
#include "tools/ImageSequenceReader.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <system_error>
#include <vector>

#include "Mave/Main/image/EmptyImgBuffer.h"
#include "Mave/Main/image/ImgBuffer.h"
#include "Mave/Main/image/ImgFactories.h"
#include "Mave/Main/image/ReaderCache.h"
#include "Mave/Main/image/ReaderMaker.h"
#include "tools/DecodedImage.h"

namespace {

// Bounds the frame count, so one file with a very high number cannot stretch the sequence beyond
// 1048576 frames.
constexpr int kMaxFrames = 1 << 20;
// Nine digits at most keep the first number (up to 999999999) within an int.
constexpr int kMaxDigits = 9;

// The name part of a path.
std::string FileName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The number in name between prefix and suffix (up to kMaxDigits + 1 digits); -1 when there is none.
int64_t NumberBetween(const std::string& name, const std::string& prefix, const std::string& suffix) {
    // The length test demands at least one character between the two parts, and keeps prefix and
    // suffix from matching overlapping text in a short name.
    if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return -1;
    const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    // One digit more than kMaxDigits is let through because counting up from 999999999 reaches
    // 1000000000; ten digits still fit the 64-bit result.
    if (digits.size() > kMaxDigits + 1 || digits.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::stoll(digits);
}

// Whether every sample is a finite number: the trackers take nothing else.
bool AllFinite(const DecodedImage& image) {
    // Integer samples have no NaN or infinity, so only float images are scanned.
    if (image.depth != DecodedDepth::Float) return true;
    const auto* samples = reinterpret_cast<const float*>(image.bytes.data());
    const size_t count = image.bytes.size() / sizeof(float);
    for (size_t i = 0; i < count; ++i)
        if (!std::isfinite(samples[i])) return false;
    return true;
}

int OwnSampleType(DecodedDepth depth) {
    return depth == DecodedDepth::Byte ? kSample8 : depth == DecodedDepth::Word ? kSample16 : kSampleFloat;
}

// Makes an empty buffer of the given sample type; a type not listed gets a float buffer. The
// caller must test the result for an EmptyImgBuffer before filling it.
ImgBuffer* NewBuffer(int type, int width, int height) {
    switch (type) {
        case kSample8:
            return MakeGenericImgBuffer(width, height, nullptr, 0);
        case kSample16:
            return MakeGenericImgBuffer16(width, height, nullptr, 0);
        case kSampleHalf:
            return MakeGenericHalfImgBuffer(width, height, 1.0f, nullptr, 0);
        default:
            return MakeGenericFloatImgBuffer(width, height, 1.0f, nullptr, 0);
    }
}

// Sample c of pixel x of a decoded row, of type T.
template <class T>
T Sample(const uint8_t* row, const DecodedImage& image, int x, int c) {
    return reinterpret_cast<const T*>(row)[static_cast<size_t>(x) * image.channels + c];
}

// The colour channel k (0 red, 1 green, 2 blue) of pixel x: gray fills all three.
template <class T>
T Colour(const uint8_t* row, const DecodedImage& image, int x, int k) {
    // Files of one or two channels are gray, the second being alpha, so channel 0 stands for red,
    // green and blue.
    return Sample<T>(row, image, x, image.channels >= 3 ? k : 0);
}

// Writes the decoded rows into buffer through the exchange format of the file's depth, so that the
// buffer converts them to its own.
void FillColour(const DecodedImage& image, ImgBuffer* buffer) {
    const int w = image.width;
    std::vector<uint8_t> bytes;
    std::vector<Pixel> words;
    std::vector<FPixel> floats;
    for (int y = 0; y < image.height; ++y) {
        const uint8_t* row = image.bytes.data() + y * image.RowBytes();
        if (image.depth == DecodedDepth::Byte) {
            bytes.resize(static_cast<size_t>(w) * 3);
            // The 8-bit exchange row runs blue, green, red: red (k = 0) of pixel x lands at 3x +
            // 2. The 16-bit and float rows below start with red.
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < 3; ++k)
                    bytes[static_cast<size_t>(x) * 3 + 2 - k] = Colour<uint8_t>(row, image, x, k);
            buffer->SetPix(0, y, w, bytes.data());
        } else if (image.depth == DecodedDepth::Word) {
            words.resize(static_cast<size_t>(w));
            for (int x = 0; x < w; ++x)
                words[x] = Pixel{{Colour<uint16_t>(row, image, x, 0), Colour<uint16_t>(row, image, x, 1),
                                  Colour<uint16_t>(row, image, x, 2), 0}};
            buffer->SetPix(0, y, w, words.data());
        } else {
            floats.resize(static_cast<size_t>(w));
            for (int x = 0; x < w; ++x)
                floats[x] = FPixel{{Colour<float>(row, image, x, 0), Colour<float>(row, image, x, 1),
                                    Colour<float>(row, image, x, 2)}};
            buffer->SetPix(0, y, w, floats.data());
        }
    }
}

// Reduces the last channel to 8 bits. A 16-bit sample keeps its high byte (0x80FF gives 0x80); a
// float is clamped to 0..1 before scaling, so 0.2 gives 51 and 1.7 gives 255 without overflowing
// the byte.
uint8_t AlphaByte(const uint8_t* row, const DecodedImage& image, int x) {
    const int c = image.channels - 1;
    if (image.depth == DecodedDepth::Byte) return Sample<uint8_t>(row, image, x, c);
    if (image.depth == DecodedDepth::Word)
        return static_cast<uint8_t>(Sample<uint16_t>(row, image, x, c) >> 8);
    const float a = Sample<float>(row, image, x, c);
    return static_cast<uint8_t>(a >= 1.0f ? 255 : a > 0.0f ? std::lrint(a * 255.0f) : 0);
}

// Hands the file's alpha to buffer as its plane; false when memory runs out.
bool AttachAlpha(const DecodedImage& image, ImgBuffer* buffer) {
    // One byte a pixel in rows without padding, whatever the colour depth of the file or the
    // buffer.
    auto* plane = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(image.width) * image.height));
    if (!plane) return false;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            plane[static_cast<size_t>(y) * image.width + x] =
                AlphaByte(image.bytes.data() + y * image.RowBytes(), image, x);
    buffer->SetAlphaData(plane, 1);
    return true;
}

// Set by RegisterImageSequenceReader and copied into each reader made, so a later change does not
// reach readers that exist already.
ImageSequenceReader::ErrorSink registeredErrors;

// Gives null when the file cannot be opened, after sending the reason to the sink. The mark and
// the cache link are set only on a reader that opened.
Reader* MakeImageSequenceReader(const RString& name) {
    auto* reader = new (std::nothrow) ImageSequenceReader(registeredErrors);
    if (!reader) return nullptr;
    if (!reader->OpenFile(name)) {
        if (registeredErrors) registeredErrors(reader->OpenError());
        delete reader;
        return nullptr;
    }
    reader->SetMark(name);
    reader->cacheLink = GlobalReaderCache();
    return reader;
}

}  // namespace

ImageSequenceReader::ImageSequenceReader(ErrorSink errors) : errors(std::move(errors)) {}

int ImageSequenceReader::OpenFile(const RString& name) {
    const std::string path = name.Text();
    const size_t slash = path.find_last_of('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = path.find_last_of('.');
    // A dot in a folder name is no extension: "v1.2/name0001" has an empty suffix, and its number
    // ends at the end of the path.
    if (dot == std::string::npos || dot < nameStart) dot = path.size();
    size_t numberStart = dot;
    // Walks back over the digits just before the extension. "a/name0012.png" gives prefix
    // "a/name", 4 digits, first number 12 and suffix ".png"; in a run of more than nine digits the
    // leading ones stay in the prefix.
    while (numberStart > nameStart && dot - numberStart < kMaxDigits && path[numberStart - 1] >= '0' &&
           path[numberStart - 1] <= '9')
        --numberStart;
    prefix = path.substr(0, numberStart);
    suffix = path.substr(dot);
    digits = static_cast<int>(dot - numberStart);
    firstNumber = digits > 0 ? std::atoi(path.substr(numberStart, digits).c_str()) : 0;
    // CountFrames reads prefix, suffix, digits and firstNumber, so these must be set before it
    // runs.
    frameCount = digits > 0 ? CountFrames() : 1;

    DecodedImage first;
    if (!DecodeImageHeader(path, &first, &openError)) return 0;
    width = first.width;
    height = first.height;
    return 1;
}

// Pads to the digits of the named file: with first number 12 and 4 digits, frame 3 is "0015".
// Numbers that outgrow the padding simply get longer, 9999 being followed by 10000. Without digits
// the frame is ignored.
std::string ImageSequenceReader::FramePath(int64_t frame) const {
    if (digits == 0) return prefix + suffix;
    char number[32];
    std::snprintf(number, sizeof number, "%0*lld", digits, static_cast<long long>(firstNumber + frame));
    return prefix + number + suffix;
}

int ImageSequenceReader::CountFrames() const {
    const size_t slash = prefix.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : prefix.substr(0, slash + 1);
    const std::string namePrefix = FileName(prefix);
    // Starting from 0 makes the count at least 1, even when the folder cannot be listed.
    int64_t last = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        // A name that does not match gives -1, so its frame is negative and drops out below
        // together with files numbered before the first.
        const int64_t frame = NumberBetween(name, namePrefix, suffix) - firstNumber;
        // Rebuilding the name rejects other paddings: beside "name0012.png", "name013.png" also
        // reads as frame 1, but that frame's file is "name0013.png". The file type is asked for
        // last, only for names that would extend the sequence.
        if (frame > last && frame < kMaxFrames && FileName(FramePath(frame)) == name &&
            entry->is_regular_file(error))
            last = frame;
        // An entry whose type cannot be read is passed over; its error must not count as one of
        // the listing.
        error.clear();
    }
    return static_cast<int>(last + 1);
}

void ImageSequenceReader::Report(const std::string& message) const {
    if (errors) errors(message);
}

int ImageSequenceReader::Wid() { return width; }
int ImageSequenceReader::Hei() { return height; }
double ImageSequenceReader::Rate() { return 24.0; }
double ImageSequenceReader::Aspect() { return height > 0 ? static_cast<double>(width) / height : 1.0; }
int ImageSequenceReader::Len() { return frameCount; }
char ImageSequenceReader::Type() { return 'i'; }
// GetImage changes no member and decodes into locals, which is what lets threads share one reader;
// new state kept between frames would need a lock.
int ImageSequenceReader::MultiThread() { return 1; }
int ImageSequenceReader::SuggStart() { return firstNumber; }

RString ImageSequenceReader::ImageName(int frame) {
    if (frame < 0 || frame >= frameCount) return RString();
    return RString(FramePath(frame).c_str());
}

ImgBuffer* ImageSequenceReader::GetImage(int frame, ReaderControl& request) {
    if (frame < 0 || frame >= frameCount) {
        // A frame far enough below 0 would give a negative file number, so the message then names
        // the first file. With first number 12, frame -2 names number 10 and frame -20 names
        // number 12. The sum is taken in 64 bits so that it cannot overflow.
        const std::string file = firstNumber + int64_t{frame} >= 0 ? FramePath(frame) : FramePath(0);
        Report(file + ": frame " + std::to_string(frame) + " is outside the sequence of " +
               std::to_string(frameCount) + " frames");
        return nullptr;
    }
    DecodedImage image;
    std::string error;
    if (!DecodeImageFile(FramePath(frame), FrameSize{width, height}, &image, &error)) {
        Report(error);
        return nullptr;
    }
    if (!AllFinite(image)) {
        Report(FramePath(frame) + ": samples that are not finite numbers (NaN or infinite)");
        return nullptr;
    }
    const int own = OwnSampleType(image.depth);
    // A request outside the known sample types means the file's own depth.
    const int type =
        request.sampleType >= kSample8 && request.sampleType <= kSampleFloat ? request.sampleType : own;
    ImgBuffer* buffer = NewBuffer(type, width, height);
    // An EmptyImgBuffer is treated as a failed allocation, and tested first so that no alpha is
    // attached to it.
    if (dynamic_cast<EmptyImgBuffer*>(buffer) ||
        (request.alpha && image.HasAlpha() && !AttachAlpha(image, buffer))) {
        delete buffer;
        Report(FramePath(frame) + ": out of memory");
        return nullptr;
    }
    FillColour(image, buffer);
    // Records the depth of the file, not of the buffer: a 16-bit file asked for in 8 bits is still
    // marked kSample16.
    buffer->SetSourceType(own);
    buffer->frame = frame;
    return buffer;
}

// Opens a throwaway reader without a sink, so nothing is reported, and cuts the leading "name: "
// off the error; an error that does not start that way is returned whole.
std::string FootageOpenFailure(const std::string& name) {
    ImageSequenceReader reader(nullptr);
    if (reader.OpenFile(RString(name.c_str()))) return std::string();
    // The message names the file first.
    const std::string& error = reader.OpenError();
    return error.compare(0, name.size() + 2, name + ": ") == 0 ? error.substr(name.size() + 2) : error;
}

void RegisterImageSequenceReader(ImageSequenceReader::ErrorSink errors) {
    // The sink is stored before the maker is registered, so the first reader made already has it.
    registeredErrors = std::move(errors);
    RegisterReaderMaker(MakeImageSequenceReader);
}
