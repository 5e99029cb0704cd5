/*
 * Signs the stored permission values and checks that signature later. Encode turns the values into
 * text and Context describes the machine and key material; ComputeSignature mixes both with a
 * salt, hashes the result and encodes it. Sign draws a new salt, while VerifySignature takes the
 * salt out of the stored signature and computes again, so the two must keep sharing the same three
 * steps. Verification works on the members and not on the store, so these must be filled first,
 * normally by Load.
 */
#include "Mave/Main/prefs/SecurePref.h"

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "Mave/Main/prefs/MD5.h"
#include "Mave/Main/prefs/PrefsPreset.h"
#include "Mave/Main/prefs/SecurePrefKey.h"
#include "Mave/Main/scene/CreatorID.h"

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Packs up to three bytes into 24 bits and cuts them into four 6-bit indexes; absent bytes count
// as zero and appear as "=". A single byte 0xFF gives indexes 63 and 48, hence "/w==".
void Base64(const uint8_t* data, int n, RString& out) {
    out.Clear();
    for (int i = 0; i < n; i += 3) {
        const uint32_t group = uint32_t{data[i]} << 16 | (i + 1 < n ? uint32_t{data[i + 1]} << 8 : 0) |
                               (i + 2 < n ? uint32_t{data[i + 2]} : 0);
        out.AddChar(kAlphabet[group >> 18 & 63]);
        out.AddChar(kAlphabet[group >> 12 & 63]);
        out.AddChar(i + 1 < n ? kAlphabet[group >> 6 & 63] : '=');
        out.AddChar(i + 2 < n ? kAlphabet[group & 63] : '=');
    }
}

// strchr also finds the terminating zero of the alphabet, which would yield index 64, so a zero
// character is refused before the search.
int Sextet(char c) {
    const char* at = c ? strchr(kAlphabet, c) : nullptr;
    return at ? static_cast<int>(at - kAlphabet) : -1;
}

// Strict decoding: groups of four, "=" only as the last one or two characters of the last group.
bool DecodeBase64(const char* text, std::vector<uint8_t>& out) {
    const size_t length = strlen(text);
    if (length == 0 || length % 4 != 0) return false;
    for (size_t g = 0; g < length; g += 4) {
        const bool last = g + 4 == length;
        const char* group = text + g;
        int padding = 0;
        // Padding is recognised in the last group alone. A "=" anywhere else, or one in third
        // place followed by a letter, reaches Sextet and fails the decoding.
        if (last && group[3] == '=') padding = group[2] == '=' ? 2 : 1;
        uint32_t bits = 0;
        for (int i = 0; i < 4; ++i) {
            const int value = i >= 4 - padding ? 0 : Sextet(group[i]);
            // Bytes of earlier groups stay in out on failure, so a caller may use out only after
            // true.
            if (value < 0) return false;
            bits = bits << 6 | static_cast<uint32_t>(value);
        }
        out.push_back(static_cast<uint8_t>(bits >> 16));
        if (padding < 2) out.push_back(static_cast<uint8_t>(bits >> 8));
        if (padding < 1) out.push_back(static_cast<uint8_t>(bits));
    }
    return true;
}

}  // namespace

// With n = 2 the result is d0 s0 d1 s1 followed by s2 to s15, 18 bytes in all; with n = 16 it
// alternates to the end. out must not overlap the inputs, which are still being read while it is
// written.
void interleave(const uint8_t* data, int n, const uint8_t* salt, uint8_t* out) {
    const int paired = n < 16 ? n : 16;
    for (int i = 0; i < paired; ++i) {
        *out++ = data[i];
        *out++ = salt[i];
    }
    if (n > 16)
        memcpy(out, data + 16, static_cast<size_t>(n - 16));
    else
        memcpy(out, salt + n, static_cast<size_t>(16 - n));
}

void SecurePref::Load() {
    // The index k ties three things together: the store key offset, the row of code words and the
    // entry of kSecureChoices. Changing the order of one breaks the others.
    for (int k = 0; k < kPrefSecureValues; ++k) values[k] = store->intGetI(kPrefFirstSecure + k);
    store->GetRS(signature, kPrefSignature);
}

void SecurePref::Save(int sign) {
    // Signing comes before the writes so that the new signature is the one stored. With sign 0 the
    // signature already held goes out as it is, and it verifies only if it was made for these
    // values.
    if (sign) Sign(signature);
    for (int k = 0; k < kPrefSecureValues; ++k) store->intSetI(values[k], kPrefFirstSecure + k);
    store->SetS(signature.Text(), kPrefSignature);
}

void SecurePref::Encode(RString& out) const {
    const SecurePrefKey key = CurrentSecurePrefKey();
    out.Clear();
    for (int k = 0; k < kSecurePermissions; ++k) {
        // The range test guards the table read. A value of 3 for a permission with three choices
        // becomes "<3>", so even an invalid value takes part in the signature.
        if (values[k] >= 0 && values[k] < kSecureChoices[k])
            out += key.codeWords[k][values[k]];
        else
            out.SPrintfMore("<%d>", values[k]);
    }
}

void SecurePref::Context(RString& out) {
    // The key is fetched on each call, so a configuration change between signing and verifying
    // alters this text and the old signature stops matching.
    const SecurePrefKey key = CurrentSecurePrefKey();
    out.SPrintf("%lld:%s:%d", static_cast<long long>(CreatorID()), key.versionText.Text(), key.fixedInteger);
}

// Save passes the object's own signature as signatureOut; this works because neither Encode nor
// Context reads that member.
void SecurePref::Sign(RString& signatureOut) const {
    RString text, context;
    Encode(text);
    Context(context);
    Salt salt;
    GenerateSalt(salt);
    ComputeSignature(text.Text(), context.Text(), salt, signatureOut);
}

int SecurePref::VerifySignature() const {
    Salt salt;
    // An empty or malformed signature has no salt to recompute with and ends here as not verified.
    if (!ExtractSalt(signature.Text(), salt)) return 0;
    RString text, context, expected;
    Encode(text);
    Context(context);
    ComputeSignature(text.Text(), context.Text(), salt, expected);
    // Comparing the lengths first keeps memcmp inside both buffers.
    return expected.Length() == signature.Length() &&
           memcmp(expected.Text(), signature.Text(), expected.Length()) == 0;
}

void SecurePref::GenerateSalt(Salt& out) {
    uint32_t words[4] = {};
    FILE* device = fopen("/dev/urandom", "rb");
    // Only a complete read of four words counts. After a short read, all four are drawn again from
    // the fallback.
    const bool drawn = device && fread(words, sizeof(words[0]), 4, device) == 4;
    if (device) fclose(device);
    if (!drawn) {
        std::random_device fallback;
        for (uint32_t& word : words) word = fallback();
    }
    // Splitting by shifts puts the low byte first on any host: the word 0x04030201 becomes 01 02
    // 03 04.
    for (int w = 0; w < 4; ++w)
        for (int b = 0; b < 4; ++b) out.bytes[4 * w + b] = static_cast<uint8_t>(words[w] >> (8 * b));
}

void SecurePref::ComputeSignature(const char* text, const char* context, const Salt& salt, RString& out) {
    std::vector<uint8_t> message;
    if (text) message.insert(message.end(), text, text + strlen(text));
    if (context) message.insert(message.end(), context, context + strlen(context));
    const int n = static_cast<int>(message.size());
    // interleave writes 16 bytes more than it gets, so the buffer must be exactly this much longer
    // than the message.
    std::vector<uint8_t> mixed(message.size() + 16);
    interleave(message.data(), n, salt.bytes, mixed.data());

    hashpp::MD::MD5 md5;
    md5.ctx_update(mixed.data(), mixed.size());
    md5.ctx_final();
    uint8_t signed32[32];
    // Digest and salt alternate, which places the salt at the odd offsets where ExtractSalt looks
    // for it. Both functions must change together.
    interleave(md5.getBytes(), 16, salt.bytes, signed32);
    Base64(signed32, 32, out);
}

int SecurePref::ExtractSalt(const char* signature, Salt& out) {
    // Clearing first means that every failing return leaves a defined, zero salt.
    memset(out.bytes, 0, sizeof(out.bytes));
    std::vector<uint8_t> decoded;
    if (!signature || !DecodeBase64(signature, decoded) || decoded.size() != 32) return 0;
    for (int i = 0; i < 16; ++i) out.bytes[i] = decoded[2 * i + 1];
    return 1;
}
