#include "Mave/Base/Hasher64.h"

#include <xxhash.h>

namespace Util {

// XXH64_reset clears the whole state before seeding it.
Hasher64::Hasher64(unsigned long long seed) : state(XXH64_createState()), seed(seed) {
    XXH64_reset(state, seed);
}

Hasher64::~Hasher64() { XXH64_freeState(state); }

bool Hasher64::add(const void* data, unsigned long length) {
    if (data) XXH64_update(state, data, length);
    return true;
}

unsigned long long Hasher64::digest() const { return XXH64_digest(state); }

}  // namespace Util
