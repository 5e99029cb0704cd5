/*
 * Supplies the behaviour footage readers share: checking that the marked file is unchanged,
 * loading per-frame metadata from a side file, and ending a reader's use. SetMark records the name
 * and time that VerifyMark later compares. CheckForMetadataFile must run before AddAnyMetadata has
 * rows to import.
 */
#include "Mave/Main/image/Reader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Mave/Base/FileFunctions.h"
#include "Mave/Main/image/ImgBuffer.h"
#include "Mave/Main/image/MetaDict.h"
#include "Mave/Main/image/ReaderCache.h"

namespace {

constexpr int kLineBytes = 20000;

uint64_t TimeOf(const _FILETIME& time) { return (uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime; }

// The next line into line (cut at kLineBytes - 1 bytes); its length, or -1 at the end of the file.
int ReadLine(FILE* file, char* line) {
    int length = 0, c;
    // Tells an empty line, which returns 0, from the end of the file, which returns -1.
    bool any = false;
    while ((c = getc(file)) != EOF) {
        any = true;
        if (c == '\n') break;
        if (c == '\r') {
            const int next = getc(file);
            // After a lone carriage return, the byte read ahead belongs to the next line and is
            // put back.
            if (next != '\n' && next != EOF) ungetc(next, file);
            break;
        }
        // Bytes past the limit are read but dropped, so the next call starts on a new line and not
        // in the rest of this one.
        if (length < kLineBytes - 1) line[length++] = static_cast<char>(c);
    }
    line[length] = 0;
    return any ? length : -1;
}

// The fields of a line split at tabs; every tab ends a field, the text after the last tab is a
// field only when it is not empty.
std::vector<std::string> SplitAtTabs(const char* line, int length) {
    std::vector<std::string> fields;
    int start = 0;
    for (int i = 0; i < length; ++i)
        if (line[i] == '\t') {
            fields.emplace_back(line + start, i - start);
            start = i + 1;
        }
    // For "a", tab, tab, "b", tab the fields are "a", an empty one and "b".
    if (start < length) fields.emplace_back(line + start, length - start);
    return fields;
}

}  // namespace

Reader::~Reader() {
    for (int i = 0; i < metadataRows.count; ++i) delete metadataRows[i];
}

int Reader::VerifyMark() {
    if (markName.Length() == 0) return 0;
    RString name;
    markName.SplitPath(nullptr, nullptr, &name, nullptr);
    // 11 is the length of the prefix; such a name passes without the file being touched.
    if (strncmp(name.Text(), "empty_shot_", 11) == 0) return 1;
    _FILETIME time;
    if (!GetFileTime(markName.Text(), time)) return 0;
    return TimeOf(time) == markTime ? 1 : 0;
}

void Reader::CheckForMetadataFile(const char* path) {
    RString folder, name, sidePath;
    RString(path).SplitPath(nullptr, &folder, &name, nullptr);
    name += "_meta";
    sidePath.MakePath(nullptr, folder.Text(), name.Text(), ".txt");
    FILE* file = fopen(sidePath.Text(), "rb");
    if (!file) return;
    char* line = static_cast<char*>(malloc(kLineBytes));
    // A failed allocation looks like an empty file, so no rows are added and the file is still
    // closed.
    int length = line ? ReadLine(file, line) : -1;
    if (length >= 0) {
        const std::vector<std::string> columns = SplitAtTabs(line, length);
        // Lives across the row loop, which is how an empty or absent field inherits the value
        // above. With "5", tab, "x" followed by tab, "y", the second row holds 5 and y.
        std::vector<std::string> values(columns.size());
        while ((length = ReadLine(file, line)) >= 0) {
            const std::vector<std::string> fields = SplitAtTabs(line, length);
            for (size_t k = 0; k < fields.size() && k < columns.size(); ++k)
                if (!fields[k].empty()) values[k] = fields[k];
            // A blank line also makes a row, repeating the previous values, so row numbers stay in
            // step with frames.
            MetaDict* row = new MetaDict;
            for (size_t k = 0; k < columns.size(); ++k)
                if (!columns[k].empty()) row->Add(columns[k].c_str(), values[k].c_str());
            metadataRows.Append(row);
        }
    }
    free(line);
    fclose(file);
}

void Reader::AddAnyMetadata(ImgBuffer* image, int frame) {
    const int rows = metadataRows.count;
    // With 3 rows, frame 7 uses row 2. With none, the index stays at frame and the range test
    // below rejects it.
    const int index = rows > 0 && frame >= rows ? rows - 1 : frame;
    if (!image || index < 0 || index >= rows || !metadataRows[index]) return;
    image->MetaImport(metadataRows[index]);
}

void Reader::SetWriteIndexOK(int) {}
int Reader::MultiThread() { return 0; }
int Reader::Repair(HWND, RString&) { return 0; }
int Reader::GetFrameFlag(int) { return 0; }
RString Reader::ImageName(int) { return RString(); }
int Reader::SuggStart() { return 0; }

// The reader may be deleted during this call, so the caller must not use its pointer afterwards.
void Reader::Release() {
    if (cacheLink)
        cacheLink->Release(this);
    else
        delete this;
}

void Reader::SetMark(const RString& name) {
    markName = name;
    // Cleared first, so a failed time query does not leave the time of an earlier mark.
    markTime = 0;
    _FILETIME time;
    if (name.Length() > 0 && GetFileTime(name.Text(), time)) markTime = TimeOf(time);
}
