#pragma once
// Key material of the secure-preference signature: the code word of each choice of the eight
// Secure permissions, and the version text and integer of the signing context. It is a setting of
// the built-in configuration `config` (section "spky"): each part absent there takes its default,
// the material this program has always signed with, so signatures made before still verify. A
// site may set its own material before the first Secure read; signatures made under other material
// then stop verifying, which gives the least permissive values.
//
// The signature is an integrity check of stored preference data: values edited by hand in a preset
// file, or copied from another machine, stop counting. It is not access control: anyone who can
// read the program and its configuration can sign values of their own.

#include <cstdint>

#include "Mave/Base/RString.h"
#include "Mave/Main/prefs/ConfigDB.h"

constexpr int kSecurePermissions = 8;
constexpr int kSecureMostChoices = 3;
// Choices of permissions 522 to 529, in order.
constexpr int kSecureChoices[kSecurePermissions] = {3, 2, 2, 2, 2, 2, 3, 2};

// Configuration of the material: text keys "cw" followed by the permission digit 0..7 and the choice
// digit (for example "cw61", choice 1 of 528), the text key "vers" and the number key "fint".
constexpr int32_t kSecureKeySection = FourCC("spky");
constexpr int32_t kSecureKeyVersion = FourCC("vers");
constexpr int32_t kSecureKeyInteger = FourCC("fint");

struct SecurePrefKey {
    RString codeWords[kSecurePermissions][kSecureMostChoices];  // unused past a permission's choices
    RString versionText;
    int fixedInteger = 0;
};

// The configuration key of a code word.
int32_t SecureCodeWordKey(int permission, int choice);

// The material in effect: a code word or the version from a non-empty text entry of `config`, the
// integer from a number entry, every other part its default. Reads `config` without a lock.
SecurePrefKey CurrentSecurePrefKey();
// The defaults. Safe from several threads.
const SecurePrefKey& DefaultSecurePrefKey();
