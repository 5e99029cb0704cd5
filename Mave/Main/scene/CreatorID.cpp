#include "Mave/Main/scene/CreatorID.h"

#include <cstdio>

#include "Mave/Base/Folders.h"
#include "Mave/Base/RRand48.h"
#include "Mave/Base/RString.h"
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

    if (FILE* token = path.Length() > 0 ? fopen(path.Text(), "rb") : nullptr) {
        uint64_t identifier = 0;
        uint32_t stored1 = 0, stored2 = 0;
        const bool whole = fread(&identifier, 8, 1, token) == 1 && fread(&stored1, 4, 1, token) == 1 &&
                           fread(&stored2, 4, 1, token) == 1;
        fclose(token);
        uint32_t word1 = 0, word2 = 0;
        if (whole) CreatorCheckWords(identifier, word1, word2);
        if (whole && word1 == stored1 && word2 == stored2 && identifier != 0) {
            myCreatorID = identifier;
            return myCreatorID;
        }
    }

    const uint64_t identifier = static_cast<uint64_t>(NewRUID());
    uint32_t word1 = 0, word2 = 0;
    CreatorCheckWords(identifier, word1, word2);
    if (FILE* token = path.Length() > 0 ? fopen(path.Text(), "wb") : nullptr) {
        fwrite(&identifier, 8, 1, token);
        fwrite(&word1, 4, 1, token);
        fwrite(&word2, 4, 1, token);
        fclose(token);
    }
    myCreatorID = identifier;
    return myCreatorID;
}
