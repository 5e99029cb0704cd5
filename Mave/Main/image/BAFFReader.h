#pragma once
// The disk frame cache of one shot: every decoded frame kept in one memory-mapped "*.baff" file,
// served straight from the mapping and fetched from the wrapped source reader the first time.
//
// File layout (little-endian): a 2664-byte header (magic "Baff", the BAFFmt of the footage at 4,
// table offset 4096 at 292, first slot offset at 296, slot size at 300, frame count at 304, rate,
// aspect and suggested start at 312..328, image bytes, alpha offset and alpha bytes at 336..344,
// the source's last-write time at 604, high word first, and its path at 612, at most 2044 bytes),
// one valid byte per frame from 4096, then one 4096-aligned slot per frame: image rows at its start,
// alpha rows at the alpha offset.
//
// Usable after BAFFCreate, or OpenFile and then BAFFVerify. GetImage may run on several threads;
// images made over slots point into the mapping and must be released before the reader is deleted.

#include <cstdint>

#include "Mave/Main/image/ImgBuffer.h"
#include "Mave/Main/image/Reader.h"
#include "Rin/CriticalSection.h"

constexpr int kBaffHeaderBytes = 2664;
constexpr int kBaffTableOffset = 4096;
constexpr int kBaffPathBytes = 2044;

// Bytes of the valid table with its page padding, the offset of the first slot: (count + 8191)
// rounded down to a multiple of 4096.
int64_t BaffFirstSlot(int64_t frameCount);
// Bytes of one slot: the image and the alpha bytes, each rounded up to a multiple of 4096.
int64_t BaffSlotBytes(const BAFFmt& format);

class BAFFReader : public Reader {
  public:
    BAFFReader();
    // Unmaps and closes the file and deletes the source reader outright.
    ~BAFFReader() override;

    // Makes the new cache file cachePath (an existing one is an error) for frameCount frames of
    // format, all invalid, with source as the source reader (owned from here on, even on failure).
    // Nonzero on success; failures are logged.
    int BAFFCreate(const RString& sourcePath, const RString& cachePath, Reader* source, const BAFFmt& format,
                   int frameCount);
    // Maps an existing cache file and checks that its header is consistent with its length. Nonzero
    // when accepted; a rejected file stays on disk.
    int OpenFile(const RString& cachePath) override;
    // Nonzero when the opened file was made for sourcePath (letter case ignored), frameCount frames
    // and format; then attaches source (owned). When the source file changed since, every frame is
    // marked invalid and the file takes the source's new time.
    int BAFFVerify(const RString& sourcePath, Reader* source, const BAFFmt& format, int frameCount);
    // Hands the source reader back to the caller; the reader then has none.
    Reader* DetachSource();

    // Frames past either end, and frames neither cached nor available from a source, give a
    // placeholder of the header's size. A source frame in another format is passed through uncached.
    ImgBuffer* GetImage(int frame, ReaderControl& request) override;
    // A buffer of the header's format over the mapped bytes (not owned); null for an unknown format.
    ImgBuffer* CreateImgBuffer(void* image, void* alpha);

    int Wid() override;
    int Hei() override;
    double Rate() override;
    double Aspect() override;
    int Len() override;
    char Type() override { return 'b'; }
    int MultiThread() override { return 1; }
    int Repair(HWND window, RString& message) override;
    RString ImageName(int frame) override;
    int SuggStart() override;

    Reader* source = nullptr;
    int sourceThreading = 1;
    RString cachePath;
    CRITICAL_SECTION fillLock;
    uint8_t* header = nullptr;  // also mapped when OpenFile rejected the file

    int64_t mappedLength = 0;
    uint8_t* validTable = nullptr;  // set once the file is made or accepted
    uint8_t* slots = nullptr;
    int fd = -1;

  private:
    void Attach(const RString& sourcePath, Reader* reader);
    // Opens cachePath with flags and maps mappedLength bytes of it; logs and returns false on failure.
    bool Map(int flags, int64_t length);
    // Header fields; the header is mapped.
    int32_t Field(int offset) const;
    BAFFmt Format() const;
    uint8_t* Slot(int frame) const;
    ImgBuffer* Placeholder();
    ImgBuffer* FromSlot(int frame, float scaling);
};
