#pragma once
// The signature of the Secure preferences: eight permissions (522 to 529) and preference 530, a
// signature over them tied to this machine's token and to the signing key material
// (SecurePrefKey). Every Secure read verifies it and falls back to the least permissive value 0
// when it does not verify, so values edited in a preset file or copied from another machine stop
// counting. This is an integrity check of stored data, not access control (see SecurePrefKey.h).
//
// Signature: text = the values' code words, context = "%lld:%s:%d" of the machine identifier, the
// key's version text and its integer; with a random 16-byte salt, t = interleave(text + context,
// salt), s = interleave(MD5(t), salt), and the signature is base64(s): 44 characters ending in "=".
//
// A SecurePref is a short-lived stack object; it keeps all state itself and reads the store
// without a lock. Save writes within the caller's preset-store edit.

#include <cstdint>

#include "Mave/Base/RString.h"

class PrefsPreset;

class SecurePref {
  public:
    struct Salt {
        uint8_t bytes[16];  // four 32-bit words, each little-endian
    };

    explicit SecurePref(PrefsPreset* preferences) : store(preferences) {}

    // Reads the eight values and the signature directly (no Secure check).
    void Load();
    // Replaces the signature by a fresh one when sign is set, then writes the values and the
    // signature directly.
    void Save(int sign);
    // A signature of the current values under a fresh salt.
    void Sign(RString& signatureOut) const;
    // 1 when the stored signature matches the current values on this machine, else 0.
    int VerifySignature() const;
    // The canonical text: per value its code word when it is a valid choice, else "<%d>".
    void Encode(RString& out) const;
    // The signing context of this machine and key material.
    static void Context(RString& out);

    // Sixteen bytes of the system random device (the standard library's random device when it
    // cannot be read).
    static void GenerateSalt(Salt& out);
    // The signature of text followed by context under salt; a null text counts as empty.
    static void ComputeSignature(const char* text, const char* context, const Salt& salt, RString& out);
    // 1 and the salt (the decoded bytes at odd positions) when signature is well formed base64 of
    // exactly 32 bytes, else 0 and a zero salt.
    static int ExtractSalt(const char* signature, Salt& out);

    PrefsPreset* store;
    RString signature;
    int32_t values[8] = {};
};

// Pairs data[i], salt[i] for i below min(n, 16), then the rest of data (n > 16) or of the salt;
// out receives n + 16 bytes.
void interleave(const uint8_t* data, int n, const uint8_t* salt, uint8_t* out);
