#include "Mave/Main/scene/CreatorID.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "Mave/Base/FileFunctions.h"
#include "Mave/Base/Folders.h"
#include "Mave/Base/RRand48.h"
#include "Mave/Base/RString.h"
#include "Mave/Main/log/Loggia.h"
#include "Mave/Main/scene/RUID.h"

uint64_t myCreatorID = 0;

namespace {

constexpr uint32_t kZeroSeed = 0x2545F491;   // stands in for low bits that are all zero
constexpr uint32_t kSeedRange = 2147483562;  // seeds of RRand48 lie from 1 to this
constexpr int kWarmUp = 8;

// Empty while the application folder is not set up: the identifier then lives in this process only.
void TokenPath(RString& path) {
    if (home_app_dir) path.MakePath(nullptr, home_app_dir, "machtoken.dat", nullptr);
}

// A new identifier, unwritten.
uint64_t NewIdentifier() { return static_cast<uint64_t>(NewRUID()); }

// The identifier of a valid token at path. Only a regular file is read, so that a FIFO is never waited on.
bool ReadToken(const RString& path, uint64_t& identifier) {
    FILE* token = OpenRegularFile(path.Text());
    if (!token) return false;
    uint32_t stored1 = 0, stored2 = 0;
    const bool whole = fread(&identifier, 8, 1, token) == 1 && fread(&stored1, 4, 1, token) == 1 &&
                       fread(&stored2, 4, 1, token) == 1;
    fclose(token);
    uint32_t word1 = 0, word2 = 0;
    if (whole) CreatorCheckWords(identifier, word1, word2);
    return whole && word1 == stored1 && word2 == stored2 && identifier != 0;
}

// Writes the token of identifier at path; false when it cannot be written. A FIFO without a reader
// fails the non-blocking open, and nothing but a regular file is written.
bool WriteToken(const RString& path, uint64_t identifier) {
    const int descriptor = open(path.Text(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
    if (descriptor < 0) return false;
    struct stat status;
    bool written = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
    if (written) {
        uint32_t word1 = 0, word2 = 0;
        CreatorCheckWords(identifier, word1, word2);
        unsigned char bytes[16];
        memcpy(bytes, &identifier, 8);
        memcpy(bytes + 8, &word1, 4);
        memcpy(bytes + 12, &word2, 4);
        written = write(descriptor, bytes, sizeof bytes) == static_cast<ssize_t>(sizeof bytes);
    }
    close(descriptor);
    return written;
}

}  // namespace

void CreatorCheckWords(uint64_t identifier, uint32_t& word1, uint32_t& word2) {
    uint32_t low = static_cast<uint32_t>(identifier);
    if (low == 0) low = kZeroSeed;
    // Two seeds from the same bits, the second through a multiplicative hash, so that low values
    // a range apart still seed differently.
    RRand48 generator(static_cast<int32_t>(1 + low % kSeedRange),
                      static_cast<int32_t>(1 + (low * 2654435761u) % kSeedRange));
    for (int i = 0; i < kWarmUp; ++i) generator.Next();
    word1 = static_cast<uint32_t>(generator.Bip());
    word2 = static_cast<uint32_t>(generator.Bip());
}

uint64_t CreatorID() {
    if (myCreatorID != 0) return myCreatorID;
    RString path;
    TokenPath(path);
    if (path.Length() == 0) return myCreatorID = NewIdentifier();

    struct stat status;
    const bool exists = stat(path.Text(), &status) == 0;
    uint64_t identifier = 0;
    if (exists && ReadToken(path, identifier)) return myCreatorID = identifier;
    identifier = NewIdentifier();
    const bool written = WriteToken(path, identifier);
    if (exists && loggia) {
        RString note;
        note.SPrintf(written ? "Machine token \"%s\" is damaged: replaced by a new machine identifier, "
                               "which invalidates the secure preferences' signature."
                             : "Machine token \"%s\" is damaged and cannot be replaced: a new machine "
                               "identifier holds for this session only.",
                     path.Text());
        loggia->ReportError(note.Text());
    }
    return myCreatorID = identifier;
}
