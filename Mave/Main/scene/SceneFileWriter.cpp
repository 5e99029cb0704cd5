// Writing scene nodes in the file grammar the reader takes, in this machine's byte order.

#include "Mave/Main/scene/Datum.h"
#include "Mave/Main/scene/ListHdr.h"
#include "Mave/Main/scene/NodeTab.h"
#include "Mave/Main/scene/QVSReader.h"

namespace {

bool WriteInt(gzFile out, int32_t value) { return gzwrite(out, &value, 4) == 4; }

// Writes n bytes in chunks of at most 16 MiB; false when any chunk is not written whole.
bool WriteBlock(gzFile out, const unsigned char* bytes, int64_t n) {
    while (n > 0) {
        const int64_t piece = n < scene::kReadChunkBytes ? n : scene::kReadChunkBytes;
        if (gzwrite(out, bytes, static_cast<unsigned>(piece)) != piece) return false;
        bytes += piece;
        n -= piece;
    }
    return true;
}

}  // namespace

int NodeTab::Save(gzFile out) const {
    if (!WriteInt(out, count)) return 0;
    for (int i = 0; i < count; ++i) {
        const NodeHdr* child = children[i];
        if (!WriteInt(out, child ? child->Type() : 0)) return 0;
        if (child && !child->Save(out)) return 0;
    }
    return 1;
}

int ListHdr::Save(gzFile out) const {
    if (!WriteInt(out, type) || !WriteInt(out, size) || !WriteInt(out, count)) return 0;
    if (!WriteBlock(out, prototype, size)) return 0;
    return WriteBlock(out, data, int64_t{count} * size) ? 1 : 0;
}

int Datum::Save(gzFile out) const {
    if (!WriteInt(out, length)) return 0;
    return WriteBlock(out, data, length) ? 1 : 0;
}
