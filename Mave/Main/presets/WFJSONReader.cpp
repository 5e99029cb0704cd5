/*
 * Parses JSON text by recursive descent, choosing the production from the first character after
 * white space. The reader holds the caller's cursor and error by reference, so each step moves the
 * cursor the caller sees. A failure sets the message and returns null; each enclosing array or
 * object then deletes its partial tree and passes the null up, so the first message survives.
 */
#include "Mave/Main/presets/WFJSONReader.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "Mave/Base/Unicorn.h"

namespace {

const char kRanOffEnd[] = "Ran off end of JSON file";

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

void SkipSpace(const char*& p) {
    while (IsSpace(*p)) ++p;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Stops at the first character that is not hexadecimal, so "41z" gives 0x41 and leaves the cursor
// on "z". The terminating NUL stops it too, which keeps the read inside the text.
int ReadHex(const char*& p) {
    int value = 0;
    for (int i = 0; i < 4 && HexValue(*p) >= 0; ++i) value = value * 16 + HexValue(*p++);
    return value;
}

class Reader {
  public:
    Reader(const char*& cursor, RString& error) : p_(cursor), error_(error) {}

    WFJSONNode* Value(int depth) {
        SkipSpace(p_);
        const char c = *p_;
        if (c == 0) return Fail(kRanOffEnd);
        if (c == '"') {
            char* text = Quoted("Unterminated string constant in JSON file");
            return text ? WFJTakeString(text) : nullptr;
        }
        if (c == '[' || c == '{') {
            // The top value has depth 0, so 512 nested containers are read and the 513th opening
            // bracket fails. The limit bounds the recursion here and also that of the writer and
            // the destructors over the finished tree.
            if (depth >= kWFJMaxDepth) return Fail("JSON nested too deeply");
            return c == '[' ? Array(depth + 1) : Object(depth + 1);
        }
        if (c == '-' || IsDigit(c)) return Number();
        if (IsLetter(c)) return Identifier();
        return Fail("Bad character in JSON file");
    }

  private:
    WFJSONNode* Fail(const char* message) {
        error_ = message;
        return nullptr;
    }

    // A double-quoted text at the cursor, escapes decoded; a malloc-family text or null.
    char* Quoted(const char* unterminated) {
        const char* start = ++p_;
        const char* end = start;
        // The first pass only looks for the closing quote. An escape is stepped over as a pair, so
        // an escaped quote does not end the text, and the test of end[1] stops that step from
        // jumping over the NUL.
        while (*end != '"') {
            if (*end == 0 || (*end == '\\' && end[1] == 0)) {
                Fail(unterminated);
                return nullptr;
            }
            end += *end == '\\' ? 2 : 1;
        }
        // Escapes never grow: the decoded text fits in the span.
        char* text = static_cast<char*>(malloc(end - start + 1));
        char* out = text;
        for (const char* q = start; q < end;) {
            if (*q != '\\') {
                *out++ = *q++;
                continue;
            }
            const char e = q[1];
            // Leaves q just after the escape letter, which is where WFJGetCodePoint expects the
            // cursor for a "u".
            q += 2;
            switch (e) {
                case '"':
                    *out++ = '"';
                    break;
                case '\\':
                    *out++ = '\\';
                    break;
                case 'b':
                    *out++ = '\b';
                    break;
                case 'f':
                    *out++ = '\f';
                    break;
                case 'n':
                    *out++ = '\n';
                    break;
                case 'r':
                    *out++ = '\r';
                    break;
                case 't':
                    *out++ = '\t';
                    break;
                case 'u': {
                    const int codepoint = WFJGetCodePoint(q);
                    // Code point 0 is dropped, because a NUL written here would cut the text short
                    // for everything that reads it as a C string.
                    if (codepoint != 0) out += unicorn_char(codepoint, out);
                    break;
                }
                // An unlisted escape keeps its backslash, so \/ stays two characters.
                default:
                    *out++ = '\\';
                    *out++ = e;
            }
        }
        *out = 0;
        // The cursor passes the closing quote only on success; an unterminated text leaves it just
        // after the opening one.
        p_ = end + 1;
        return text;
    }

    WFJSONNode* Number() {
        const char* start = p_;
        const char* q = p_;
        if (*q == '-') ++q;
        // Counts digits on both sides of the point together, so "-.5" and "5." pass with one digit
        // each while "-" and "-." fail.
        int digits = 0;
        for (; IsDigit(*q); ++q) ++digits;
        if (*q == '.')
            for (++q; IsDigit(*q); ++q) ++digits;
        if (digits == 0) return Fail("JSON Number with no digits");
        if (*q == 'e' || *q == 'E') {
            ++q;
            if (*q == '+' || *q == '-') ++q;
            if (!IsDigit(*q)) return Fail("JSON Number with no exponent digits");
            while (IsDigit(*q)) ++q;
        }
        p_ = q;
        // The copy holds atof to the characters accepted above. Run on the raw text "0x10" it
        // could read a hexadecimal 16, whereas the span here is just "0". An exponent too large
        // for a double, as in 1e999, comes back as infinity.
        const RString text(start, static_cast<unsigned long>(q - start));
        return WFJNewNumber(atof(text.Text()));
    }

    WFJSONNode* Identifier() {
        const char* start = p_;
        while (IsLetter(*p_)) ++p_;
        const size_t n = p_ - start;
        // Comparing the length first rejects both "nul" and "nullx". Only letters belong to the
        // word, so "true1" gives true and leaves the "1" to whoever reads on.
        auto is = [&](const char* word) { return n == strlen(word) && strncasecmp(start, word, n) == 0; };
        if (is("true")) return WFJNewBool(true);
        if (is("false")) return WFJNewBool(false);
        if (is("null")) return new WFJSONNode(kWFJNull);
        return Fail("Bad identifier in JSON");
    }

    // After a member: true when the list goes on, false at its end or on an error (node freed).
    bool Separator(char close, WFJSONNode*& node) {
        SkipSpace(p_);
        if (*p_ == ',') {
            ++p_;
            SkipSpace(p_);
            // A closing bracket right after the comma falls through to the step that consumes it,
            // which is how "[1,]" ends with one element.
            if (*p_ != close) return true;
        } else if (*p_ != close) {
            Fail(*p_ == 0 ? kRanOffEnd : "Missing comma in JSON file");
            // The container is passed by reference so that it can be nulled here: the caller's
            // loop ends on false and returns the same variable, now null.
            delete node;
            node = nullptr;
            return false;
        }
        ++p_;
        return false;
    }

    WFJSONNode* Array(int depth) {
        ++p_;
        WFJSONNode* node = WFJNewArray();
        SkipSpace(p_);
        if (*p_ == ']') {
            ++p_;
            return node;
        }
        do {
            WFJSONNode* element = Value(depth);
            if (!element) {
                // Frees the elements read so far along with the array, as the list owns them.
                delete node;
                return nullptr;
            }
            node->payload.list->AddToList(nullptr, element);
        } while (Separator(']', node));
        return node;
    }

    WFJSONNode* Object(int depth) {
        ++p_;
        WFJSONNode* node = WFJNewObject();
        SkipSpace(p_);
        if (*p_ == '}') {
            ++p_;
            return node;
        }
        do {
            WFJSONNode* member = nullptr;
            char* name = nullptr;
            // The cursor already stands on a non-space character here, since both the code before
            // the loop and Separator skip white space.
            if (*p_ != '"')
                Fail("Missing quoted field name in JSON file");
            else if ((name = Quoted("Unterminated field name in JSON file")) != nullptr) {
                SkipSpace(p_);
                if (*p_ != ':')
                    Fail("Missing colon in JSON file");
                else {
                    ++p_;
                    member = Value(depth);
                }
            }
            // Reached with a null member for a bad name, a missing colon or a bad value. The name
            // belongs to no list yet and has to be freed separately; when it is null, free does
            // nothing.
            if (!member) {
                free(name);
                delete node;
                return nullptr;
            }
            // Appended directly because the name is already a heap copy: the list takes it over,
            // where AddToList would duplicate it and leave this one to be freed. Both appends are
            // needed to keep names and nodes parallel.
            node->payload.list->names.Append(name);
            node->payload.list->nodes.Append(member);
        } while (Separator('}', node));
        return node;
    }

    const char*& p_;
    RString& error_;
};

}  // namespace

WFJSONNode* WFJSONdecodeInt(const char*& cursor, RString& error) {
    Reader reader(cursor, error);
    return reader.Value(0);
}

int WFJGetCodePoint(const char*& cursor) {
    const int high = ReadHex(cursor);
    // The tests run left to right and stop at the first mismatch, so nothing beyond the NUL is
    // read.
    if (high < 0xD800 || high > 0xDBFF || cursor[0] != '\\' || cursor[1] != 'u' || HexValue(cursor[2]) < 0)
        return high;
    // Looks ahead on a separate pointer. If the second escape is no low surrogate, the cursor has
    // not moved and that escape is decoded on its own.
    const char* next = cursor + 2;
    const int low = ReadHex(next);
    if (low < 0xDC00 || low > 0xDFFF) return high;
    cursor = next;
    // D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}
