#pragma once
// The persistent 64-bit identifier of this machine, kept in the token file "machtoken.dat" in the
// application folder: 16 bytes in the processor's byte order, the identifier (an RUID at the time
// the token was made) and two 32-bit check words drawn from a generator seeded by the identifier's
// low 32 bits. The check guards against damage, not against forgery.

#include <cstdint>

// The identifier once known in this process; 0 before.
extern uint64_t myCreatorID;

// The machine identifier. The first call reads the token; when it is missing, short or fails its
// check, a new identifier (a new RUID) is made and the token written anew (a failed write leaves
// the identifier to this process alone). A token that exists but is damaged, or is no regular file,
// is logged. A FIFO is never waited on. Never fails. The first call is made on one thread; later
// calls only read the cached value.
uint64_t CreatorID();

// The two check words of an identifier.
void CreatorCheckWords(uint64_t identifier, uint32_t& word1, uint32_t& word2);
