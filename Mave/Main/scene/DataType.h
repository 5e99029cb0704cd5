#pragma once
// Data-type codes of scene datums and lists, and the byte layouts of their records. The layouts are a file
// format: records are stored unchanged in scene files, in the byte order of the machine that wrote them.

#include <cstdint>

// 64-bit identity of scene entities and presets.
typedef int64_t RUID;

enum DataType : int {
    DT_NUL = 0,  // null slot
    DT_NOD = 1,  // table
    DT_LIS = 2,  // list
    DT_INT = 3,
    DT_DBL = 4,
    DT_STR = 5,
    DT_VEC = 6,
    DT_XFM = 7,
    DT_SN_KEY = 8,
    DT_SN_HIST = 9,
    DT_XFKEY = 10,
    DT_FOVKEY = 11,
    DT_FACE = 12,
    DT_PNT = 13,
    DT_LAY = 14,
    DT_BLIP = 15,
    DT_MOTEST = 16,
    DT_ROTO_KEY = 17,
    DT_ENAKEY = 18,
    DT_INDIV = 19,
    DT_LEVKEY = 20,
    DT_ROIKEY = 21,
    DT_CHAR = 22,
    DT_AREALMAP = 23,
    DT_GENKEY = 24,
    DT_KEYSEL = 25,
    DT_INTARR = 26,
    DT_TEXTURE = 27,
    DT_ALPHAS = 28,
    DT_MTLINK = 29,
    DT_STROKEHDR = 30,
    DT_TRILINK = 31,
    DT_RUID = 32,
    DT_FVEC = 33,
    DT_FLT = 34,
    DT_HEXKEY = 35,
};

constexpr int kDataTypeCount = 36;

// Record sizes the system creates for the fixed-size types.
constexpr int kXfKeyBytes = 104;
constexpr int kFovKeyBytes = 16;
constexpr int kMotestBytes = 168;
constexpr int kGenKeyBytes = 32;
constexpr int kEnaKeyBytes = 4;

// A keyed-channel key (DT_GENKEY, 32 bytes): three values, a frame and a key type (1 hard).
struct GenKey {
    double v[3];
    int32_t frame;
    int32_t keyType;
};
static_assert(sizeof(GenKey) == kGenKeyBytes, "DT_GENKEY layout");

// Name of a code ("DT_GENKEY"); "Unknown DT type" for any value above 35 taken as unsigned.
const char* DTTypeToString(int code);

// Upgrades one record of an older form in place of its block, which it may reallocate (malloc family):
// DT_MOTEST of any length but 168 becomes 168 bytes (164-byte records gain zero padding at 4, others become
// zeros), DT_FOVKEY of 12 and DT_XFKEY of 100 bytes gain four zero bytes. Anything else is returned as it is.
// length is updated. Throws std::bad_alloc when the block cannot grow; the old block is then untouched.
void* MasterPad(int type, void* bytes, int& length);

// The record length MasterPad makes of a record of this type and length.
int PaddedLength(int type, int length);

// false for list records of a length that MasterPad would pad though no earlier version wrote it
// (a DT_MOTEST of other than 164 or 168 bytes): upgrading such records record by record would multiply
// the bytes a file holds.
bool IsWrittenRecordLength(int type, int length);

// Writes into out (PaddedLength bytes) the upgraded form of the record in (length bytes).
void PadRecord(int type, const void* in, int length, void* out);

// Byte-reverses one record in place by its type's layout: each field in its own width, padding and bytes
// outside the layout left alone, and no field that does not lie wholly inside length bytes touched.
void MasterSwap(int type, void* bytes, int& length);
