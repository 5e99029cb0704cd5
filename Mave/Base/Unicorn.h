#pragma once
// UTF-8 encoding and decoding. Code-point tables keep a byte that begins no valid sequence as the
// entry 0xDC00 + byte (0xDC80 to 0xDCFF), so text comes back unchanged. Safe from several threads.

#include "Mave/Base/Tab.h"

// Writes the UTF-8 encoding of codepoint and a NUL into out (at most 5 bytes); returns the number
// of encoded bytes (1 to 4). Negative or above 0x10FFFF: writes an empty string and returns 0.
// Surrogates are encoded like any other code point.
int unicorn_char(int codepoint, char* out);

// Decodes the sequence at p: the code point, or -1 for an invalid sequence (overlong forms,
// code points above 0x10FFFF, stray or missing continuation bytes). *length (when not null)
// receives the byte count, 1 for an invalid sequence. A NUL byte decodes to 0.
int unicorn_ord(const char* p, int* length);

// Empties table and fills it with the code points of the NUL-terminated text (null: none).
// Returns the number of invalid bytes met.
int unicorn2tab(const char* text, Tab<int>& table);
