/*
 * Checks file searches by pattern: which names match, what the find data holds, and which searches
 * are refused. The pattern tests go through one helper that runs a search to its end and collects
 * the names in a set, so the order in which the folder lists them does not matter.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "Rin/File.h"
#include "Rin/FindFile.h"
#include "tests/Rin/ScratchFolder.h"

namespace {

// The first call already delivers a match, so the loop stores before it asks for the next. A
// search that cannot start gives an empty set, the same as one without matches.
std::set<std::string> Find(const std::string& pattern) {
    std::set<std::string> names;
    _WIN32_FIND_DATA data;
    HANDLE search = FindFirstFile(pattern.c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        names.insert(data.cFileName);
    } while (FindNextFile(search, &data));
    EXPECT_EQ(data.cFileName[0], 0);  // cleared at the end
    EXPECT_EQ(FindClose(search), 1);
    return names;
}

TEST(FindFile, WildcardPatterns) {
    const std::string folder = ScratchFolder();
    for (const char* name : {"a.baff", "B.BAFF", "a.baff2", "shot_1.png", "Shot.exr", "shot", "shot.0001.exr",
                             "abc.txt", "abc", "ABC.dat", "a*bXc", "aYbZc", "a*b*c"})
        std::ofstream(folder + "/" + name) << "x";
    using Names = std::set<std::string>;
    const struct {
        const char* pattern;
        Names expected;
    } kCases[] = {
        {"*.baff", {"a.baff", "B.BAFF"}},
        {"shot*", {"shot_1.png", "Shot.exr", "shot", "shot.0001.exr"}},
        {"a*b*c", {"a*bXc", "a*b*c"}},
        {"abc", {"abc.txt", "abc", "ABC.dat"}},
        {"shot.*", {"Shot.exr", "shot"}},
        {"*.EXR", {"Shot.exr", "shot.0001.exr"}},
        {"nothing*", {}},
    };
    // Case is ignored, and a pattern without a dot, such as "abc", also finds that name with an
    // extension. "shot.*" finds "shot" but not "shot.0001.exr". In "a*b*c" the first star stands
    // for itself, so "aYbZc" is left out, while the last one is a wildcard.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(Find(folder + "/" + c.pattern), c.expected);
    }
    Names all = Find(folder + "/*");
    // 13 files were made, and the two folder entries bring the count to 15.
    EXPECT_EQ(all.size(), 15u);  // the files, '.' and '..'
    EXPECT_EQ(Find(folder + "/*.*"), all);
}

TEST(FindFile, FindDataAndRefusals) {
    const std::string folder = ScratchFolder();
    std::ofstream(folder + "/five.bin") << "12345";
    CreateDirectory((folder + "/dir").c_str(), nullptr);
    _WIN32_FIND_DATA data;
    HANDLE search = FindFirstFile((folder + "/five.bin").c_str(), &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_EQ(data.dwFileAttributes, 0u);
    EXPECT_EQ(data.nFileSizeLow, 5u);
    EXPECT_EQ(data.nFileSizeHigh, 0u);
    EXPECT_NE(data.ftLastWriteTime.dwHighDateTime, 0u);
    // The pattern names one file, so there is no second match; the search must still be closed.
    EXPECT_EQ(FindNextFile(search, &data), 0);
    EXPECT_EQ(FindClose(search), 1);

    search = FindFirstFile((folder + "/dir").c_str(), &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(FindClose(search), 1);

    // A pattern without any slash is refused, although a file of that name was just found through
    // its full path.
    EXPECT_EQ(FindFirstFile("five.bin", &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(FindFirstFile((folder + "/missing/*").c_str(), &data), INVALID_HANDLE_VALUE);
    // The pattern is 1025 characters long.
    EXPECT_EQ(FindFirstFile((std::string(1023, 'a') + "/*").c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(FindNextFile(INVALID_HANDLE_VALUE, &data), 0);
    EXPECT_EQ(FindClose(nullptr), 0);
    EXPECT_EQ(FindClose(INVALID_HANDLE_VALUE), 0);
    // "/x" searches the root folder.
    EXPECT_EQ(Find("/proc"), std::set<std::string>{"proc"});
}

}  // namespace
