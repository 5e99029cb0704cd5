/*
 * Finds where the trailing digits of a text begin by scanning back from its end, and cuts the text
 * there.
 */
#include "Mave/Base/FrameNumber.h"

namespace string {

int FindStartOfFrameNumberDigits(const RString& text) {
    int start = text.Length();
    while (start > 0 && text.Char(start - 1) >= '0' && text.Char(start - 1) <= '9') --start;
    return start;
}

RString ExtractDigitsFromFilename(const RString& path) {
    RString name;
    path.SplitPath(nullptr, nullptr, &name, nullptr);
    RString digits;
    // For "shot_0012" the run starts at 5; without digits the start equals the length and Substr
    // gives an empty text.
    digits.Substr(name, FindStartOfFrameNumberDigits(name), -1);
    return digits;
}

std::pair<RString, RString> SplitFrameFilename(const RString& text) {
    const int start = FindStartOfFrameNumberDigits(text);
    std::pair<RString, RString> parts;
    parts.first.Substr(text, 0, start);
    parts.second.Substr(text, start, -1);
    return parts;
}

}  // namespace string
