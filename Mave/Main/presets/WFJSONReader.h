#pragma once
// Reader of the preset JSON codec. Lenient in a few places: a trailing comma before "]" or "}",
// keywords in any case (TRUE, Null), numbers without digits on one side of the point (-.5, 5.).
// Strings keep their bytes as they are; \u escapes become UTF-8. Safe from several threads.

#include "Mave/Base/RString.h"
#include "Mave/Main/presets/WFJSONNode.h"

// Arrays and objects nested deeper than this fail the read with "JSON nested too deeply".
constexpr int kWFJMaxDepth = 512;

// Reads one JSON value from the NUL-terminated text at cursor, after leading white space (space,
// tab, carriage return, line feed). On success returns the tree (owned by the caller) and leaves
// cursor just after the value; the text after it is not examined. On failure returns null, sets
// error to the message of the first error met and frees what it built.
WFJSONNode* WFJSONdecodeInt(const char*& cursor, RString& error);

// Reads the hexadecimal digits of a \u escape, cursor standing just after the "u": up to four
// digits (none gives 0). A high surrogate followed by an escaped low surrogate consumes both and
// gives the combined code point; otherwise the cursor stays before any following escape.
int WFJGetCodePoint(const char*& cursor);
