#pragma once
// The byte source of the scene-file node readers, and its zlib implementation. Nothing read through it is
// trusted: the helpers below grow their storage only as bytes actually arrive, so a count or length that
// a damaged file lies about costs no more memory than the bytes the file really holds.

#include <zlib.h>

#include <cstdint>
#include <stdexcept>

namespace scene {

// The compressed data are damaged.
class CRCError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Any other failure of the byte source.
class QVSReaderError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class QVSReader {
  public:
    virtual ~QVSReader() = default;
    // Up to n bytes into buffer: the number read, 0 at the end of the stream.
    virtual int ReadBytes(void* buffer, unsigned long n) = 0;
    // Position in the uncompressed stream.
    virtual int64_t Tell() = 0;
    // Returns to the start of the stream; the new position.
    virtual int64_t ResetPosition() = 0;

    // Reads exactly n bytes, asking again for the bytes still missing; false when the stream ends first.
    bool ReadExact(void* buffer, int64_t n);
    // Reads an int32, byte-reversed when swapped; false when the stream ends first.
    bool ReadInt(int32_t* value, bool swapped);
    // Reads total bytes into block (malloc family, reallocated as the bytes arrive; block always owns what
    // it points to, also when an exception passes) and returns how many arrived. exact: missing bytes are
    // asked for again until a read returns 0; otherwise the first short read ends the reading.
    // Throws std::bad_alloc when the storage cannot grow.
    int64_t ReadGrowing(unsigned char*& block, int64_t total, bool exact);

    // Tables being read, which bounds the recursion that a deeply nested file asks for.
    int nesting = 0;
};

// Over one gzFile, which it owns and closes.
class GZippedQVSReader : public QVSReader {
  public:
    explicit GZippedQVSReader(gzFile file) : file(file) {}
    ~GZippedQVSReader() override;
    GZippedQVSReader(const GZippedQVSReader&) = delete;
    GZippedQVSReader& operator=(const GZippedQVSReader&) = delete;

    // Throws CRCError on damaged data, QVSReaderError on any other zlib error, a cut compressed stream
    // included; the end of the stream is 0.
    int ReadBytes(void* buffer, unsigned long n) override;
    // Throws QVSReaderError when zlib cannot tell.
    int64_t Tell() override;
    // Throws QVSReaderError when zlib cannot rewind.
    int64_t ResetPosition() override;

  private:
    gzFile file;
};

// Tables nested deeper than this make a file damaged.
constexpr int kMaxTableNesting = 256;
// Largest block a node reader asks the byte source for at once.
constexpr int64_t kReadChunkBytes = int64_t{1} << 24;
// A datum or list record longer than this makes a file damaged.
constexpr int kMaxDatumBytes = 1 << 26;

}  // namespace scene
