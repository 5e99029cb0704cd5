/*
 * Turns partial reads into whole values and blocks. ReadInt and exact growing reads go through
 * ReadExact, which repeats ReadBytes until its count is met; other growing reads call ReadBytes
 * directly and stop at the first short piece. GZippedQVSReader supplies the bytes from zlib and
 * turns its errors into exceptions, which leaves a 0 for a non-empty request to mean a plain end
 * of stream.
 */
#include "Mave/Main/scene/QVSReader.h"

#include <cstdlib>
#include <new>

namespace scene {

namespace {

// First piece of a growing read; each further piece doubles up to the chunk size.
constexpr int64_t kFirstPieceBytes = int64_t{1} << 16;

}  // namespace

bool QVSReader::ReadExact(void* buffer, int64_t n) {
    unsigned char* at = static_cast<unsigned char*>(buffer);
    while (n > 0) {
        const int64_t ask = n < kReadChunkBytes ? n : kReadChunkBytes;
        const int got = ReadBytes(at, static_cast<unsigned long>(ask));
        // Bytes already stored stay in the buffer, so after false its contents are only partly
        // filled.
        if (got <= 0) return false;
        at += got;
        n -= got;
    }
    return true;
}

bool QVSReader::ReadInt(int32_t* value, bool swapped) {
    uint32_t raw;
    if (!ReadExact(&raw, 4)) return false;
    // For example, 0x11223344 becomes 0x44332211.
    if (swapped) raw = (raw >> 24) | ((raw >> 8) & 0xFF00u) | ((raw << 8) & 0xFF0000u) | (raw << 24);
    *value = static_cast<int32_t>(raw);
    return true;
}

int64_t QVSReader::ReadGrowing(unsigned char*& block, int64_t total, bool exact) {
    int64_t got = 0;
    int64_t piece = kFirstPieceBytes;
    while (got < total) {
        const int64_t ask = total - got < piece ? total - got : piece;
        void* grown = std::realloc(block, static_cast<size_t>(got + ask));
        // The failed realloc has not freed the old block and block still points to it, so the
        // caller can release it after the throw.
        if (!grown) throw std::bad_alloc();
        block = static_cast<unsigned char*>(grown);
        const int64_t arrived = exact ? (ReadExact(block + got, ask) ? ask : 0)
                                      : ReadBytes(block + got, static_cast<unsigned long>(ask));
        if (arrived > 0) got += arrived;
        if (arrived < ask) break;
        // Pieces double from 64 KiB to 16 MiB, so large blocks need few reallocations. A total of
        // 100000 bytes is read as 65536 and then 34464.
        if (piece < kReadChunkBytes) piece *= 2;
    }
    return got;
}

GZippedQVSReader::~GZippedQVSReader() {
    if (file) gzclose(file);
}

int GZippedQVSReader::ReadBytes(void* buffer, unsigned long n) {
    const int got = gzread(file, buffer, static_cast<unsigned>(n));
    // A request for 0 bytes returns here, so its 0 is not checked against gzerror.
    if (got > 0 || (got == 0 && n == 0)) return got;
    int code = 0;
    const char* message = gzerror(file, &code);
    // zlib ends a cut stream like a whole one but notes the error: a cut file is not a short one.
    if (code == Z_OK || code == Z_STREAM_END) return 0;
    if (code == Z_DATA_ERROR) throw CRCError("CRC error reading from QVS file");
    throw QVSReaderError(std::string("Error reading from QVS file: ") +
                         (message && *message ? message : "unknown error"));
}

int64_t GZippedQVSReader::Tell() {
    const z_off_t at = gztell(file);
    if (at < 0) throw QVSReaderError("Failed to determine current position in QVS file");
    return at;
}

int64_t GZippedQVSReader::ResetPosition() {
    const z_off_t at = gzseek(file, 0, SEEK_SET);
    if (at < 0) throw QVSReaderError("Failed to reset position in QVS file");
    return at;
}

}  // namespace scene
