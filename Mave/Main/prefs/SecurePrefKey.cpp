/*
 * Assembles the key material that signatures are made with. CurrentSecurePrefKey copies the
 * built-in defaults and replaces just the parts the configuration supplies, so a partial
 * configuration gives a mixture of both. The defaults are built once and shared, whereas the
 * configured parts are looked up again on each call.
 */
#include "Mave/Main/prefs/SecurePrefKey.h"

namespace {

// Changing any of these defaults invalidates every signature already stored.
const char* const kDefaultCodeWords[kSecurePermissions][kSecureMostChoices] = {
    {"Rk7m", "Tq2v", "Wx9c"}, {"Bn4s", "Hz8e"}, {"Lp3d", "Yf6u"},         {"Mc5r", "Gt1w"},
    {"Vs7k", "Dj2q"},         {"Pa9h", "Ue4n"}, {"Ko6b", "Xi3g", "Qy8l"}, {"Ew5t", "Sz1f"}};
const char kDefaultVersion[] = "QV2027-S1";
constexpr int kDefaultInteger = 736049;

// The text of a non-empty text entry of the configuration, or null.
const char* ConfiguredText(int32_t key) {
    const ConfigEntry* entry = config.Find(kSecureKeySection, key);
    // An empty text counts as absent. The pointer refers to the entry's own string, so it must not
    // be kept beyond a change to that entry.
    return entry && entry->text && !entry->text->empty() ? entry->text->c_str() : nullptr;
}

}  // namespace

int32_t SecureCodeWordKey(int permission, int choice) {
    // Each index becomes one character, so both must stay within 0 to 9; permission 2, choice 1
    // gives "cw21".
    const char code[5] = {'c', 'w', static_cast<char>('0' + permission), static_cast<char>('0' + choice), 0};
    return FourCC(code);
}

const SecurePrefKey& DefaultSecurePrefKey() {
    // A local static is initialised once, even when several threads arrive together, and the
    // returned reference stays valid while the program runs.
    static const SecurePrefKey defaults = [] {
        SecurePrefKey key;
        for (int k = 0; k < kSecurePermissions; ++k)
            for (int c = 0; c < kSecureChoices[k]; ++c) key.codeWords[k][c] = kDefaultCodeWords[k][c];
        key.versionText = kDefaultVersion;
        key.fixedInteger = kDefaultInteger;
        return key;
    }();
    return defaults;
}

SecurePrefKey CurrentSecurePrefKey() {
    // Works on a copy, because the defaults are shared by all callers.
    SecurePrefKey key = DefaultSecurePrefKey();
    for (int k = 0; k < kSecurePermissions; ++k)
        for (int c = 0; c < kSecureChoices[k]; ++c)
            if (const char* word = ConfiguredText(SecureCodeWordKey(k, c))) key.codeWords[k][c] = word;
    if (const char* version = ConfiguredText(kSecureKeyVersion)) key.versionText = version;
    const ConfigEntry* integer = config.Find(kSecureKeySection, kSecureKeyInteger);
    // A text entry under the integer's key is ignored, which leaves the default in place.
    if (integer && !integer->text) key.fixedInteger = config.GetI(kSecureKeySection, kSecureKeyInteger);
    return key;
}
