/*
 * Checks the conversion between single code points and UTF-8 bytes in both directions, and the
 * decoding of a whole text into a table.
 */
#include <gtest/gtest.h>

#include <string>

#include "Mave/Base/Unicorn.h"

namespace {

TEST(Unicorn, EncodesByRange) {
    // 0x7F is the last code point in one byte and 0x7FF the last in two. The surrogate 0xD800 is
    // encoded like its neighbours.
    const struct {
        int codepoint;
        const char* bytes;
    } kCases[] = {
        {0x41, "A"},
        {0x7F, "\x7F"},
        {0xE9, "\xC3\xA9"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xD800, "\xED\xA0\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0x110000, ""},
        {-1, ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.codepoint);
        // With z in the first four places, a missing NUL after the bytes would show in the
        // comparison.
        char out[5] = "zzzz";
        EXPECT_EQ(unicorn_char(c.codepoint, out), static_cast<int>(std::string(c.bytes).size()));
        EXPECT_EQ(std::string(out), c.bytes);
    }
}

TEST(Unicorn, DecodesAndRejects) {
    // Rejected input gives -1 with a length of 1, so a caller can step over the bad byte. An empty
    // text is not rejected: its NUL decodes as 0.
    const struct {
        const char* bytes;
        int codepoint, length;
    } kCases[] = {
        {"", 0, 1},
        {"a", 'a', 1},
        {"\xC3\xA9", 0xE9, 2},
        {"\xED\xA0\x80", 0xD800, 3},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
        {"\xC0\x80", -1, 1},          // overlong
        {"\xE0\x80\x80", -1, 1},      // overlong
        {"\xF4\x90\x80\x80", -1, 1},  // above 0x10FFFF
        {"\x80", -1, 1},              // stray continuation
        {"\xC3", -1, 1},              // cut short by the NUL
        {"\xE2\x82z", -1, 1},
        {"\xF5\x80\x80\x80", -1, 1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.codepoint);
        int length = 0;
        EXPECT_EQ(unicorn_ord(c.bytes, &length), c.codepoint);
        EXPECT_EQ(length, c.length);
    }
    EXPECT_EQ(unicorn_ord("\xC3\xA9", nullptr), 0xE9);
}

TEST(Unicorn, TableKeepsInvalidBytes) {
    Tab<int> table;
    table.Append(99);
    // The result counts the invalid bytes, here 0xFF and the cut-off 0xC3. Each is stored as
    // 0xDC00 plus the byte, and the 99 from before is gone.
    EXPECT_EQ(unicorn2tab("a\xFF\xC3\xA9\xC3", table), 2);
    ASSERT_EQ(table.count, 4);
    EXPECT_EQ(table[0], 'a');
    EXPECT_EQ(table[1], 0xDCFF);
    EXPECT_EQ(table[2], 0xE9);
    EXPECT_EQ(table[3], 0xDCC3);
    EXPECT_EQ(unicorn2tab(nullptr, table), 0);
    EXPECT_EQ(table.count, 0);
}

}  // namespace
