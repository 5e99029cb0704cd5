/*
 * Describes the record types by tables indexed with the type code and uses them to name types, pad
 * short records and reverse byte order. PadRecord fills a caller's buffer, while MasterPad
 * replaces an allocated block. Field offsets refer to the padded layouts, so a record in an older,
 * shorter form has to be padded before MasterSwap.
 */
#include "Mave/Main/scene/DataType.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The DT_MOTEST form before its padding at byte 4.
constexpr int kOlderMotestBytes = 164;

// Indexed by type code, so the order has to follow the DT_ codes, as in kLayouts.
const char* const kNames[kDataTypeCount] = {
    "DT_NUL",       "DT_NOD",     "DT_LIS",    "DT_INT",     "DT_DBL",    "DT_STR",
    "DT_VEC",       "DT_XFM",     "DT_SN_KEY", "DT_SN_HIST", "DT_XFKEY",  "DT_FOVKEY",
    "DT_FACE",      "DT_PNT",     "DT_LAY",    "DT_BLIP",    "DT_MOTEST", "DT_ROTO_KEY",
    "DT_ENAKEY",    "DT_INDIV",   "DT_LEVKEY", "DT_ROIKEY",  "DT_CHAR",   "DT_AREALMAP",
    "DT_GENKEY",    "DT_KEYSEL",  "DT_INTARR", "DT_TEXTURE", "DT_ALPHAS", "DT_MTLINK",
    "DT_STROKEHDR", "DT_TRILINK", "DT_RUID",   "DT_FVEC",    "DT_FLT",    "DT_HEXKEY"};

// count fields of width bytes each, the first at offset.
struct FieldRun {
    int offset;
    int width;
    int count;
};

// The multi-byte fields of each record layout; types without any have none.
struct Layout {
    FieldRun runs[4];
    int runCount;
};

// Runs are listed by rising offset, and bytes outside them are left alone. DT_BLIP has one 8-byte
// field at 0, four 4-byte fields from 8 and four 2-byte fields from 24; DT_MOTEST skips its
// padding at bytes 4 to 7.
const Layout kLayouts[kDataTypeCount] = {
    {{}, 0},                                  // DT_NUL
    {{}, 0},                                  // DT_NOD
    {{}, 0},                                  // DT_LIS
    {{{0, 4, 1}}, 1},                         // DT_INT
    {{{0, 8, 1}}, 1},                         // DT_DBL: first 8 bytes only
    {{}, 0},                                  // DT_STR
    {{{0, 8, 3}}, 1},                         // DT_VEC
    {{{0, 8, 12}}, 1},                        // DT_XFM
    {{{0, 4, 3}}, 1},                         // DT_SN_KEY
    {{{0, 4, 4}}, 1},                         // DT_SN_HIST
    {{{0, 8, 12}, {96, 4, 2}}, 2},            // DT_XFKEY
    {{{0, 8, 1}, {8, 4, 2}}, 2},              // DT_FOVKEY
    {{{0, 4, 4}}, 1},                         // DT_FACE
    {{{0, 8, 2}}, 1},                         // DT_PNT
    {{}, 0},                                  // DT_LAY
    {{{0, 8, 1}, {8, 4, 4}, {24, 2, 4}}, 3},  // DT_BLIP
    {{{0, 4, 1}, {8, 8, 20}}, 2},             // DT_MOTEST
    {{{0, 4, 3}}, 1},                         // DT_ROTO_KEY
    {{{0, 4, 1}}, 1},                         // DT_ENAKEY
    {{{0, 4, 4}}, 1},                         // DT_INDIV
    {{{0, 4, 1}, {8, 8, 3}}, 2},              // DT_LEVKEY
    {{{0, 4, 1}, {8, 8, 4}}, 2},              // DT_ROIKEY
    {{}, 0},                                  // DT_CHAR
    {{{0, 4, 109}}, 1},                       // DT_AREALMAP: first 436 bytes only
    {{{0, 8, 3}, {24, 4, 2}}, 2},             // DT_GENKEY
    {{}, 0},                                  // DT_KEYSEL: array, see MasterSwap
    {{}, 0},                                  // DT_INTARR: array
    {{}, 0},                                  // DT_TEXTURE
    {{}, 0},                                  // DT_ALPHAS: array
    {{{0, 4, 3}}, 1},                         // DT_MTLINK
    {{{0, 4, 16}}, 1},                        // DT_STROKEHDR
    {{{0, 4, 8}}, 1},                         // DT_TRILINK
    {{{0, 8, 1}}, 1},                         // DT_RUID
    {{{0, 4, 3}}, 1},                         // DT_FVEC
    {{{0, 4, 1}}, 1},                         // DT_FLT
    {{{0, 8, 6}, {48, 4, 2}}, 2},             // DT_HEXKEY
};

void ReverseBytes(unsigned char* p, int width) {
    for (int i = 0, j = width - 1; i < j; ++i, --j) {
        unsigned char t = p[i];
        p[i] = p[j];
        p[j] = t;
    }
}

}  // namespace

const char* DTTypeToString(int code) {
    // The cast turns a negative code into a large number, so one comparison rejects both ends.
    if (static_cast<unsigned>(code) >= kDataTypeCount) return "Unknown DT type";
    return kNames[code];
}

// Any other length of DT_MOTEST maps to the full size, while the two key types are extended only
// from one exact short length.
int PaddedLength(int type, int length) {
    if (type == DT_MOTEST && length != kMotestBytes) return kMotestBytes;
    if (type == DT_FOVKEY && length == 12) return kFovKeyBytes;
    if (type == DT_XFKEY && length == 100) return kXfKeyBytes;
    return length;
}

bool IsWrittenRecordLength(int type, int length) {
    return type != DT_MOTEST || length == kMotestBytes || length == kOlderMotestBytes;
}

// out needs room for PaddedLength bytes.
void PadRecord(int type, const void* in, int length, void* out) {
    const unsigned char* from = static_cast<const unsigned char*>(in);
    unsigned char* to = static_cast<unsigned char*>(out);
    const int padded = PaddedLength(type, length);
    if (type == DT_MOTEST && length != kMotestBytes) {
        // out is cleared before in is read, so for this type the two must not overlap; the memmove
        // below does allow it. A length other than the older one gives an all-zero record.
        std::memset(to, 0, kMotestBytes);
        if (length == kOlderMotestBytes) {
            std::memcpy(to, from, 4);
            // The older form has its twenty 8-byte fields straight after the first 4 bytes; they
            // move to offset 8, behind the padding.
            std::memcpy(to + 8, from + 4, 160);
        }
        return;
    }
    if (length > 0) std::memmove(to, from, length);
    if (padded > length) std::memset(to + length, 0, padded - length);
}

// bytes must come from malloc, since a padded record is a new block and the old one is freed.
// Callers go on with the returned pointer. If memory runs out, the old block and length are
// untouched.
void* MasterPad(int type, void* bytes, int& length) {
    const int padded = PaddedLength(type, length);
    if (padded == length) return bytes;
    void* grown = std::malloc(padded);
    if (!grown) throw std::bad_alloc();
    PadRecord(type, bytes, length, grown);
    std::free(bytes);
    length = padded;
    return grown;
}

void MasterSwap(int type, void* bytes, int& length) {
    unsigned char* p = static_cast<unsigned char*>(bytes);
    if (type == DT_KEYSEL || type == DT_INTARR || type == DT_ALPHAS) {
        // These types are arrays of 4-byte elements. A length of 10 swaps those at 0 and 4 and
        // leaves the last two bytes.
        for (int at = 0; at + 4 <= length; at += 4) ReverseBytes(p + at, 4);
        return;
    }
    if (static_cast<unsigned>(type) >= kDataTypeCount) return;
    const Layout& layout = kLayouts[type];
    for (int r = 0; r < layout.runCount; ++r) {
        const FieldRun& run = layout.runs[r];
        for (int f = 0; f < run.count; ++f) {
            const int at = run.offset + f * run.width;
            // Stops at the first field that does not fit; earlier ones stay swapped. A DT_XFKEY of
            // 100 bytes gets its twelve 8-byte fields and the 4-byte field at 96 reversed.
            if (at + run.width > length) return;
            ReverseBytes(p + at, run.width);
        }
    }
}
