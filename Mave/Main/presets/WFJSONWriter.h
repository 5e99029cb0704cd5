#pragma once
// Writer of the preset JSON codec: indented text (two spaces a level) in pure ASCII, characters
// outside ASCII as \u escapes. Integral numbers are written with all their digits, others with
// eight significant digits. Everything it writes, its reader reads back: NaN is written as null,
// the infinities as 1e999 and -1e999. Safe from several threads.

#include "Mave/Base/RString.h"
#include "Mave/Main/presets/WFJSONNode.h"

// Appends the tree (a null node is written as null) and one line feed to out. Returns 1, or -1
// when the top node's kind is not 0 to 5; a node of another kind inside an array or object writes
// nothing in its place. Either way error then holds "Unknown object type in WFJSONwrite".
int WFJSONencode(const WFJSONNode* node, BigString& out, RString& error);

// Replaces text by its escaped form, without quotes: tab, line feed and carriage return as \t, \n,
// \r, a backslash before '"' and '\', other bytes below 32 and every multi-byte character as
// \uXXXX (surrogate pairs above U+FFFF). Bytes that begin no valid UTF-8 sequence are copied.
void WFJSONEncodeStr(RString& text);
