/*
 * Checks the signing of Secure preferences from the bottom up: the MD5 digest, the mixing of
 * digest and salt, the Base64 text, and finally signing and verifying whole sets of values. A
 * signature carries its own salt, so verification extracts that salt, computes the signature again
 * from the current values, key material and machine token, and compares. The first tests use a
 * fixed salt or known messages to get exact results. The later ones draw fresh salts and alter one
 * ingredient at a time, putting shared settings back afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Mave/Main/prefs/ConfigDB.h"
#include "Mave/Main/prefs/MD5.h"
#include "Mave/Main/prefs/SecurePref.h"
#include "Mave/Main/prefs/SecurePrefKey.h"
#include "PrefsFixture.h"

namespace {

using namespace prefs_test;

// Writes two lowercase digits for each byte, high half first, so byte arrays can be compared as
// strings and a mismatch is readable in the test output.
std::string Hex(const uint8_t* bytes, int n) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out;
}

// A fixed salt makes the signature repeatable, and as each byte equals its index, a misplaced one
// shows at once.
SecurePref::Salt CountingSalt() {
    SecurePref::Salt salt;
    for (int i = 0; i < 16; ++i) salt.bytes[i] = static_cast<uint8_t>(i);
    return salt;
}

TEST(MD5, StandardVectors) {
    const struct {
        const char* message;
        const char* digest;
    } kCases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.message);
        hashpp::MD::MD5 whole;
        whole.ctx_update(c.message, strlen(c.message));
        whole.ctx_final();
        EXPECT_EQ(Hex(whole.getBytes(), 16), c.digest);
        // The same message fed in uneven pieces.
        hashpp::MD::MD5 pieces;
        // The pieces grow as 1, 3, 7, 15, 31 and so on. For the 80-byte message the last begins at
        // byte 57, is trimmed to 23 bytes and crosses the 64-byte block boundary, which exercises
        // the buffering of partial blocks.
        for (size_t at = 0, step = 1; at < strlen(c.message); at += step, step = step * 2 + 1)
            pieces.ctx_update(c.message + at, std::min(step, strlen(c.message) - at));
        pieces.ctx_final();
        EXPECT_EQ(Hex(pieces.getBytes(), 16), c.digest);
    }
}

TEST(SecurePref, Interleave) {
    const SecurePref::Salt salt = CountingSalt();
    const uint8_t three[3] = {0xA0, 0xA1, 0xA2};
    uint8_t out[36];
    // Data and salt alternate until one runs out, then the rest of the other follows. Three data
    // bytes give three pairs and leave 13 salt bytes, 19 in all.
    interleave(three, 3, salt.bytes, out);
    const uint8_t expected[19] = {0xA0, 0, 0xA1, 1, 0xA2, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    EXPECT_EQ(Hex(out, 19), Hex(expected, 19));

    uint8_t twenty[20];
    for (int i = 0; i < 20; ++i) twenty[i] = static_cast<uint8_t>(0x80 + i);
    // Here the data is longer: 16 pairs fill 32 bytes and the last four data bytes follow unmixed.
    interleave(twenty, 20, salt.bytes, out);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(out[2 * i], 0x80 + i);
        EXPECT_EQ(out[2 * i + 1], i);
    }
    EXPECT_EQ(Hex(out + 32, 4), "90919293");
}

TEST(SecurePref, SignatureOfKnownInput) {
    RString signature;
    SecurePref::ComputeSignature("abc", "1:v:2", CountingSalt(), signature);
    EXPECT_STREQ(signature.Text(), "kABJAZ4CWwOxBFQF8wa6B8UIGQm/CnsLVgxIDToOyg8=");

    SecurePref::Salt salt;
    // The salt comes back from the text alone, with no key needed; verification depends on this.
    ASSERT_EQ(SecurePref::ExtractSalt(signature.Text(), salt), 1);
    EXPECT_EQ(Hex(salt.bytes, 16), Hex(CountingSalt().bytes, 16));
}

TEST(SecurePref, MalformedSignaturesGiveNoSalt) {
    const std::string good = "kABJAZ4CWwOxBFQF8wa6B8UIGQm/CnsLVgxIDToOyg8=";
    // The cases break the conditions for a signature: a length divisible by four, padding only at
    // the end, valid Base64 characters, and exactly 32 decoded bytes.
    const std::string kCases[] = {
        "",
        good.substr(0, 43),          // not a multiple of four
        "=" + good.substr(1),        // "=" in the first group
        good.substr(0, 41) + "=A=",  // a third "=" followed by something else
        good.substr(0, 20) + "*" + good.substr(21),
        good + "AAAA",       // 35 bytes
        good.substr(0, 40),  // 30 bytes
    };
    for (const std::string& signature : kCases) {
        SCOPED_TRACE(signature);
        // Starts with non-zero bytes, so the zeros expected below prove that a failed extraction
        // clears the salt.
        SecurePref::Salt salt = CountingSalt();
        EXPECT_EQ(SecurePref::ExtractSalt(signature.c_str(), salt), 0);
        EXPECT_EQ(Hex(salt.bytes, 16), std::string(32, '0'));
    }
    SecurePref::Salt salt;
    EXPECT_EQ(SecurePref::ExtractSalt(nullptr, salt), 0);
}

// Signing reads key material from the configuration and a machine token, so these tests run on the
// preferences fixture, unlike the ones above.
class SecurePrefSigning : public PrefsTest {};

TEST_F(SecurePrefSigning, EncodingAndFreshSignatures) {
    SecurePref secure(nullptr);
    RString text;
    secure.Encode(text);
    const SecurePrefKey& key = DefaultSecurePrefKey();
    std::string zeros;
    // Encode joins one code word per permission, picked by the permission's value, so a fresh
    // object gives the words of column 0.
    for (int k = 0; k < kSecurePermissions; ++k) zeros += key.codeWords[k][0].Text();
    EXPECT_EQ(std::string(text.Text()), zeros);

    // Values outside a permission's choices are written as their digits.
    secure.values[1] = 5;
    secure.values[6] = -1;
    secure.Encode(text);
    EXPECT_NE(std::string(text.Text()).find("<5>"), std::string::npos);
    EXPECT_NE(std::string(text.Text()).find("<-1>"), std::string::npos);

    RString first, second;
    secure.Sign(first);
    secure.Sign(second);
    EXPECT_EQ(first.Length(), 44);
    EXPECT_EQ(first.Char(43), '=');
    EXPECT_NE(first.Cmp(second), 0);
    // Both signatures verify for the same values although their texts differ, since each brings
    // the salt it was made with.
    for (const RString* signature : {&first, &second}) {
        secure.signature = *signature;
        EXPECT_EQ(secure.VerifySignature(), 1);
    }
    secure.values[1] = 1;
    EXPECT_EQ(secure.VerifySignature(), 0);
}

TEST_F(SecurePrefSigning, KeyMaterialIsASettingWithTheOldDefaults) {
    SecurePref secure(nullptr);
    // Value 2 puts code word [0][2] into the signed text. Changing the setting of an unused word
    // would not affect this signature.
    secure.values[0] = 2;
    secure.Sign(secure.signature);
    const SecurePrefKey defaults = DefaultSecurePrefKey();
    const int32_t usedWord = SecureCodeWordKey(0, 2);

    // Setting the defaults explicitly changes nothing.
    config.SetS(kSecureKeySection, kSecureKeyVersion, defaults.versionText.Text());
    config.SetD(kSecureKeySection, kSecureKeyInteger, defaults.fixedInteger);
    config.SetS(kSecureKeySection, usedWord, defaults.codeWords[0][2].Text());
    EXPECT_EQ(secure.VerifySignature(), 1);

    // The changes are plain function pointers, so the lambdas cannot capture anything; the last
    // one works out its key again instead of using usedWord.
    const struct {
        const char* name;
        void (*change)();
    } kChanges[] = {
        {"version", [] { config.SetS(kSecureKeySection, kSecureKeyVersion, "site version"); }},
        {"integer", [] { config.SetD(kSecureKeySection, kSecureKeyInteger, 12345); }},
        {"code word", [] { config.SetS(kSecureKeySection, SecureCodeWordKey(0, 2), "siteword"); }},
    };
    for (const auto& c : kChanges) {
        SCOPED_TRACE(c.name);
        c.change();
        EXPECT_EQ(secure.VerifySignature(), 0);
        RString resigned;
        secure.Sign(resigned);
        // The copy takes the new signature while secure keeps the old one, which has to verify
        // again once the defaults are back.
        SecurePref other = secure;
        other.signature = resigned;
        EXPECT_EQ(other.VerifySignature(), 1);
        // Restored in each round, so the next case differs from the defaults in one setting only.
        config.SetS(kSecureKeySection, kSecureKeyVersion, defaults.versionText.Text());
        config.SetD(kSecureKeySection, kSecureKeyInteger, defaults.fixedInteger);
        config.SetS(kSecureKeySection, usedWord, defaults.codeWords[0][2].Text());
        EXPECT_EQ(secure.VerifySignature(), 1);
    }
}

TEST_F(SecurePrefSigning, AnotherMachineTokenInvalidates) {
    SecurePref secure(nullptr);
    secure.Sign(secure.signature);
    ASSERT_EQ(secure.VerifySignature(), 1);
    const uint64_t machine = myCreatorID;
    // The token is part of what is signed, so values copied to a machine with another token fail
    // to verify there. It is global and has to be put back.
    myCreatorID = machine + 1;
    EXPECT_EQ(secure.VerifySignature(), 0);
    myCreatorID = machine;
    EXPECT_EQ(secure.VerifySignature(), 1);
}

}  // namespace
