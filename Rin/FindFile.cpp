/*
 * Lists the entries of a folder that match a wildcard pattern. FindFirstFile splits the pattern at
 * its last slash, opens the folder and wraps stream, folder and name pattern in a search object;
 * it then takes its first result from FindNextFile, which advances the same stream on each call.
 * Results come in the order readdir gives them, unsorted.
 */
#include "Rin/FindFile.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "Rin/FileTime.h"

namespace {

constexpr size_t kFolderBuffer = 1024;
constexpr size_t kMaxJoinedPath = 8187;

class MacFindFile : public MacKernelObject {
  public:
    MacFindFile(DIR* stream, const char* folder, const char* pattern)
        : stream(stream), folder(strdup(folder)), pattern(strdup(pattern)) {}
    // FindClose and a failed first search only release the handle, so the destructor has to close
    // the stream.
    ~MacFindFile() override { MacFindFile::Close(); }
    int GetType() const override { return kFindFile; }
    BOOL Close() override {
        if (stream) closedir(stream);
        free(folder);
        free(pattern);
        // CloseHandle runs Close and then the destructor runs it again; the nulls keep the second
        // pass from closing or freeing twice.
        stream = nullptr;
        folder = pattern = nullptr;
        return 1;
    }

    DIR* stream;
    char* folder;
    char* pattern;
};

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameText(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

// A text against one pattern part: only the part's last '*' is a wildcard.
bool MatchPart(const char* text, size_t textLength, const char* part, size_t partLength) {
    size_t star = partLength;
    for (size_t i = 0; i < partLength; ++i)
        if (part[i] == '*') star = i;
    if (star == partLength) return textLength == partLength && SameText(text, part, partLength);
    // The text must be at least as long as the part without its star, or head and tail would
    // overlap: "a*a" must not match "a". The check also keeps both comparisons inside the text.
    if (textLength + 1 < partLength) return false;
    const size_t tail = partLength - star - 1;
    // For "shot*01" the head is "shot" and the tail "01", so "shot_a01" matches whatever lies
    // between.
    return SameText(text, part, star) && SameText(text + textLength - tail, part + star + 1, tail);
}

bool MatchName(const char* name, const char* pattern) {
    if (strcmp(pattern, "*") == 0 || strcmp(pattern, "*.*") == 0) return true;
    const size_t nameLength = strlen(name);
    const size_t patternLength = strlen(pattern);
    // Both names split at their last dot: "a.b.txt" has base "a.b" and extension "txt".
    const char* nameDot = strrchr(name, '.');
    const char* patternDot = strrchr(pattern, '.');
    const size_t nameBase = nameDot ? static_cast<size_t>(nameDot - name) : nameLength;
    const size_t patternBase = patternDot ? static_cast<size_t>(patternDot - pattern) : patternLength;
    if (!patternDot || strcmp(patternDot + 1, "*") == 0)
        return MatchPart(name, nameBase, pattern, patternBase);
    // The pattern asks for a particular extension here, so a name without a dot cannot match.
    if (!nameDot) return false;
    return MatchPart(nameDot + 1, nameLength - nameBase - 1, patternDot + 1,
                     patternLength - patternBase - 1) &&
           MatchPart(name, nameBase, pattern, patternBase);
}

void SplitSize(off_t size, DWORD* high, DWORD* low) {
    const uint64_t bytes = static_cast<uint64_t>(size);
    *high = static_cast<DWORD>(bytes >> 32);
    *low = static_cast<DWORD>(bytes & 0xFFFFFFFFu);
}

}  // namespace

BOOL FindNextFile(HANDLE search, _WIN32_FIND_DATA* data) {
    MacKernelObject* object = HandleObject(search);
    if (!object || object->GetType() != MacKernelObject::kFindFile) return 0;
    MacFindFile* find = static_cast<MacFindFile*>(object);
    // Clearing first gives the all-zero result at the end of the search, the zero attributes of
    // plain files and the terminator of cFileName.
    memset(data, 0, sizeof(*data));
    if (!find->stream) return 0;
    const size_t folderLength = strlen(find->folder);
    const bool hasSlash = folderLength > 0 && find->folder[folderLength - 1] == '/';
    while (const dirent* entry = readdir(find->stream)) {
        const size_t nameLength = strlen(entry->d_name);
        if (!MatchName(entry->d_name, find->pattern) || folderLength + nameLength > kMaxJoinedPath) continue;
        // Folder and name together hold at most kMaxJoinedPath characters; the two extra bytes are
        // for the slash and the terminator.
        char path[kMaxJoinedPath + 2];
        memcpy(path, find->folder, folderLength);
        size_t at = folderLength;
        if (!hasSlash) path[at++] = '/';
        memcpy(path + at, entry->d_name, nameLength + 1);
        struct stat status;
        // stat follows symbolic links, so a link to a folder counts as a folder, and a link
        // without a target is skipped. Nothing has been written to data at this point, so a
        // skipped entry leaves no traces.
        if (stat(path, &status) != 0) continue;
        if (S_ISDIR(status.st_mode)) data->dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
        data->ftCreationTime = FileTimeFromUnix(status.st_ctim.tv_sec, status.st_ctim.tv_nsec);
        data->ftLastAccessTime = FileTimeFromUnix(status.st_atim.tv_sec, status.st_atim.tv_nsec);
        data->ftLastWriteTime = FileTimeFromUnix(status.st_mtim.tv_sec, status.st_mtim.tv_nsec);
        SplitSize(status.st_size, &data->nFileSizeHigh, &data->nFileSizeLow);
        // At most 259 characters are copied, which leaves the last byte zero; longer names are
        // cut.
        const size_t copied = nameLength < sizeof(data->cFileName) ? nameLength : sizeof(data->cFileName) - 1;
        memcpy(data->cFileName, entry->d_name, copied);
        return 1;
    }
    return 0;
}

HANDLE FindFirstFile(const char* pattern, _WIN32_FIND_DATA* data) {
    const char* slash = pattern ? strrchr(pattern, '/') : nullptr;
    if (!slash) return INVALID_HANDLE_VALUE;
    const size_t folderLength = slash == pattern ? 1 : static_cast<size_t>(slash - pattern);
    if (folderLength >= kFolderBuffer - 1) return INVALID_HANDLE_VALUE;
    char folder[kFolderBuffer];
    memcpy(folder, pattern, folderLength);
    folder[folderLength] = 0;
    DIR* stream = opendir(folder);
    if (!stream) return INVALID_HANDLE_VALUE;
    HANDLE search = WrapKernelObject(new MacFindFile(stream, folder, slash + 1));
    if (!FindNextFile(search, data)) {
        ReleaseHandle(search);
        return INVALID_HANDLE_VALUE;
    }
    return search;
}

BOOL FindClose(HANDLE search) {
    if (!HandleObject(search)) return 0;
    ReleaseHandle(search);
    return 1;
}
