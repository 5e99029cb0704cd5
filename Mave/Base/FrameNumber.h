#pragma once
// Frame numbers at the end of file names. Digits are '0' to '9' tested on the signed byte, so bytes
// of 0x80 and above end a run.

#include <utility>

#include "Mave/Base/RString.h"

namespace string {

// Index at which the trailing run of decimal digits begins; the length when there is none.
int FindStartOfFrameNumberDigits(const RString& text);

// The trailing digits of the path's name part (without folder and extension); empty when none.
// "shot_0012.exr" and "shot.0012" both give "0012".
RString ExtractDigitsFromFilename(const RString& path);

// The text before its trailing run of digits, and the digits.
std::pair<RString, RString> SplitFrameFilename(const RString& text);

}  // namespace string
