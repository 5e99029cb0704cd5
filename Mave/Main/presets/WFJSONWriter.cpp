/*
 * Turns a value tree into indented JSON text by recursion: Write picks the form by kind, and the
 * array and object writers call it again one level deeper. The output goes into one growing buffer
 * shared by all levels. An unknown kind makes Write return false; a container notes that in the
 * error and carries on with its next member, while at the top it makes the whole call fail.
 */
#include "Mave/Main/presets/WFJSONWriter.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "Mave/Base/Unicorn.h"

namespace {

const char kUnknownType[] = "Unknown object type in WFJSONwrite";
// Longest array of plain numbers that is put on a single line.
constexpr int kOneLineNumbers = 16;

void AddEscape(std::string& out, int unit) {
    char escape[16];
    snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(unit));
    out += escape;
}

void AppendNumber(BigString& out, double value) {
    // Room for every digit of the largest double written with "%.0f".
    char text[400];
    // NaN and infinity need their own branches because printf would spell them as words, which the
    // reader rejects. 1e999 overflows to infinity again when it is read.
    if (std::isnan(value))
        out.Append("null");
    else if (std::isinf(value))
        out.Append(value > 0 ? "1e999" : "-1e999");
    else {
        // 3.0 becomes "3" and 0.1 stays "0.1", but 1234567.891 is shortened to "1234567.9".
        snprintf(text, sizeof text, value == std::round(value) ? "%.0f" : "%.8g", value);
        out.Append(text);
    }
}

void AppendQuoted(BigString& out, const char* text) {
    // Escaping replaces its argument, so it works on a copy and the node keeps its own text.
    RString escaped(text);
    WFJSONEncodeStr(escaped);
    out.Append("\"", 1);
    out.Append(escaped.Text(), escaped.Length());
    out.Append("\"", 1);
}

bool AllNumbers(const WFJList& list) {
    // Also true for an empty list; WriteArray deals with that case before asking.
    if (list.Count() > kOneLineNumbers) return false;
    for (int i = 0; i < list.Count(); ++i)
        if (!list.nodes[i] || list.nodes[i]->kind != kWFJNumber) return false;
    return true;
}

bool Write(const WFJSONNode* node, int level, BigString& out, RString& error);

void WriteArray(const WFJList& list, int level, BigString& out, RString& error) {
    if (list.Count() == 0) {
        out.Append("[]");
    } else if (AllNumbers(list)) {
        out.Append("[");
        for (int i = 0; i < list.Count(); ++i) {
            if (i > 0) out.Append(", ");
            AppendNumber(out, list.nodes[i]->payload.number);
        }
        out.Append("]");
    } else {
        out.Append("[\n");
        for (int i = 0; i < list.Count(); ++i) {
            out.AppendSpaces(2 * (level + 1));
            // A failing member does not stop the loop. WFJSONencode still returns 1 in that case,
            // so a caller that must know about it has to look at error as well as at the result.
            if (!Write(list.nodes[i], level + 1, out, error)) error = kUnknownType;
            out.Append(i + 1 < list.Count() ? ",\n" : "\n");
        }
        out.AppendSpaces(2 * level);
        out.Append("]");
    }
}

void WriteObject(const WFJList& list, int level, BigString& out, RString& error) {
    if (list.Count() == 0) {
        out.Append("{}");
        return;
    }
    out.Append("{\n");
    for (int i = 0; i < list.Count(); ++i) {
        out.AppendSpaces(2 * (level + 1));
        const char* name = list.NameAt(i);
        // A member without a name gets one from its position, counted from 1: the third becomes
        // "element3".
        if (*name) {
            AppendQuoted(out, name);
        } else {
            char element[32];
            snprintf(element, sizeof element, "\"element%d\"", i + 1);
            out.Append(element);
        }
        out.Append(": ");
        if (!Write(list.nodes[i], level + 1, out, error)) error = kUnknownType;
        out.Append(i + 1 < list.Count() ? ",\n" : "\n");
    }
    out.AppendSpaces(2 * level);
    out.Append("}");
}

// Writes one value at the indentation level; false (nothing written) for an unknown kind.
bool Write(const WFJSONNode* node, int level, BigString& out, RString& error) {
    // Null pointers are accepted as members, so a list may hold them and the text still has a
    // value in their place.
    if (!node) {
        out.Append("null");
        return true;
    }
    switch (node->kind) {
        case kWFJNull:
            out.Append("null");
            break;
        case kWFJNumber:
            AppendNumber(out, node->payload.number);
            break;
        case kWFJBool:
            out.Append(node->IsTrue() ? "true" : "false");
            break;
        case kWFJString:
            AppendQuoted(out, node->payload.text);
            break;
        case kWFJArray:
            WriteArray(*node->payload.list, level, out, error);
            break;
        case kWFJObject:
            WriteObject(*node->payload.list, level, out, error);
            break;
        default:
            return false;
    }
    return true;
}

}  // namespace

int WFJSONencode(const WFJSONNode* node, BigString& out, RString& error) {
    if (!Write(node, 0, out, error)) {
        error = kUnknownType;
        return -1;
    }
    // Added only here at the top, so nested values do not end in stray line feeds.
    out.Append("\n");
    return 1;
}

void WFJSONEncodeStr(RString& text) {
    // Built in a buffer that grows geometrically; an RString grows by one reallocation per append.
    std::string out;
    out.reserve(text.Length());
    for (const char* p = text.Text(); *p;) {
        int length = 1;
        const int codepoint = unicorn_ord(p, &length);
        // Plain char may be signed; without the cast, bytes from 0x80 up could be negative and
        // fail the comparison with 32.
        const unsigned char byte = static_cast<unsigned char>(*p);
        // A negative codepoint means the bytes did not decode, and the byte goes out as it is.
        // Otherwise only single bytes that need no escape pass here.
        if (codepoint < 0 || (length == 1 && byte >= 32 && byte != '"' && byte != '\\')) {
            out += static_cast<char>(byte);
        } else if (length == 1) {
            switch (byte) {
                case '\t':
                    out += "\\t";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '"':
                    out += "\\\"";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                default:
                    AddEscape(out, byte);
            }
        } else if (codepoint < 0x10000) {
            AddEscape(out, codepoint);
        } else {
            // Splits into a surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose upper bits 0x3D
            // give D83D, and the low ten bits 0x200 give DE00. The low half needs no subtraction
            // because 0x10000 has its low ten bits clear.
            AddEscape(out, 0xD800 + ((codepoint - 0x10000) >> 10));
            AddEscape(out, 0xDC00 + (codepoint & 0x3FF));
        }
        p += length;
    }
    // Assigned only after the loop, since p walks the old text until then.
    text = RString(out.data(), out.size());
}
