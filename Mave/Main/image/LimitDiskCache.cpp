/*
 * Lists the cache files with their times and sizes in one pass, then deletes from that list,
 * oldest first, until the running total is within the limit. The kept file is left out of the
 * list, so its size does not count either.
 */
#include "Mave/Main/image/LimitDiskCache.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "Mave/Base/FileFunctions.h"
#include "Mave/Base/RString.h"

namespace {

struct CacheFile {
    std::string path;
    uint64_t time;
    double sizeGb;
};

std::vector<CacheFile> CacheFiles(const RString& folder, const RString& keepPath) {
    std::vector<CacheFile> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Text(), error)) {
        const std::string path = (std::string(folder.Text()) + "/") + entry.path().filename().string();
        if (entry.path().extension() != ".baff" || keepPath.Cmp(path.c_str()) == 0) continue;
        _FILETIME time{};
        // A file whose time cannot be read gets 0 and so is among the first to go.
        const uint64_t ticks = GetFileTime(path.c_str(), time)
                                   ? static_cast<uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime
                                   : 0;
        const long bytes = GetFileLength(path.c_str());
        files.push_back({path, ticks, (bytes > 0 ? bytes : 0) / 1073741824.0});
    }
    return files;
}

}  // namespace

int LimitDiskCache(const RString& folder, double limitGb, const RString& keepPath) {
    std::vector<CacheFile> files = CacheFiles(folder, keepPath);
    double total = 0;
    for (const CacheFile& file : files) total += file.sizeGb;
    while (total > limitGb && !files.empty()) {
        auto oldest = files.begin();
        for (auto it = files.begin(); it != files.end(); ++it)
            if (it->time < oldest->time) oldest = it;
        if (std::remove(oldest->path.c_str()) == 0) total -= oldest->sizeGb;
        // The entry leaves the list even when the deletion failed, while its size stays in total;
        // this ends the loop when nothing can be removed.
        files.erase(oldest);
    }
    return limitGb >= total ? 1 : 0;
}
