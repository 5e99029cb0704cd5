#pragma once
// The MD5 message digest (RFC 1321). The secure-preference signature uses it as an integrity
// check of stored data only; MD5 is no defence against a deliberate forger. One thread at a time
// per object.

#include <cstddef>
#include <cstdint>

namespace hashpp {
namespace MD {

class MD5 {
  public:
    MD5() { ctx_init(); }

    // Starts a new digest.
    void ctx_init();
    // Adds length bytes; data may be null when length is 0.
    void ctx_update(const void* data, size_t length);
    // Pads the message and computes the digest; call ctx_init before adding more.
    void ctx_final();
    // The 16-byte digest of the last ctx_final.
    const uint8_t* getBytes() const { return digest_; }

  private:
    void Transform(const uint8_t block[64]);

    uint32_t state_[4];
    uint64_t bitCount_;
    uint8_t buffer_[64];
    uint8_t digest_[16];
};

}  // namespace MD
}  // namespace hashpp
