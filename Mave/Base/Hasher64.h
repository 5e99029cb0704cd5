#pragma once
// Streaming XXH64 of data fed in pieces. One thread at a time.

struct XXH64_state_s;

namespace Util {

class Hasher64 {
  public:
    // Starts a hash with the seed.
    explicit Hasher64(unsigned long long seed);
    Hasher64(const Hasher64&) = delete;
    Hasher64& operator=(const Hasher64&) = delete;
    ~Hasher64();

    // Feeds length bytes; a null data pointer is ignored. Returns true.
    bool add(const void* data, unsigned long length);

    // The XXH64 of all bytes fed so far; more may follow.
    unsigned long long digest() const;

  private:
    XXH64_state_s* state;
    unsigned long long seed;
};

}  // namespace Util
