/*
 * Serves the decoded frames of a shot from one memory-mapped file, as images that point straight
 * into the mapping. BAFFCreate lays out a new file. An existing one goes through OpenFile, which
 * checks the header against the file's length, and then BAFFVerify, which ties it to its footage
 * and attaches the source reader. GetImage reads the frame's byte in the valid table: 1 means the
 * slot is filled, otherwise the source decodes the frame and its bytes are copied in before the
 * byte is set. A null validTable marks a reader without a usable file, whose getters then answer
 * from the source or fixed defaults.
 */
#include "Mave/Main/image/BAFFReader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "Mave/Base/FileFunctions.h"
#include "Mave/Main/image/ImgFactories.h"
#include "Mave/Main/log/Loggia.h"

namespace {

// Header offsets.
constexpr int kMagic = 0, kFormat = 4, kTable = 292, kFirstSlot = 296, kSlotBytes = 300, kCount = 304,
              kRate = 312, kAspect = 320, kSuggStart = 328, kImageBytes = 336, kAlphaOffset = 340,
              kAlphaBytes = 344, kSourceTime = 604, kSourcePath = 612;
constexpr char kMagicBytes[4] = {'B', 'a', 'f', 'f'};
constexpr int64_t kPage = 4096;

// Copies bytes instead of casting the pointer, so the place written to needs no particular
// alignment.
void Put32(uint8_t* at, int32_t value) { memcpy(at, &value, sizeof(value)); }
template <class T>
T Get(const uint8_t* at) {
    T value;
    memcpy(&value, at, sizeof(value));
    return value;
}

// Rounds up to whole pages: 0 stays 0 and 1 becomes 4096. An image of 1080 rows of 5760 bytes has
// 6220800 bytes and takes 6221824, which is 1519 pages.
int64_t PageUp(int64_t bytes) { return (bytes + kPage - 1) / kPage * kPage; }
int64_t ImageBytes(const BAFFmt& f) { return static_cast<int64_t>(f.height) * f.rowStrideBytes; }
int64_t AlphaBytes(const BAFFmt& f) {
    return f.hasAlpha == 1 ? static_cast<int64_t>(f.height) * f.alphaRowStride : 0;
}

// Reads errno, so it must directly follow the failing call, before another one can overwrite it.
void Log(const char* what, const RString& path) {
    if (!loggia) return;
    char line[4200];
    snprintf(line, sizeof(line), "baffrdr: %s of '%s' failed: %s", what, path.Text(), strerror(errno));
    loggia->ReportLogged(RString(line), Loggia::kInformation);
}

// A time that cannot be read gives 0, which BAFFVerify compares like any other value.
uint64_t SourceTime(const RString& path) {
    _FILETIME time{};
    if (!GetFileTime(path.Text(), time)) return 0;
    return static_cast<uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
}

// The source time into a header, high word first.
void StoreSourceTime(uint8_t* header, uint64_t time) {
    Put32(header + kSourceTime, static_cast<int32_t>(time >> 32));
    Put32(header + kSourceTime + 4, static_cast<int32_t>(time & 0xFFFFFFFFu));
}

// A storage buffer of format over image (not owned; null: a block of its own); null for a format
// without a factory.
ImgBuffer* MakeOver(const BAFFmt& f, void* image) {
    // The null for other channel counts travels on: CreateImgBuffer returns null for it and
    // FactoryStride -1.
    if (f.channels != 1 && f.channels != 3) return nullptr;
    const bool colour = f.channels == 3;
    switch (f.sampleType) {
        case kSample8:
            return (colour ? MakeGenericImgBuffer : MakeMonoImgBuffer)(f.width, f.height, image, 0);
        case kSample16:
            return (colour ? MakeGenericImgBuffer16 : MakeMonoImgBuffer16)(f.width, f.height, image, 0);
        case kSampleHalf:
            return (colour ? MakeGenericHalfImgBuffer : MakeMonoHalfImgBuffer)(f.width, f.height, 1, image,
                                                                               0);
        case kSampleFloat:
            return (colour ? MakeGenericFloatImgBuffer : MakeMonoFloatImgBuffer)(f.width, f.height, 1, image,
                                                                                 0);
        default:
            return nullptr;
    }
}

// The row stride in bytes of the buffers that format's factory makes, from one row of them; -1 when
// there is none.
int64_t FactoryStride(BAFFmt format) {
    // One row is enough to learn the stride, so the probe allocates no full frame. The format is
    // taken by value, which leaves the caller's height alone.
    format.height = 1;
    ImgBuffer* row = MakeOver(format, nullptr);
    BAFFmt made{};
    const int64_t stride = row && row->BAFFInfo(&made, nullptr, nullptr) ? made.rowStrideBytes : -1;
    delete row;
    return stride;
}

}  // namespace

// One page for the header plus the table rounded up to pages: 0 frames give 4096, 1 to 4096 frames
// give 8192, and 4097 give 12288.
int64_t BaffFirstSlot(int64_t frameCount) { return (frameCount + 8191) / kPage * kPage; }

// The two parts are rounded separately so that the alpha rows also start on a page boundary, at
// PageUp(ImageBytes).
int64_t BaffSlotBytes(const BAFFmt& format) {
    return PageUp(ImageBytes(format)) + PageUp(AlphaBytes(format));
}

BAFFReader::BAFFReader() { InitializeCriticalSection(&fillLock); }

BAFFReader::~BAFFReader() {
    // Tests header and not validTable, because a file that OpenFile rejected is mapped as well.
    // After a failed resize or mmap only fd is set, and it is closed below.
    if (header && fd >= 0) munmap(header, static_cast<size_t>(mappedLength));
    if (fd >= 0) close(fd);
    DeleteCriticalSection(&fillLock);
    delete source;
}

int32_t BAFFReader::Field(int offset) const { return Get<int32_t>(header + offset); }

BAFFmt BAFFReader::Format() const { return Get<BAFFmt>(header + kFormat); }

// Widened before the multiplication: with slots of 6221824 bytes, frame 400 already lies
// 2488729600 bytes in, beyond 32 bits. The frame number is not checked here; GetImage does that
// first.
uint8_t* BAFFReader::Slot(int frame) const { return slots + static_cast<int64_t>(frame) * Field(kSlotBytes); }

void BAFFReader::Attach(const RString& sourcePath, Reader* reader) {
    source = reader;
    sourceThreading = reader->MultiThread();
    SetMark(sourcePath);
    cacheLink = reader->cacheLink;
}

// Clearing the pointer keeps the destructor from deleting the reader. Cached frames are still
// served afterwards, while the others become placeholders.
Reader* BAFFReader::DetachSource() {
    Reader* reader = source;
    source = nullptr;
    return reader;
}

// With O_CREAT the file is first grown to length, since touching mapped pages past a file's end
// raises SIGBUS. A failure leaves fd open for the destructor to close.
bool BAFFReader::Map(int flags, int64_t length) {
    fd = open(cachePath.Text(), flags, 0600);
    if (fd < 0) {
        Log("open", cachePath);
        return false;
    }
    // A data file: readable by others, executable by nobody.
    if ((flags & O_CREAT) && (fchmod(fd, 0644) != 0 || ftruncate(fd, length) != 0)) {
        Log("open", cachePath);
        return false;
    }
    // MAP_SHARED carries the writes to slots and valid bytes into the file; a private mapping
    // would lose them with the process.
    void* mapping = mmap(nullptr, static_cast<size_t>(length), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapping == MAP_FAILED) {
        Log("mmap", cachePath);
        return false;
    }
    header = static_cast<uint8_t*>(mapping);
    mappedLength = length;
    return true;
}

int BAFFReader::BAFFCreate(const RString& sourcePath, const RString& path, Reader* reader,
                           const BAFFmt& format, int frameCount) {
    if (validTable) return 0;
    // Attached ahead of the size checks and the file creation, so that a failure in those leaves
    // the reader owned here.
    Attach(sourcePath, reader);
    cachePath = path;
    const int64_t firstSlot = BaffFirstSlot(frameCount), slotBytes = BaffSlotBytes(format);
    const int64_t length = firstSlot + frameCount * slotBytes;
    // The header stores both values as 32-bit integers. The image and alpha sizes written below
    // are parts of a slot and fit once the slot does.
    if (frameCount < 0 || slotBytes > INT32_MAX || firstSlot > INT32_MAX) return 0;

    // Built on the stack, so no file is created until the whole header is ready. Bytes between the
    // fields stay zero.
    uint8_t built[kBaffHeaderBytes] = {};
    memcpy(built + kMagic, kMagicBytes, sizeof(kMagicBytes));
    memcpy(built + kFormat, &format, sizeof(format));
    Put32(built + kTable, kBaffTableOffset);
    Put32(built + kFirstSlot, static_cast<int32_t>(firstSlot));
    Put32(built + kSlotBytes, static_cast<int32_t>(slotBytes));
    Put32(built + kCount, frameCount);
    const double rate = reader->Rate(), aspect = reader->Aspect();
    memcpy(built + kRate, &rate, sizeof(rate));
    memcpy(built + kAspect, &aspect, sizeof(aspect));
    Put32(built + kSuggStart, reader->SuggStart());
    Put32(built + kImageBytes, static_cast<int32_t>(ImageBytes(format)));
    Put32(built + kAlphaOffset, static_cast<int32_t>(PageUp(ImageBytes(format))));
    Put32(built + kAlphaBytes, static_cast<int32_t>(AlphaBytes(format)));
    StoreSourceTime(built, SourceTime(sourcePath));
    // A path that fills the whole field has no terminator, which is why BAFFVerify measures it
    // with strnlen.
    memcpy(built + kSourcePath, sourcePath.Text(), std::min<size_t>(sourcePath.Length(), kBaffPathBytes));

    // O_EXCL makes the open fail on an existing file instead of overwriting its frames.
    if (!Map(O_RDWR | O_CREAT | O_EXCL | O_NONBLOCK, length)) return 0;
    memcpy(header, built, sizeof(built));
    validTable = header + kBaffTableOffset;
    slots = header + firstSlot;
    memset(validTable, 0, static_cast<size_t>(frameCount));
    return 1;
}

int BAFFReader::OpenFile(const RString& path) {
    sourceThreading = 1;
    cachePath = path;
    const long length = GetFileLength(path.Text());
    // The length is tested before mapping so that every header field read below lies inside the
    // file.
    if (length < kBaffHeaderBytes || !Map(O_RDWR | O_NONBLOCK, length)) return 0;

    // Every size the slots are read with is checked against the format and the file's length.
    const BAFFmt f = Format();
    // Held in 64 bits so that count * slotBytes in the length test is not computed in 32.
    const int64_t count = Field(kCount), slotBytes = Field(kSlotBytes);
    // The tests run in order and stop at the first failure, so FactoryStride, which allocates a
    // row, comes last. It is needed because the buffers laid over slots use the stride of their
    // factory, not the header's. As an example of the length test, 100 frames in slots of 6221824
    // bytes need 8192 + 622182400 = 622190592 bytes.
    const bool accepted = memcmp(header, kMagicBytes, sizeof(kMagicBytes)) == 0 && f.sampleType >= 0 &&
                          f.sampleType <= 9 && f.bytesPerSample >= 0 && f.bytesPerSample <= 4 &&
                          f.channels >= 0 && f.channels <= 10 && f.width > 0 && f.height > 0 &&
                          f.rowStrideBytes >= static_cast<int64_t>(f.channels) * f.bytesPerSample * f.width &&
                          (f.alphaRowStride == 0 || f.alphaRowStride >= f.width) &&
                          (f.hasAlpha == 0 || f.hasAlpha == 1) &&
                          (f.hasAlpha == 0 || f.alphaRowStride == f.width) && count >= 0 &&
                          Field(kTable) == kBaffTableOffset && Field(kFirstSlot) == BaffFirstSlot(count) &&
                          Field(kImageBytes) == ImageBytes(f) && Field(kAlphaBytes) == AlphaBytes(f) &&
                          Field(kAlphaOffset) == PageUp(ImageBytes(f)) && slotBytes == BaffSlotBytes(f) &&
                          slotBytes >= Field(kImageBytes) + static_cast<int64_t>(Field(kAlphaBytes)) &&
                          length == BaffFirstSlot(count) + count * slotBytes &&
                          (count == 0 || FactoryStride(f) == f.rowStrideBytes);  // a row fits in the file
    if (!accepted) return 0;
    // Set only now, so after a rejection the getters ignore the mapped header.
    validTable = header + kBaffTableOffset;
    slots = header + Field(kFirstSlot);
    CheckForMetadataFile(path.Text());
    return 1;
}

// Needs a successful OpenFile. The reader is attached only on success; when 0 is returned it still
// belongs to the caller.
int BAFFReader::BAFFVerify(const RString& sourcePath, Reader* reader, const BAFFmt& format, int frameCount) {
    if (!validTable) return 0;
    const char* stored = reinterpret_cast<const char*>(header + kSourcePath);
    const std::string storedPath(stored, strnlen(stored, kBaffPathBytes));
    if (sourcePath.ICmp(storedPath.c_str()) != 0 || Field(kCount) != frameCount ||
        memcmp(header + kFormat, &format, sizeof(format)) != 0)
        return 0;
    // Each half goes through uint32_t first: a low word of 0x80000000 is negative as int32_t, and
    // widening it directly would fill the upper half with ones.
    const uint64_t storedTime = static_cast<uint64_t>(static_cast<uint32_t>(Field(kSourceTime))) << 32 |
                                static_cast<uint32_t>(Field(kSourceTime + 4));
    const uint64_t time = SourceTime(sourcePath);
    if (time != storedTime) {
        // The frames are of the old footage; the new time keeps the next opening from clearing again.
        memset(validTable, 0, static_cast<size_t>(frameCount));
        StoreSourceTime(header, time);
    }
    Attach(sourcePath, reader);
    return 1;
}

ImgBuffer* BAFFReader::CreateImgBuffer(void* image, void* alpha) {
    const BAFFmt f = Format();
    ImgBuffer* made = MakeOver(f, image);
    if (!made) return nullptr;
    made->SetAlphaData(static_cast<unsigned char*>(alpha), 0);
    made->SetSourceType(f.sampleType);
    return made;
}

ImgBuffer* BAFFReader::Placeholder() { return MakePlaceholderImgBuffer(Wid(), Hei()); }

// Scaling is applied to half and float samples only; for other types the factor is dropped. The
// result is null when the format has no factory.
ImgBuffer* BAFFReader::FromSlot(int frame, float scaling) {
    uint8_t* slot = Slot(frame);
    ImgBuffer* image = CreateImgBuffer(slot, Format().hasAlpha == 1 ? slot + Field(kAlphaOffset) : nullptr);
    const int type = Format().sampleType;
    if (image && (type == kSampleHalf || type == kSampleFloat) && scaling != 1.0f) image->SetScaling(scaling);
    return image;
}

ImgBuffer* BAFFReader::GetImage(int frame, ReaderControl& request) {
    if (!validTable || frame < 0 || frame >= Field(kCount)) return Placeholder();
    ImgBuffer* image = nullptr;
    // Pairs with the release store below: a thread that reads 1 here also sees the slot bytes
    // written before it.
    if (__atomic_load_n(validTable + frame, __ATOMIC_ACQUIRE) == 1) {
        // The factor is 2^(a / 2): an adjustment of 2 doubles the values, -2 halves them, and 0
        // skips the computation.
        const double a = request.rangeAdjustment;
        image = FromSlot(frame, a != 0 ? static_cast<float>(std::exp(a * 0.5 * std::log(2.0))) : 1.0f);
    } else if (!source) {
        image = Placeholder();
    } else {
        const int type = Format().sampleType;
        ReaderControl asked;
        asked.alpha = Format().hasAlpha;
        asked.sampleType = type >= 1 && type <= 3 ? type : 0;
        asked.rangeAdjustment = request.rangeAdjustment;
        // Only the call into a source that cannot run on several threads is serialised; cached
        // frames never wait for this lock.
        if (sourceThreading == 0) EnterCriticalSection(&fillLock);
        ImgBuffer* fetched = source->GetImage(frame, asked);
        if (sourceThreading == 0) LeaveCriticalSection(&fillLock);
        // Null goes to the caller instead of a placeholder, and the frame stays invalid, so a
        // later request asks the source again.
        if (!fetched) return nullptr;

        BAFFmt got{};
        void* pixels = nullptr;
        void* alpha = nullptr;
        const BAFFmt own = Format();
        // The whole format has to match, strides included, because the copies below take their
        // sizes from the header and not from the fetched image.
        if (!fetched->BAFFInfo(&got, &pixels, &alpha) || memcmp(&got, &own, sizeof(got)) != 0) {
            image = fetched;  // another format: passed through uncached
        } else {
            uint8_t* slot = Slot(frame);
            if (pixels) memcpy(slot, pixels, static_cast<size_t>(Field(kImageBytes)));
            if (alpha && Field(kAlphaBytes) != 0)
                memcpy(slot + Field(kAlphaOffset), alpha, static_cast<size_t>(Field(kAlphaBytes)));
            __atomic_store_n(validTable + frame, uint8_t{1}, __ATOMIC_RELEASE);  // after the copy
            // Read before the delete. The file does not store it: later hits derive their factor
            // from the request's adjustment.
            const float scaling = fetched->Scaling();
            delete fetched;
            image = FromSlot(frame, scaling);
        }
    }
    AddAnyMetadata(image, frame);
    return image;
}

// Placeholder relies on this and Hei also before a file is accepted, hence the fallbacks.
int BAFFReader::Wid() {
    if (validTable) return Format().width;
    return source ? source->Wid() : 1920;
}

int BAFFReader::Hei() {
    if (validTable) return Format().height;
    return source ? source->Hei() : 1080;
}

double BAFFReader::Rate() {
    if (validTable) return Get<double>(header + kRate);
    return source ? source->Rate() : 24;
}

double BAFFReader::Aspect() {
    if (validTable) return Get<double>(header + kAspect);
    return source ? source->Aspect() : 16.0 / 9.0;
}

int BAFFReader::Len() {
    if (validTable) return Field(kCount);
    return source ? source->Len() : 10;
}

int BAFFReader::SuggStart() {
    if (validTable) return Field(kSuggStart);
    return source ? source->SuggStart() : 0;
}

int BAFFReader::Repair(HWND window, RString& message) { return source ? source->Repair(window, message) : 0; }

// The header keeps no frame names, so without a source the name is empty.
RString BAFFReader::ImageName(int frame) { return source ? source->ImageName(frame) : RString(); }
