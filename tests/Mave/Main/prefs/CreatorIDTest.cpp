/*
 * Checks how CreatorID obtains an identifier, keeps it in memory for the process and stores it in
 * a token file with two check words. The tests imitate restarts by clearing the global
 * myCreatorID, plant tokens in the fixture's folder, and compare the returned identifier, the file
 * and the log. An accepted token leaves the file as it was. A rejected one leads to a new
 * identifier, and failing to store that one still yields an identifier for the process.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "Mave/Base/Folders.h"
#include "Mave/Main/scene/CreatorID.h"
#include "PrefsFixture.h"
#include "tests/Rin/FifoProbe.h"

namespace {

using namespace prefs_test;

class CreatorIDTest : public PrefsTest {
  protected:
    std::string Token() const { return folder + "/machtoken.dat"; }

    // The identifier a new process gets.
    uint64_t NextProcess() {
        // Zero marks the identifier as not yet obtained, so clearing it sends CreatorID back to
        // the token file.
        myCreatorID = 0;
        return CreatorID();
    }
};

// A token is 8 bytes of identifier and two 4-byte check words, copied in the host's byte order.
std::string TokenBytes(uint64_t identifier, uint32_t word1, uint32_t word2) {
    std::string bytes(16, '\0');
    memcpy(&bytes[0], &identifier, 8);
    memcpy(&bytes[8], &word1, 4);
    memcpy(&bytes[12], &word2, 4);
    return bytes;
}

TEST_F(CreatorIDTest, TokenIsMadeOnceAndKept) {
    const uint64_t first = CreatorID();
    ASSERT_NE(first, 0u);
    const std::string token = ReadAll(Token());
    ASSERT_EQ(token.size(), 16u);
    uint32_t word1 = 0, word2 = 0;
    CreatorCheckWords(first, word1, word2);
    EXPECT_EQ(token, TokenBytes(first, word1, word2));

    // Cached for the process, even without the file.
    std::filesystem::remove(Token());
    EXPECT_EQ(CreatorID(), first);

    // Extra bytes after a valid token are ignored and kept.
    WriteAll(Token(), token + "tail");
    EXPECT_EQ(NextProcess(), first);
    EXPECT_EQ(ReadAll(Token()), token + "tail");
    EXPECT_EQ(LogText().find("Machine token"), std::string::npos);  // a first start is no damage
}

TEST_F(CreatorIDTest, DamagedTokensAreReplaced) {
    const uint64_t identifier = CreatorID();
    uint32_t word1 = 0, word2 = 0;
    CreatorCheckWords(identifier, word1, word2);
    // Each case alters one part of a valid token. Flipping bit 15 of the identifier breaks the
    // check words, while flipping bit 40 does not, so that token is accepted with its changed
    // identifier.
    const struct {
        const char* name;
        std::string bytes;
        bool kept;
    } kCases[] = {
        {"short", TokenBytes(identifier, word1, word2).substr(0, 15), false},
        {"word 1", TokenBytes(identifier, word1 ^ 0x100, word2), false},
        {"word 2", TokenBytes(identifier, word1, word2 ^ 1), false},
        {"low bits", TokenBytes(identifier ^ 0x8000, word1, word2), false},
        {"high bits", TokenBytes(identifier ^ (uint64_t{1} << 40), word1, word2), true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        WriteAll(Token(), c.bytes);
        // The log accumulates, so remembering its length isolates what this case adds.
        const size_t logged = LogText().size();
        const uint64_t next = NextProcess();
        const std::string token = ReadAll(Token());
        const std::string note = LogText().substr(logged);
        if (c.kept) {
            EXPECT_EQ(next, identifier ^ (uint64_t{1} << 40));
            EXPECT_EQ(token, c.bytes);
            EXPECT_EQ(note, "");
        } else {
            EXPECT_NE(note.find("[ERROR] Machine token \"" + Token() + "\" is damaged: replaced"),
                      std::string::npos);
            EXPECT_NE(next, identifier);
            uint32_t check1 = 0, check2 = 0;
            CreatorCheckWords(next, check1, check2);
            EXPECT_EQ(token, TokenBytes(next, check1, check2));
        }
    }
}

TEST_F(CreatorIDTest, FifoInPlaceOfTheTokenIsNotWaitedOn) {
    ASSERT_TRUE(MakeFifo(Token()));
    uint64_t first = 0;
    // Opening a FIFO for reading normally blocks until a writer appears, which would hang
    // start-up.
    EXPECT_TRUE(ReturnsWithoutWaitingOn(Token(), [&] { first = NextProcess(); }));
    EXPECT_NE(first, 0u);
    EXPECT_TRUE(std::filesystem::is_fifo(Token()));
    EXPECT_NE(LogText().find("Machine token \"" + Token() + "\" is damaged and cannot be replaced"),
              std::string::npos);
}

TEST_F(CreatorIDTest, UnwritableFolderGivesEachProcessItsOwn) {
    char* saved = home_app_dir;
    std::string missing = folder + "/missing/folder";
    // home_app_dir borrows this string's buffer, so it is restored before the string goes out of
    // scope, with no assertion in between that could return early.
    home_app_dir = &missing[0];
    const uint64_t first = NextProcess();
    const uint64_t second = NextProcess();
    home_app_dir = saved;
    EXPECT_NE(first, second);
    EXPECT_FALSE(std::filesystem::exists(missing));
}

}  // namespace
