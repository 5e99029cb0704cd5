/*
 * Exercises the string class: where the text is stored, what happens when it grows, shrinks, moves
 * or takes in pieces of itself, and how substrings, tokens, formatted text and paths are made.
 * Text of up to 23 characters sits inside the object and longer text in a heap block, so many
 * cases are chosen to cross this limit, often with a source that points into the string being
 * changed.
 */
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "Mave/Base/RString.h"
#include "tests/Rin/LimitedChild.h"

namespace {

// True when the address of the text lies within the object itself.
bool IsInline(const RString& s) {
    const auto at = reinterpret_cast<uintptr_t>(s.Text());
    const auto self = reinterpret_cast<uintptr_t>(&s);
    return at >= self && at < self + sizeof(RString);
}

std::string Str(const RString& s) { return std::string(s.Text(), s.Length()); }

TEST(RString, MovesBetweenInlineAndHeapStorage) {
    RString s(std::string(23, 'a').c_str());
    EXPECT_TRUE(IsInline(s));
    s.AddChar('b');
    EXPECT_FALSE(IsInline(s));
    EXPECT_GE(malloc_usable_size(const_cast<char*>(s.Text())), 32u);
    s += "cccccccc";
    EXPECT_EQ(s.Length(), 32);
    // 32 characters and their NUL need 33 bytes, one more than a block of 32 holds.
    EXPECT_GE(malloc_usable_size(const_cast<char*>(s.Text())), 48u);
    EXPECT_EQ(Str(s), std::string(23, 'a') + "b" + "cccccccc");

    RString t(std::string(30, 'x').c_str());
    // Writing a NUL cuts the text there: 30 characters become 5, which also brings them back
    // inline.
    t.SetChar(5, 0);
    EXPECT_EQ(t.Length(), 5);
    EXPECT_TRUE(IsInline(t));
    EXPECT_EQ(Str(t), "xxxxx");

    t.Resize(40);
    // 24 is still one over the inline limit, so the text stays on the heap.
    t.Resize(24);
    EXPECT_FALSE(IsInline(t));
    t.Resize(3);
    EXPECT_TRUE(IsInline(t));
    EXPECT_EQ(Str(t), "xxx");
}

// Growing past the memory there is throws and keeps the text, from inline and from heap storage alike.
TEST(RString, GrowingWithoutMemoryThrowsAndKeepsTheText) {
    if (!kAddressSpaceLimits) GTEST_SKIP() << "address-space limits do not hold under the sanitizers";
    // The work runs in a child, so the memory limit does not stay in force for the tests that
    // follow.
    const int exit = ExitOfChild([] {
        RString small("kept"), large(std::string(100, 'h').c_str());
        const std::string before = Str(large);
        // 2 tells a limit that could not be set from the failures named in the message below.
        if (!LimitAddressSpace(16 << 20)) return 2;
        // Counts the calls that threw and left the text as it was: Resize on each string and then
        // SPrintf, 3 in all. A call that does not throw adds nothing.
        int kept = 0;
        for (RString* s : {&small, &large}) {
            const std::string text = Str(*s);
            try {
                s->Resize(256 << 20);
            } catch (const std::bad_alloc&) {
                kept += Str(*s) == text;
            }
        }
        try {
            // The width comes from the argument, so one number asks for 268,435,456 characters.
            small.SPrintf("%*d", 256 << 20, 1);
        } catch (const std::bad_alloc&) {
            kept += Str(small) == "kept";
        }
        return kept == 3 && Str(large) == before ? 0 : 1;
    });
    EXPECT_EQ(exit, 0) << "1: a wrong text; above 128: the string wrote through a null buffer";
}

TEST(RString, ConstructionAssignmentAndOwnership) {
    EXPECT_EQ(RString(nullptr).Length(), 0);
    EXPECT_EQ(Str(RString("abcdef", 3ul)), "abc");
    EXPECT_EQ(RString(nullptr, 4ul).Length(), 0);

    RString longText(std::string(40, 'q').c_str());
    const char* buffer = longText.Text();
    RString moved(static_cast<RString&&>(longText));
    // 40 characters are on the heap, so the move hands over the block itself and leaves the source
    // a usable empty string.
    EXPECT_EQ(moved.Text(), buffer);
    EXPECT_EQ(longText.Length(), 0);
    EXPECT_STREQ(longText.Text(), "");

    RString target("short");
    target = static_cast<RString&&>(moved);
    EXPECT_EQ(target.Text(), buffer);
    // An assignment that released its old block first would lose the text here and in the copy
    // below.
    target = static_cast<RString&&>(target);
    EXPECT_EQ(target.Text(), buffer);
    target = target;
    EXPECT_EQ(target.Length(), 40);
    target = static_cast<const char*>(nullptr);
    EXPECT_EQ(target.Length(), 0);

    RString owner;
    // A short text goes inline, so the pointer given is not the one used; the 30 characters below
    // stay in the very block handed over.
    owner.Own(strdup("tiny"));
    EXPECT_TRUE(IsInline(owner));
    EXPECT_EQ(Str(owner), "tiny");
    char* block = strdup(std::string(30, 'z').c_str());
    owner.Own(block);
    EXPECT_EQ(owner.Text(), block);
    owner.Own(nullptr);
    EXPECT_EQ(owner.Length(), 0);
}

TEST(RString, AppendingAndAccess) {
    RString s;
    s += static_cast<const char*>(nullptr);
    s += "";
    s += "n=";
    s += -12;
    // Neither a NUL nor, below, a code point above 0x10FFFF adds anything, while 0xE9 adds two
    // bytes.
    s.AddChar(0);
    s.AddChar('!');
    s.UTF8AddChar(0xE9);
    s.UTF8AddChar(0x110000);
    EXPECT_EQ(Str(s), "n=-12!\xC3\xA9");
    s += s;
    EXPECT_EQ(Str(s), "n=-12!\xC3\xA9n=-12!\xC3\xA9");

    EXPECT_EQ(s.Char(0), 'n');
    EXPECT_EQ(s.Char(-1), 0);
    EXPECT_EQ(s.Char(s.Length()), 0);
    EXPECT_EQ(s.Char(6), static_cast<signed char>(0xC3));
    EXPECT_EQ(s.Index('-'), 2);
    // The second copy starts at 8, so its dash is at 8 + 2.
    EXPECT_EQ(s.RIndex('-'), 10);
    EXPECT_EQ(s.Index('z'), -1);
    EXPECT_EQ(s.Index(0xC3), -1);  // bytes compare as signed chars
    EXPECT_EQ(s.Index(static_cast<signed char>(0xC3)), 6);
    s.SetChar(-1, 'x');
    s.SetChar(100, 'x');
    s.SetChar(0, 'N');
    EXPECT_EQ(s.Char(0), 'N');

    RString a("abc");
    EXPECT_LT(a.Cmp("abd"), 0);
    EXPECT_EQ(a.Cmp(RString("abc")), 0);
    EXPECT_GT(a.Cmp(nullptr), 0);
    EXPECT_EQ(a.ICmp("ABC"), 0);
}

TEST(RString, SubstringsAndTokens) {
    const RString source("abcdef");
    // A negative position counts from the end and a negative count takes the rest: -3 in six
    // letters starts at 3 and gives def. A position before the start is moved to it, so -10 with 2
    // gives ab, and a count is cut at the end, so 2 with 100 copies 4.
    const struct {
        int pos, n;
        const char* expected;
        int copied;
    } kCases[] = {
        {-3, -1, "def", 3}, {10, 2, "", 0}, {2, 100, "cdef", 4},
        {-10, 2, "ab", 2},  {0, 0, "", 0},  {1, 2, "bc", 2},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.expected);
        RString out("old");
        EXPECT_EQ(out.Substr(source, c.pos, c.n), c.copied);
        EXPECT_EQ(Str(out), c.expected);
        EXPECT_EQ(out.Substr("abcdef", c.pos, c.n), c.copied);
        EXPECT_EQ(Str(out), c.expected);
    }
    // From itself, also across the inline limit.
    RString self(std::string(26, 'a').append("XYZ").c_str());
    // The 29 characters are on the heap and the 4 that remain go inline, so the source must be
    // read before its block is given up.
    EXPECT_EQ(self.Substr(self, 25, -1), 4);
    EXPECT_EQ(Str(self), "aXYZ");
    RString again("0123456789");
    // Position 1 of a source that starts at index 2 is index 3 of the whole text.
    again.Substr(again.Text() + 2, 1, 3);
    EXPECT_EQ(Str(again), "345");

    const RString text("  ab\tcd");
    RString token;
    // The result is the position just after the token, ready for the next call: 0 leads to 4, 4 to
    // 7, and 7 finds nothing more.
    EXPECT_EQ(token.Token(text, 0), 4);
    EXPECT_EQ(Str(token), "ab");
    EXPECT_EQ(token.Token(text, 4), 7);
    EXPECT_EQ(Str(token), "cd");
    EXPECT_EQ(token.Token(text, 7), -1);
    EXPECT_EQ(token.Length(), 0);
    EXPECT_EQ(token.Token(RString("ab \r\n"), 2), -1);
    EXPECT_EQ(token.Token(text, -1), -1);
}

TEST(RString, Utf8Substrings) {
    RString s;
    s.UTF8Substr(
        "a\xFF"
        "b",
        0, -1);
    EXPECT_EQ(Str(s),
              "a\xFF"
              "b");
    // An invalid byte counts as one character and is kept as it is, so position 1 is the byte
    // 0xFF.
    s.UTF8Substr(
        "a\xFF"
        "b",
        1, 1);
    EXPECT_EQ(Str(s), "\xFF");
    // Positions count characters and not bytes: this text has 5 characters in 6 bytes, so -2
    // starts at the second l.
    s.UTF8Substr("h\xC3\xA9llo", -2, -1);
    EXPECT_EQ(Str(s), "lo");
    s.UTF8Substr("h\xC3\xA9llo", 1, 2);
    EXPECT_EQ(Str(s), "\xC3\xA9l");
    s.UTF8Substr("abc", 5, 1);
    EXPECT_EQ(s.Length(), 0);
    s.UTF8Substr("abc", -9, 2);
    EXPECT_EQ(Str(s), "ab");
}

TEST(RString, Formatting) {
    RString s("n=");
    s.SPrintfMore("%d", 7);
    EXPECT_EQ(Str(s), "n=7");
    s.SPrintf("%s", "");
    EXPECT_EQ(s.Length(), 0);
    // 2.25 is exact in binary and lies halfway, so it rounds to the even digit, 2.2; zeros fill
    // the width of 5.
    s.SPrintf("%s-%05.1f", "value", 2.25);
    EXPECT_EQ(Str(s), "value-002.2");

    // Arguments that point into the string itself, inline and on the heap.
    s.SPrintf("[%s]", s.Text());
    EXPECT_EQ(Str(s), "[value-002.2]");
    // The text grows from 13 to 39 characters and so leaves inline storage, while both arguments
    // still point into it.
    s.SPrintfMore("%s%s", s.Text(), s.Text());
    EXPECT_EQ(Str(s), "[value-002.2][value-002.2][value-002.2]");
    s.SPrintf("%.3s", s.Text() + 1);
    EXPECT_EQ(Str(s), "val");
}

TEST(RString, MakeAndSplitPaths) {
    // A closing backslash becomes a slash, an extension gets a dot if it has none, and an empty
    // name adds no slash after the folder.
    const struct {
        const char *folder, *name, *extension, *expected;
    } kMake[] = {
        {"a\\", "b", "txt", "a/b.txt"},
        {"a", "", nullptr, "a"},
        {nullptr, "b", ".x", "b.x"},
        {"a/", "b", "", "a/b"},
    };
    for (const auto& c : kMake) {
        SCOPED_TRACE(c.expected);
        RString path("previous");
        path.MakePath(nullptr, c.folder, c.name, c.extension);
        EXPECT_EQ(Str(path), c.expected);
    }
    RString folder(std::string(30, 'f').c_str());
    RString name("n");
    folder.MakePath(nullptr, &folder, &name, nullptr);
    EXPECT_EQ(Str(folder), std::string(30, 'f') + "/n");

    // The extension starts at the last dot of the name, but a dot followed only by digits, or by
    // nothing, belongs to the name: img.0001 stays whole while .12a is split off. A drive letter
    // is dropped.
    const struct {
        const char *path, *folder, *name, *extension;
    } kSplit[] = {
        {"C:\\dir\\img.0001", "\\dir\\", "img.0001", ""},
        {"/a/b.c/file.exr", "/a/b.c/", "file", ".exr"},
        {"name.", "", "name.", ""},
        {".hidden", "", "", ".hidden"},
        {"shot.12a", "", "shot", ".12a"},
        {"C:x.png", "", "x", ".png"},
        {"", "", "", ""},
    };
    for (const auto& c : kSplit) {
        SCOPED_TRACE(c.path);
        // drive starts with a text, so the check below shows that it is emptied.
        RString drive("d"), dir, base, extension;
        RString(c.path).SplitPath(&drive, &dir, &base, &extension);
        EXPECT_EQ(drive.Length(), 0);
        EXPECT_EQ(Str(dir), c.folder);
        EXPECT_EQ(Str(base), c.name);
        EXPECT_EQ(Str(extension), c.extension);
    }
    RString self("/a/b.c/file.exr");
    self.SplitPath(nullptr, nullptr, &self, nullptr);
    EXPECT_EQ(Str(self), "file");
}

TEST(RString, CopyInFromInsideAcrossBufferMoves) {
    RString s(std::string(20, 'a').append("BCD").c_str());
    // The 23 characters fill the inline storage and three more make 26, so the source lies in
    // storage that the text is just leaving.
    s.CopyIn(s.Length(), s.Text() + 20, 3);  // grows inline to heap
    EXPECT_EQ(Str(s), std::string(20, 'a') + "BCDBCD");
    s.CopyIn(0, s.Text() + 20, 6);  // shrinks heap to inline
    EXPECT_EQ(Str(s), "BCDBCD");
    EXPECT_TRUE(IsInline(s));
}

}  // namespace
