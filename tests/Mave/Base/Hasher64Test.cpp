/*
 * Compares the incremental hasher with the one-shot XXH64 of the same bytes, for several seeds and
 * piece sizes, and checks that reading a digest leaves the hasher able to go on.
 */
#include <gtest/gtest.h>
#include <xxhash.h>

#include <string>
#include <vector>

#include "Mave/Base/Hasher64.h"

namespace {

TEST(Hasher64, PiecesGiveTheOneShotHash) {
    std::string text;
    for (int i = 0; i < 1000; ++i) text += static_cast<char>('a' + (i * 7) % 26);
    for (unsigned long long seed : {0ull, 1ull, 0x9E3779B97F4A7C15ull}) {
        SCOPED_TRACE(seed);
        const unsigned long long expected = XXH64(text.data(), text.size(), seed);
        // Splits that cross the 32-byte stripes of XXH64 at every offset.
        for (size_t piece : {1u, 3u, 31u, 32u, 33u, 100u, 1000u}) {
            Util::Hasher64 hasher(seed);
            // The last piece is cut to what is left: pieces of 33 end with one of 10 bytes, since
            // 30 * 33 is 990.
            for (size_t at = 0; at < text.size(); at += piece)
                EXPECT_TRUE(hasher.add(text.data() + at, std::min(piece, text.size() - at)));
            EXPECT_EQ(hasher.digest(), expected) << "pieces of " << piece;
        }
    }
}

TEST(Hasher64, DigestKeepsTheStateAndNullIsIgnored) {
    Util::Hasher64 empty(0);
    EXPECT_EQ(empty.digest(), 0xEF46DB3751D8E999ull);  // XXH64 of nothing, seed 0
    // A null pointer adds nothing whatever the length says, so the digest below is still that of
    // empty input.
    EXPECT_TRUE(empty.add(nullptr, 12345));
    EXPECT_EQ(empty.digest(), XXH64(nullptr, 0, 0));

    Util::Hasher64 hasher(7);
    hasher.add("abc", 3);
    EXPECT_EQ(hasher.digest(), XXH64("abc", 3, 7));
    hasher.add("def", 3);
    EXPECT_EQ(hasher.digest(), XXH64("abcdef", 6, 7));
}

}  // namespace
