/*
 * Checks how a name is split in front of its trailing run of digits, and how digits are taken from
 * the name part of a whole path. Both tests walk a table of cases and put the input in the failure
 * trace.
 */
#include <gtest/gtest.h>

#include <string>

#include "Mave/Base/FrameNumber.h"

namespace {

std::string Str(const RString& s) { return std::string(s.Text(), s.Length()); }

TEST(FrameNumber, TrailingDigits) {
    const struct {
        const char* text;
        int start;
        const char *before, *digits;
    } kCases[] = {
        {"abc123", 3, "abc", "123"},
        {"abc", 3, "abc", ""},
        {"123", 0, "", "123"},
        {"", 0, "", ""},
        {"take_07", 5, "take_", "07"},
        {"x\xB9"
         "1",
         2, "x\xB9", "1"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(string::FindStartOfFrameNumberDigits(c.text), c.start);
        const auto parts = string::SplitFrameFilename(c.text);
        EXPECT_EQ(Str(parts.first), c.before);
        EXPECT_EQ(Str(parts.second), c.digits);
    }
}

TEST(FrameNumber, DigitsOfTheNamePart) {
    // Digits in a folder do not count, as in /a/b12/img, but digits after the last dot do when
    // they are the whole ending: shot.0012 gives 0012.
    const struct {
        const char *path, *digits;
    } kCases[] = {
        {"/a/b/img0100.png", "0100"}, {"/a/b/img.png", ""}, {"shot_0012.exr", "0012"},
        {"shot.0012", "0012"},        {"/a/b12/img", ""},   {"", ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Str(string::ExtractDigitsFromFilename(c.path)), c.digits);
    }
}

}  // namespace
