/*
 * Checks path joining and caseless comparison against tables of literal results, including null
 * and empty arguments.
 */
#include <gtest/gtest.h>

#include <string>

#include "Rin/StringCalls.h"

namespace {

TEST(MakePath, JoinsFolderNameAndExtension) {
    const struct {
        const char *folder, *name, *extension, *expected;
    } kCases[] = {
        {"dir\\", "f", "txt", "dir/f.txt"},
        {"dir\\", "f", ".txt", "dir/f.txt"},
        {"d/", nullptr, nullptr, "d/"},
        {"d\\", "", nullptr, "d\\"},
        {"a", "b", nullptr, "a/b"},
        {nullptr, "b", ".x", "b.x"},
        {"", "", "x", ".x"},
        {nullptr, nullptr, nullptr, ""},
    };
    // The drive "C:" shows up in no result. A trailing backslash becomes a slash when a name
    // follows, but stays when nothing does.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.expected);
        // Filled beforehand, so that the empty result proves the buffer is written.
        char out[64] = "garbage";
        _makepath(out, "C:", c.folder, c.name, c.extension);
        EXPECT_EQ(std::string(out), c.expected);
    }
}

TEST(Stricmp, IgnoresAsciiCaseOnly) {
    EXPECT_EQ(_stricmp("Shot.EXR", "shot.exr"), 0);
    // The result is exactly -1, 0 or 1, not a difference of characters.
    EXPECT_EQ(_stricmp("abc", "abd"), -1);
    EXPECT_EQ(_stricmp("abd", "ABC"), 1);
    EXPECT_EQ(_stricmp("ab", "abc"), -1);
    EXPECT_EQ(_stricmp("", nullptr), 0);
    // Bytes above 0x7F compare as signed chars.
    EXPECT_EQ(_stricmp("\xE9", "a"), -1);
    // '_' lies between the upper- and lower-case letters: upper-casing decides.
    EXPECT_EQ(_stricmp("a", "_"), -1);
}

}  // namespace
