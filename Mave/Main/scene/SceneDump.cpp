// The readable listing of scene nodes. A record shorter than its type's layout is listed by type and
// length only, so that no field is read past its bytes.

#include <cstring>

#include "Mave/Main/scene/DataType.h"
#include "Mave/Main/scene/Datum.h"
#include "Mave/Main/scene/ListHdr.h"
#include "Mave/Main/scene/NodeTab.h"

namespace {

// The bytes a type's listing reads; 0 for types listed without fields.
int ListedBytes(int type) {
    // Each size is the end of the furthest field that DumpRecord reads for the type, so the two
    // switches must change together. DT_HEXKEY, for example, ends with an int at offset 52, and 52
    // + 4 gives 56. A size set too low here would let DumpRecord read past the record.
    switch (type) {
        case DT_INT:
        case DT_ENAKEY:
        case DT_FLT:
            return 4;
        case DT_DBL:
        case DT_RUID:
            return 8;
        // A string needs one byte, so one of length 0 is listed by type and length instead of as
        // empty text.
        case DT_STR:
            return 1;
        case DT_VEC:
            return 24;
        case DT_XFM:
            return 96;
        case DT_SN_KEY:
        case DT_ROTO_KEY:
        case DT_MTLINK:
        case DT_FVEC:
            return 12;
        case DT_SN_HIST:
        case DT_FOVKEY:
        case DT_FACE:
        case DT_PNT:
        case DT_INDIV:
            return 16;
        case DT_XFKEY:
            return 104;
        case DT_LEVKEY:
        case DT_GENKEY:
        case DT_TRILINK:
            return 32;
        case DT_ROIKEY:
            return 40;
        case DT_CHAR:
            return 1;
        case DT_STROKEHDR:
            return 24;
        case DT_HEXKEY:
            return 56;
        default:
            // The types that end here either have none of their bytes read by DumpRecord or go
            // through DumpInts, which is bounded by the length.
            return 0;
    }
}

// Copies the value out because a field's address in a byte block need not be aligned for T. The
// offset is in bytes and is not checked, so callers must know that offset + sizeof(T) lies inside
// the record.
template <class T>
T At(const unsigned char* bytes, int offset) {
    T value;
    std::memcpy(&value, bytes + offset, sizeof(T));
    return value;
}

// Reads 12 doubles, 24 bytes to a row, so the last row covers bytes 72 to 95. The rows are
// indented by as many spaces as the prefix has characters, a tab counting as one.
void DumpRows(FILE* out, const char* prefix, const unsigned char* bytes) {
    const int indent = static_cast<int>(std::strlen(prefix));
    for (int row = 0; row < 4; ++row)
        std::fprintf(out, "%*s%lf %lf %lf\n", indent, "", At<double>(bytes, 24 * row),
                     At<double>(bytes, 24 * row + 8), At<double>(bytes, 24 * row + 16));
}

void DumpInts(FILE* out, const char* title, const unsigned char* bytes, int length) {
    std::fputs(title, out);
    // Takes whole ints only: with length 10 it lists those at 0 and 4 and leaves out the last two
    // bytes. Length 0 gives the title alone.
    for (int at = 0; at + 4 <= length; at += 4) std::fprintf(out, " %d", At<int32_t>(bytes, at));
    std::fputc('\n', out);
}

// One record of a datum or list: the prefix, then one line chosen by the type.
void DumpRecord(FILE* out, const char* prefix, int type, const unsigned char* b, int length) {
    // Written before the size check, so that the fallback line carries the prefix too.
    std::fputs(prefix, out);
    const int needed = ListedBytes(type);
    // A 16-byte DT_VEC record, for example, needs 24 and takes this way out. Types with needed 0
    // pass even when b is null, so their cases below must cope with that.
    if (needed > 0 && (!b || length < needed)) {
        std::fprintf(out, "datum type %d len %d\n", type, length);
        return;
    }
    switch (type) {
        case DT_NUL:
            std::fputs("null (ERROR)\n", out);
            break;
        case DT_NOD:
            std::fputs("node (ERROR)\n", out);
            break;
        case DT_LIS:
            std::fputs("list (ERROR)\n", out);
            break;
        case DT_INT:
            std::fprintf(out, "int %d\n", At<int32_t>(b, 0));
            break;
        case DT_DBL:
            std::fprintf(out, "double %lg\n", At<double>(b, 0));
            break;
        case DT_STR:
            // The precision stops the output at the first NUL or at length bytes, whichever comes
            // first, so text stored without a NUL is not read past its end.
            std::fprintf(out, "string %.*s\n",
                         static_cast<int>(strnlen(reinterpret_cast<const char*>(b), length)),
                         reinterpret_cast<const char*>(b));
            break;
        case DT_VEC:
            std::fprintf(out, "vector %lg,%lg,%lg\n", At<double>(b, 0), At<double>(b, 8), At<double>(b, 16));
            break;
        case DT_XFM:
            std::fputs("xform\n", out);
            DumpRows(out, prefix, b);
            break;
        case DT_SN_KEY:
            // The int lies first in the record but is printed last, so the arguments do not follow
            // the byte order.
            std::fprintf(out, "sns key %g,%g @ F%d\n", At<float>(b, 4), At<float>(b, 8), At<int32_t>(b, 0));
            break;
        case DT_SN_HIST:
            std::fprintf(out, "sns hist %d %g,%g fom %g\n", At<int32_t>(b, 0), At<float>(b, 4),
                         At<float>(b, 8), At<float>(b, 12));
            break;
        case DT_XFKEY:
            // The two ints lie behind the 96 bytes of rows, yet they are printed first so that the
            // rows can follow on lines of their own.
            std::fprintf(out, "xform %d keytypes %d\n", At<int32_t>(b, 96), At<int32_t>(b, 100));
            DumpRows(out, prefix, b);
            break;
        case DT_FOVKEY:
            std::fprintf(out, "fov key %g valid %d keyt %d\n", At<double>(b, 0), At<int32_t>(b, 8),
                         At<int32_t>(b, 12));
            break;
        case DT_FACE:
            std::fprintf(out, "Face v %d %d %d flg %d\n", At<int32_t>(b, 4), At<int32_t>(b, 8),
                         At<int32_t>(b, 12), At<int32_t>(b, 0));
            break;
        case DT_PNT:
            std::fprintf(out, "point %lg,%lg\n", At<double>(b, 0), At<double>(b, 8));
            break;
        case DT_ROTO_KEY:
            std::fprintf(out, "Rotokey %lf,%lf is_key %d\n", At<float>(b, 4), At<float>(b, 8),
                         At<int32_t>(b, 0));
            break;
        case DT_ENAKEY: {
            // The top bit holds the enable flag and the low 31 bits the frame: 0x80000005 lists as
            // frame 5, enable 1. Reading the word as unsigned makes the shift give 1 rather than
            // -1.
            const uint32_t word = At<uint32_t>(b, 0);
            std::fprintf(out, "Enable key frm %d, enable %d\n", static_cast<int>(word & 0x7FFFFFFFu),
                         static_cast<int>(word >> 31));
            break;
        }
        case DT_INDIV:
            std::fprintf(out, "flg %d vec %f,%f,%f\n", At<int32_t>(b, 0), At<float>(b, 4), At<float>(b, 8),
                         At<float>(b, 12));
            break;
        case DT_LEVKEY:
            // The doubles start at offset 8; bytes 4 to 7 after the frame are not listed.
            std::fprintf(out, "frm %d lo %g mid %g hi %g\n", At<int32_t>(b, 0), At<double>(b, 8),
                         At<double>(b, 16), At<double>(b, 24));
            break;
        case DT_ROIKEY:
            std::fprintf(out, "frm %d mn %g,%g mx %g,%g\n", At<int32_t>(b, 0), At<double>(b, 8),
                         At<double>(b, 16), At<double>(b, 24), At<double>(b, 32));
            break;
        case DT_CHAR:
            // Listed as a number from 0 to 255, not as a character.
            std::fprintf(out, "char %d\n", b[0]);
            break;
        case DT_GENKEY:
            std::fprintf(out, "gen key %g,%g,%g @ F%d (ty %d)\n", At<double>(b, 0), At<double>(b, 8),
                         At<double>(b, 16), At<int32_t>(b, 24), At<int32_t>(b, 28));
            break;
        case DT_KEYSEL:
            // ListedBytes gives 0 for this type, so a null b gets this far; passing length 0 then
            // keeps DumpInts from reading it.
            DumpInts(out, "keyselect data:", b, b ? length : 0);
            break;
        case DT_INTARR:
            DumpInts(out, "int-array data:", b, b ? length : 0);
            break;
        case DT_TEXTURE:
            std::fprintf(out, "Texture array len %d\n", length);
            break;
        case DT_ALPHAS:
            std::fprintf(out, "Texture alpha array len %d\n", length);
            break;
        case DT_MTLINK:
            std::fprintf(out, "VertexTrackerLink sh=%d v=%d tk=%d\n", At<int32_t>(b, 0), At<int32_t>(b, 4),
                         At<int32_t>(b, 8));
            break;
        case DT_STROKEHDR:
            std::fprintf(out, "StrokeHeader dens=%lg sz=%lg sharp=%lg start=%d cnt=%d keyt=%d\n",
                         At<float>(b, 0), At<float>(b, 4), At<float>(b, 8), At<int32_t>(b, 12),
                         At<int32_t>(b, 16), At<int32_t>(b, 20));
            break;
        case DT_TRILINK:
            std::fprintf(out, "TripleLink sh=%d tk=%d v=%d/%d/%d abc %lf/%lf/%lf\n", At<int32_t>(b, 4),
                         At<int32_t>(b, 0), At<int32_t>(b, 8), At<int32_t>(b, 12), At<int32_t>(b, 16),
                         At<float>(b, 20), At<float>(b, 24), At<float>(b, 28));
            break;
        case DT_RUID:
            // The cast makes the argument match %lld on platforms where int64_t is long.
            std::fprintf(out, "long ID %lld\n", static_cast<long long>(At<int64_t>(b, 0)));
            break;
        case DT_FVEC:
            std::fprintf(out, "vector %lg,%lg,%lg\n", At<float>(b, 0), At<float>(b, 4), At<float>(b, 8));
            break;
        case DT_FLT:
            std::fprintf(out, "float %lg\n", At<float>(b, 0));
            break;
        case DT_HEXKEY:
            std::fprintf(out, "xyz %lf %lf %lf ptr %lf %lf %lf val %d keytypes %d\n", At<double>(b, 0),
                         At<double>(b, 8), At<double>(b, 16), At<double>(b, 32), At<double>(b, 24),
                         At<double>(b, 40), At<int32_t>(b, 48), At<int32_t>(b, 52));
            break;
        default:
            // A type without a case ends here; giving it one also means adding its size to
            // ListedBytes if fixed fields are read.
            std::fprintf(out, "datum type %d len %d\n", type, length);
            break;
    }
}

// prefix followed by "%d\t" with i, cut to 1023 characters.
void ChildPrefix(char (&buffer)[1024], const char* prefix, int i) {
    // The buffer comes by reference to an array, so sizeof is 1024 and not a pointer's size.
    // Prefixes build up into a path: "3\t" with i 5 becomes "3\t5\t".
    std::snprintf(buffer, sizeof buffer, "%s%d\t", prefix, i);
}

}  // namespace

// Lists the table depth first, with each child writing its own lines under a longer prefix. A
// child that returns 0 makes the result 0, but its later siblings are still listed.
int NodeTab::Dump(FILE* out, const char* prefix) const {
    std::fprintf(out, "%sNODE TABLE:\n", prefix);
    int result = 1;
    // Each level needs its own buffer, because prefix may point into the caller's, which is still
    // in use. Nested tables therefore cost over 1 KB of stack per level.
    char inner[1024];
    for (int i = 0; i < count; ++i) {
        ChildPrefix(inner, prefix, i);
        // An empty slot is a normal state, read from code 0 in a scene file or made by Insert, so
        // it leaves the result at 1.
        if (!children[i])
            std::fprintf(out, "%s null node ptr\n", inner);
        else if (!children[i]->Dump(out, inner))
            result = 0;
    }
    return result;
}

// The heading gives the record size as len. An empty list has no further lines, and the prototype
// is not listed.
int ListHdr::Dump(FILE* out, const char* prefix) const {
    std::fprintf(out, "%sLIST(ty=%d, len=%d, cnt=%d),\n", prefix, type, size, count);
    char inner[1024];
    for (int i = 0; i < count; ++i) {
        ChildPrefix(inner, prefix, i);
        // The record size serves as the length, so records too short for their type all get the
        // fallback line. Without data the record pointer is null, which DumpRecord accepts.
        DumpRecord(out, inner, type, data ? Record(i) : nullptr, size);
    }
    return 1;
}

// Passes the prefix on unwritten, since DumpRecord prints it. The result is 1 even when the
// fallback line was used.
int Datum::Dump(FILE* out, const char* prefix) const {
    DumpRecord(out, prefix, type, data, length);
    return 1;
}
