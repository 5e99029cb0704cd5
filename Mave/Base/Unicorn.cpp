/*
 * Converts between code points and UTF-8 bytes. The decoder judges one sequence from its lead
 * byte; the table filler calls it in a loop and moves on by the reported length, or by one byte
 * after a failure, so decoding resumes at the next byte.
 */
#include "Mave/Base/Unicorn.h"

namespace {

bool IsContinuation(unsigned char b) { return b >= 0x80 && b <= 0xBF; }

}  // namespace

// The lead byte takes the top bits and each later byte six more: 0x20AC gives E2 82 AC. An
// out-of-range value enters the empty branch, so n stays 0.
int unicorn_char(int codepoint, char* out) {
    int n = 0;
    if (codepoint < 0 || codepoint > 0x10FFFF) {
    } else if (codepoint < 0x80) {
        out[n++] = static_cast<char>(codepoint);
    } else if (codepoint < 0x800) {
        out[n++] = static_cast<char>(0xC0 | (codepoint >> 6));
        out[n++] = static_cast<char>(0x80 | (codepoint & 0x3F));
    } else if (codepoint <= 0xFFFF) {
        out[n++] = static_cast<char>(0xE0 | (codepoint >> 12));
        out[n++] = static_cast<char>(0x80 | ((codepoint >> 6) & 0x3F));
        out[n++] = static_cast<char>(0x80 | (codepoint & 0x3F));
    } else {
        out[n++] = static_cast<char>(0xF0 | (codepoint >> 18));
        out[n++] = static_cast<char>(0x80 | ((codepoint >> 12) & 0x3F));
        out[n++] = static_cast<char>(0x80 | ((codepoint >> 6) & 0x3F));
        out[n++] = static_cast<char>(0x80 | (codepoint & 0x3F));
    }
    out[n] = 0;
    return n;
}

int unicorn_ord(const char* p, int* length) {
    int count = 1;
    int result = -1;
    if (p) {
        const unsigned char* s = reinterpret_cast<const unsigned char*>(p);
        const unsigned char b = s[0];
        int more = 0;
        int minimum = 0;
        int maximum = 0x10FFFF;
        if (b < 0x80) {
            result = b;
        } else if (b >= 0xC2 && b <= 0xDF) {
            more = 1;
            result = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            more = 2;
            result = b & 0x0F;
            minimum = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            more = 3;
            result = b & 0x07;
            minimum = 0x10000;
        }
        // Stops at the first byte that is no continuation, a NUL included, so a sequence cut short
        // is not read past the text's end.
        for (int i = 1; i <= more && result >= 0; ++i) {
            if (IsContinuation(s[i]))
                result = (result << 6) | (s[i] & 0x3F);
            else
                result = -1;
        }
        // E0 80 80 decodes to 0, below 0x800, and is refused. Two-byte forms need no minimum, as
        // leads C0 and C1 match no branch.
        if (result >= 0 && (result < minimum || result > maximum)) result = -1;
        if (result >= 0) count = 1 + more;
    }
    if (length) *length = count;
    return result;
}

int unicorn2tab(const char* text, Tab<int>& table) {
    table.Clear();
    int invalid = 0;
    if (!text) return 0;
    while (*text) {
        int length = 1;
        const int codepoint = unicorn_ord(text, &length);
        if (codepoint < 0) {
            // E2 82 before the NUL gives two entries, 0xDCE2 and 0xDC82.
            table.Append(0xDC00 + static_cast<unsigned char>(*text));
            ++invalid;
            ++text;
        } else {
            table.Append(codepoint);
            text += length;
        }
    }
    return invalid;
}
