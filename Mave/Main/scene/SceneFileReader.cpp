// Reading scene files: the stream is the root table, written node by node (int32 slot count, then per slot
// an int32 code and the node: nothing for 0, a table for 1, a list for 2, a datum of that code otherwise).
// Lists are int32 type, size and count, the prototype and the records; datums are an int32 length and the
// bytes. Files of the other byte order go through the same readers with every int32 and record field
// turned round, and write no log lines.

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <thread>

#include "Mave/Base/FileFunctions.h"
#include "Mave/Main/log/Loggia.h"
#include "Mave/Main/scene/Datum.h"
#include "Mave/Main/scene/ListHdr.h"
#include "Mave/Main/scene/QVSReader.h"
#include "Mave/Main/scene/Scene.h"

using scene::QVSReader;

namespace {

// Writes "[Position n]: message" to the global log; throws std::logic_error when there is none.
void LogReadError(QVSReader& in, const RString& message) {
    RString line("[Position ");
    try {
        RString at;
        at.SPrintf("%lld", static_cast<long long>(in.Tell()));
        line += at;
    } catch (const std::exception&) {
        line += "unknown";
    }
    line += "]: ";
    line += message;
    GlobalLoggia().ReportLogged(line, Loggia::kInformation);
}

// Logs a read error of a file in this byte order; files of the other order fail silently.
void LogNative(QVSReader& in, bool swapped, const RString& message) {
    if (!swapped) LogReadError(in, message);
}

// One more table on the reader's stack for as long as it lives.
class NestingGuard {
  public:
    explicit NestingGuard(int& nesting) : nesting(nesting) { ++nesting; }
    ~NestingGuard() { --nesting; }

  private:
    int& nesting;
};

// A malloc block freed when it goes, also when an exception passes.
struct Block {
    ~Block() { std::free(bytes); }
    unsigned char* bytes = nullptr;
};

NodeHdr* MakeNode(int code) {
    switch (code) {
        case 0:
            return nullptr;
        case 1:
            return new NodeTab;
        case 2:
            return new ListHdr;
        default:
            return new Datum(code);
    }
}

int ReadTable(NodeTab& table, QVSReader& in, bool swapped) {
    int32_t n;
    if (!in.ReadInt(&n, swapped)) {
        LogNative(in, swapped, "NodeTab: failed to read item count");
        return 0;
    }
    RString message;
    if (n < 0) {
        message.SPrintf("NodeTab: bad item count %d", n);
        LogNative(in, swapped, message);
        return 0;
    }
    if (in.nesting >= scene::kMaxTableNesting) {
        message.SPrintf("NodeTab: tables nested deeper than %d", scene::kMaxTableNesting);
        LogNative(in, swapped, message);
        return 0;
    }
    NestingGuard guard(in.nesting);
    table.DeleteChildren();
    // Slots are made as their codes arrive, so a count the file lies about costs nothing.
    for (int i = 0; i < n; ++i) {
        int32_t code;
        if (!in.ReadInt(&code, swapped)) {
            message.SPrintf("NodeTab[i=%d/%d]: failed to read node type", i, n);
            LogNative(in, swapped, message);
            return 0;
        }
        std::unique_ptr<NodeHdr> node(MakeNode(code));
        if (!table.Grow(i)) throw std::bad_alloc();
        NodeHdr* child = node.release();
        table.children[i] = child;
        if (child && !(swapped ? child->LoadSwapped(in) : child->Load(in))) {
            message.SPrintf("NodeTab[i=%d/%d]: failed to populate node (type %s)", i, n,
                            DTTypeToString(code));
            LogNative(in, swapped, message);
            return 0;
        }
    }
    return 1;
}

// Records of the same form as the file's, straight into the list's storage.
int ReadRecords(ListHdr& list, QVSReader& in, bool swapped, int count) {
    const int64_t total = int64_t{count} * list.size;
    const int64_t arrived = in.ReadGrowing(list.data, total, false);
    list.count = list.capacity = static_cast<int>(arrived / (list.size > 0 ? list.size : 1));
    if (arrived < total) {
        // Only whole chunks count as read.
        const int64_t counted = arrived / scene::kReadChunkBytes * scene::kReadChunkBytes;
        RString message;
        message.SPrintf("ListHdr[size=%d, type=%s]: expected %lld bytes; read %lld", count,
                        DTTypeToString(list.type), static_cast<long long>(total),
                        static_cast<long long>(counted));
        LogNative(in, swapped, message);
        return 0;
    }
    if (swapped)
        for (int r = 0; r < count; ++r) MasterSwap(list.type, list.Record(r), list.size);
    return 1;
}

// Records of an older form, one at a time through a scratch block, upgraded into the list's storage.
int ReadOlderRecords(ListHdr& list, QVSReader& in, bool swapped, int count, int fileSize) {
    Block scratch;
    for (int r = 0; r < count; ++r) {
        if (in.ReadGrowing(scratch.bytes, fileSize, true) < fileSize) return 0;
        if (!list.Reserve(int64_t{r} + 1)) throw std::bad_alloc();
        PadRecord(list.type, scratch.bytes, fileSize, list.Record(r));
        if (swapped) MasterSwap(list.type, list.Record(r), list.size);
        list.count = r + 1;
    }
    return 1;
}

int ReadList(ListHdr& list, QVSReader& in, bool swapped) {
    int32_t type, size, count;
    if (!in.ReadInt(&type, swapped) || !in.ReadInt(&size, swapped) || !in.ReadInt(&count, swapped)) return 0;
    list.type = type;
    if (count < 0) {
        RString message;
        message.SPrintf("ListHdr[size=%d, type=%s]: bad record count %d", count, DTTypeToString(type), count);
        LogNative(in, swapped, message);
        return 0;
    }
    if (size < 0 || size > scene::kMaxDatumBytes || (size == 0 && count > 0) ||
        !IsWrittenRecordLength(type, size)) {
        RString message;
        message.SPrintf("ListHdr[size=%d, type=%s]: bad record size %d", count, DTTypeToString(type), size);
        LogNative(in, swapped, message);
        return 0;
    }
    if (in.ReadGrowing(list.prototype, size, true) < size) return 0;
    if (size == 16 && type == DT_VEC) list.type = type = DT_PNT;
    int recordSize = size;
    list.prototype = static_cast<unsigned char*>(MasterPad(type, list.prototype, recordSize));
    if (swapped) MasterSwap(type, list.prototype, recordSize);
    list.size = recordSize;
    if (recordSize == size) return ReadRecords(list, in, swapped, count);
    return ReadOlderRecords(list, in, swapped, count, size);
}

int ReadDatum(Datum& datum, QVSReader& in, bool swapped) {
    int32_t length;
    if (!in.ReadInt(&length, swapped)) {
        LogNative(in, swapped, "Datum: failed to read length");
        return 0;
    }
    if (length < 0 || length > scene::kMaxDatumBytes) {
        RString message;
        message.SPrintf("Datum: bad length %d", length);
        LogNative(in, swapped, message);
        return 0;
    }
    if (in.ReadGrowing(datum.data, length, true) < length) return 0;
    int padded = length;
    datum.data = static_cast<unsigned char*>(MasterPad(datum.type, datum.data, padded));
    datum.length = padded;
    if (swapped) MasterSwap(datum.type, datum.data, datum.length);
    return 1;
}

// Writes a line of Scene::Load itself; without a log, or without the memory for the line, there is
// nowhere to write it.
void ReportLoadFailure(const char* what, const char* text) noexcept {
    if (!loggia) return;
    try {
        RString line(what);
        line += text;
        loggia->ReportLogged(line, Loggia::kInformation);
    } catch (const std::exception&) {
    }
}

// The line of a path that is there but no regular file, as zlib's first read of it would give.
void ReportNotRegular(const char* path, const char* kind) noexcept {
    try {
        RString text("Error reading from QVS file: ");
        text += path;
        text += ": ";
        text += kind;
        ReportLoadFailure("Scene load failed: ", text.Text());
    } catch (const std::exception&) {
    }
}

// After a whole tree: reading on lets zlib check the data against the file's check word, so damaged
// data still fail (CRCError passes). A file cut inside its trailer keeps the tree it holds; only the
// check is missing, and the log says so. What follows a whole tree is not read.
void CheckTrailer(QVSReader& in) {
    try {
        unsigned char next;
        in.ReadBytes(&next, 1);
    } catch (const scene::QVSReaderError& e) {
        ReportLoadFailure("Scene checksum could not be checked: ", e.what());
    }
}

// The file at path under zlib when it is a regular file; null when it is not or cannot be opened, which a
// FIFO, folder or device never makes the reader wait for. zlib opens the path itself, so that its
// messages name the file.
gzFile OpenRegularGz(const char* path) {
    const int descriptor = OpenRegularDescriptor(path);
    if (descriptor < 0) return nullptr;
    close(descriptor);
    return gzopen(path, "rb");
}

// Records where the reading of a damaged tree stopped, and what the byte source said; without the memory
// for the text, only the position.
void NoteDamage(QVSReader& in, const char* text, SceneLoadFailure* failure) noexcept {
    failure->kind = SceneLoadFailure::Kind::Damaged;
    try {
        failure->position = in.Tell();
    } catch (const std::exception&) {
        failure->position = -1;
    }
    try {
        if (text) failure->readerText = text;
    } catch (const std::bad_alloc&) {
    }
}

}  // namespace

int NodeTab::Load(QVSReader& in) { return ReadTable(*this, in, false); }
int NodeTab::LoadSwapped(QVSReader& in) { return ReadTable(*this, in, true); }
int ListHdr::Load(QVSReader& in) { return ReadList(*this, in, false); }
int ListHdr::LoadSwapped(QVSReader& in) { return ReadList(*this, in, true); }
int Datum::Load(QVSReader& in) { return ReadDatum(*this, in, false); }
int Datum::LoadSwapped(QVSReader& in) { return ReadDatum(*this, in, true); }

int Scene::LoadStream(QVSReader& in) {
    loadFailure = SceneLoadFailure();
    try {
        int32_t first;
        if (!in.ReadExact(&first, 4)) {
            loadFailure.kind = SceneLoadFailure::Kind::NotScene;
            return 2;
        }
        in.ResetPosition();
        // Edit records point into the tree that the load replaces.
        pending.DeleteAll();
        FlushUndo();
        // The root's slot count is small: a large one is a file of the other byte order.
        if (!(first < 65536 ? root->Load(in) : root->LoadSwapped(in))) {
            NoteDamage(in, nullptr, &loadFailure);
            return 2;
        }
        CheckTrailer(in);
        return 0;
    } catch (const scene::CRCError& e) {
        loadFailure.kind = SceneLoadFailure::Kind::FailedCheck;
        ReportLoadFailure("Scene failed CRC check: ", e.what());
        return 1;
    } catch (const std::bad_alloc& e) {
        // The partly read tree goes first, so that there is memory to say why.
        root->DeleteChildren();
        loadFailure.kind = SceneLoadFailure::Kind::OutOfMemory;
        ReportLoadFailure("Scene load failed: ", e.what());
        return 2;
    } catch (const std::exception& e) {
        NoteDamage(in, e.what(), &loadFailure);
        ReportLoadFailure("Scene load failed: ", e.what());
        return 2;
    }
}

int Scene::Load(const char* path) {
    loadFailure = SceneLoadFailure();
    // gzopen would take a folder and fail its first read, and wait for a FIFO's writer.
    if (const char* kind = NonRegularFileKind(path)) {
        loadFailure.kind = SceneLoadFailure::Kind::NotRegular;
        loadFailure.fileKind = kind;
        ReportNotRegular(path, kind);
        return 2;
    }
    gzFile file = OpenRegularGz(path);
    if (!file) {
        std::this_thread::sleep_for(std::chrono::milliseconds(750));
        file = OpenRegularGz(path);
        if (!file) {
            loadFailure.kind = SceneLoadFailure::Kind::NotOpened;
            loadFailure.openError = errno;
            return 2;
        }
    }
    // zlib reads a file without a gzip header as it is; failing to read as a tree, it is no scene file.
    const bool compressed = gzdirect(file) == 0;
    scene::GZippedQVSReader in(file);
    const int result = LoadStream(in);
    if (!compressed && loadFailure.kind == SceneLoadFailure::Kind::Damaged) {
        loadFailure = SceneLoadFailure();
        loadFailure.kind = SceneLoadFailure::Kind::NotScene;
    }
    return result;
}
