#include "Mave/Main/image/AddDiskCache.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "Mave/Base/FileFunctions.h"
#include "Mave/Base/Hasher64.h"
#include "Mave/Main/image/BAFFReader.h"
#include "Mave/Main/image/LimitDiskCache.h"
#include "Mave/Main/image/ReaderSettings.h"
#include "Mave/Main/prefs/PrefsPreset.h"

namespace {

constexpr int kDiskCacheFolder = 9;  // folder preference
constexpr int kPrefMinCacheShot = 192, kPrefMaxCacheShot = 193, kPrefMaxDiskCache = 194;

// The format of the footage's first frame as the cache would store it; false without one.
bool FirstFrameFormat(Reader* reader, BAFFmt* format) {
    ReaderControl request;
    request.alpha = 1;
    request.sampleType = crush_disk_cache ? kSample8 : -1;
    ImgBuffer* first = reader->GetImage(0, request);
    if (!first) return false;
    const int described = first->BAFFInfo(format, nullptr, nullptr);
    delete first;
    return described != 0;
}

// The cache file of the footage at shotPath in folder: the footage's file name without its extension,
// for people to recognise, then the XXH64 of its absolute path, so that footage of the same name in
// another folder never shares the file.
RString CachePath(const RString& folder, const RString& shotPath) {
    const std::filesystem::path shot(shotPath.Text());
    std::error_code failed;
    const std::filesystem::path absolute = std::filesystem::absolute(shot, failed);
    const std::string full = (failed ? shot : absolute).lexically_normal().string();
    Util::Hasher64 hasher(0);
    hasher.add(full.data(), full.size());
    char hash[17];
    snprintf(hash, sizeof hash, "%016llx", hasher.digest());
    const std::string name = shot.stem().string() + "_" + hash + ".baff";
    return RString((std::string(folder.Text()) + "/" + name).c_str());
}

// The existing cache file when it opens and belongs to the footage. A file that opens but belongs
// to other footage is deleted; cleared tells whether that deletion succeeded.
BAFFReader* Reuse(const RString& cachePath, const RString& shotPath, Reader* reader, const BAFFmt& format,
                  bool* cleared) {
    *cleared = false;
    BAFFReader* cache = new BAFFReader;
    cache->SetMark(cachePath);
    if (!cache->OpenFile(cachePath)) {
        delete cache;
        return nullptr;
    }
    if (cache->BAFFVerify(shotPath, reader, format, reader->Len())) return cache;
    delete cache;
    *cleared = std::remove(cachePath.Text()) == 0;
    return nullptr;
}

}  // namespace

double DiskCacheGb(const BAFFmt& format, int frameCount) {
    return static_cast<double>(BaffSlotBytes(format) * frameCount + BaffFirstSlot(frameCount)) / 1073741824.0;
}

Reader* AddDiskCache(Reader* reader, const RString& fileName) {
    RString folder;
    if (prefs) prefs->GetRS(folder, kPrefFolders, kDiskCacheFolder);
    if (!reader || fileName.Length() == 0 || folder.Length() == 0 || reader->Len() == 0) return reader;
    BAFFmt format{};
    if (!FirstFrameFormat(reader, &format)) return reader;

    const double size = DiskCacheGb(format, reader->Len());
    const int limit = SecureGetI(prefs, kPrefMaxDiskCache);
    if (size < SecureGetI(prefs, kPrefMinCacheShot) || size > SecureGetI(prefs, kPrefMaxCacheShot) ||
        size >= limit)
        return reader;
    const RString cachePath = CachePath(folder, fileName);
    if (!LimitDiskCache(folder, limit - size, cachePath)) return reader;

    if (FileExists(cachePath.Text())) {
        bool cleared = false;
        if (BAFFReader* cache = Reuse(cachePath, fileName, reader, format, &cleared)) return cache;
        if (!cleared) return reader;
    }
    BAFFReader* cache = new BAFFReader;
    if (cache->BAFFCreate(fileName, cachePath, reader, format, reader->Len())) return cache;
    cache->DetachSource();
    delete cache;
    return reader;
}
