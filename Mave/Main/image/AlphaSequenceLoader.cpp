/*
 * Pairs footage frames with matte files by splitting the matte's path around its number and
 * putting each frame's number in the gap. The constructor picks one of the naming schemes by
 * footage kind, and sets kind only after a directory search has matched a file. That search also
 * records the highest matte number, which later lookups fall back on. CheckSeparateAlpha then
 * dispatches on kind, builds a path and tests the disk on each call, changing no member.
 */
#include "Mave/Main/image/AlphaSequenceLoader.h"

#include <cstdlib>
#include <cstring>

#include "Mave/Base/FileFunctions.h"
#include "Mave/Base/FrameNumber.h"
#include "Mave/Main/prefs/PrefsPreset.h"
#include "Rin/FindFile.h"

namespace {

bool IsDigit(int c) { return c >= '0' && c <= '9'; }

// The last run of four or more digits of text, scanning from its end; false when there is none.
bool LastLongDigitRun(const RString& text, int& start, int& length) {
    int end = text.Length();
    while (end > 0) {
        while (end > 0 && !IsDigit(text.Char(end - 1))) --end;
        int begin = end;
        while (begin > 0 && IsDigit(text.Char(begin - 1))) --begin;
        if (end - begin >= 4) {
            start = begin;
            length = end - begin;
            return true;
        }
        // A run shorter than four digits is passed over whole: in shot_0001_v12 the 12 is skipped,
        // giving start 5 and length 4.
        end = begin;
    }
    return false;
}

// The suffix preference's word and extension (dot included); false when the preference is empty.
bool SuffixPref(RString& word, RString& extension) {
    // Missing preferences leave the text empty and so count as an empty suffix. A suffix of
    // _alpha.png gives the word _alpha and the extension .png.
    RString text;
    if (prefs) prefs->GetRS(text, kPrefAlphaSuffix);
    if (text.Length() == 0) return false;
    text.SplitPath(nullptr, nullptr, &word, &extension);
    return true;
}

// Callers pass -1 as n to take the rest of the text.
RString Slice(const RString& text, int pos, int n) {
    RString part;
    part.Substr(text, pos, n);
    return part;
}

RString Joined(const RString& a, const RString& b, const RString& c) {
    RString joined(a);
    joined += b;
    joined += c;
    return joined;
}

}  // namespace

AlphaSequenceLoader::AlphaSequenceLoader(const RString& footagePath, FootageKind footageKind,
                                         const RString& alphaFileName) {
    if (footagePath.Length() == 0 && alphaFileName.Length() == 0) return;
    // An explicit alpha file takes precedence; the suffix preference is read only when no such
    // name is given.
    explicitAlpha = alphaFileName.Length() > 0;
    switch (footageKind) {
        case kFootageMovie:
            InitSeparateMOVAlpha(footagePath, alphaFileName);
            break;
        case kFootageRaw:
            InitSeparateDNGAlpha(footagePath, alphaFileName);
            break;
        default:
            if (explicitAlpha)
                InitIFLExplicitAlpha(alphaFileName);
            else
                InitIFLFootageDerivedAlpha(footagePath);
            break;
    }
}

void AlphaSequenceLoader::InitIFLExplicitAlpha(const RString& alphaFile) {
    if (!FileExists(alphaFile.Text())) return;
    RString folder, name;
    alphaFile.SplitPath(nullptr, &folder, &name, &suffix);
    const int start = string::FindStartOfFrameNumberDigits(name);
    if (start < name.Length()) {
        prefix = Joined(folder, Slice(name, 0, start), RString());
        digitCount = name.Length() - start;
    }
    if (AnyExists(kFootageSequence)) kind = kFootageSequence;
}

void AlphaSequenceLoader::InitIFLFootageDerivedAlpha(const RString& footagePath) {
    RString word, extension;
    if (!SuffixPref(word, extension)) return;
    RString folder, name, footageExtension;
    footagePath.SplitPath(nullptr, &folder, &name, &footageExtension);
    // A suffix preference without an extension means the mattes share the footage's file type.
    suffix = extension.Length() > 0 ? extension : footageExtension;
    const int start = string::FindStartOfFrameNumberDigits(name);
    // Without a frame number in the footage name there is nothing to swap per frame, so kind stays
    // 0.
    if (start == name.Length()) return;
    RString base = Slice(name, 0, start);
    // A dot before the number has to stay next to it, so the word goes in front of the dot:
    // shot.0001 leads to shot_alpha.0001, and shot0001 to shot_alpha0001.
    if (start > 0 && base.Char(start - 1) == '.') {
        base.SetChar(start - 1, 0);
        base += word;
        base += ".";
    } else {
        base += word;
    }
    prefix = Joined(folder, base, RString());
    if (AnyExists(kFootageSequence)) kind = kFootageSequence;
}

void AlphaSequenceLoader::InitSeparateDNGAlpha(const RString& footagePath, const RString& alphaFile) {
    kind = 0;
    prefix = alphaFile;
    // The position found here is later applied to each frame's file name, so those names must have
    // their number at the same offset and length as footagePath.
    if (!LastLongDigitRun(footagePath, footageDigitsStart, footageDigitsLength)) return;
    if (alphaFile.Length() > 0) {
        if (!FileExists(alphaFile.Text())) return;
        if (!LastLongDigitRun(prefix, templateStartOrFirst, digitCount)) return;
        if (AnyExists(kFootageRaw)) kind = kFootageRaw;
        return;
    }
    RString word, extension;
    if (!SuffixPref(word, extension)) return;
    suffix = extension.Length() > 0 ? extension : RString(".png");
    RString folder, name;
    footagePath.SplitPath(nullptr, &folder, &name, nullptr);
    // First naming: the word follows the whole footage name, so /m/A_0001.dng leads to
    // /m/A_0001_alpha.png.
    name += word;
    prefix.MakePath(nullptr, &folder, &name, &suffix);
    if (!LastLongDigitRun(prefix, templateStartOrFirst, digitCount)) return;
    if (AnyExists(kFootageRaw)) {
        kind = kFootageRaw;
        return;
    }
    // Second naming: the word before the footage's number, e.g. A001_C002_alpha_0001.png.
    const RString before = Slice(footagePath, 0, footageDigitsStart);
    const RString digits = Slice(footagePath, footageDigitsStart, footageDigitsLength);
    // Text between the number and the extension is kept and ends up before the matte's number:
    // A_0001_x.dng leads to A_alpha_x_0001.png.
    RString after = Slice(footagePath, footageDigitsStart + footageDigitsLength, -1);
    const int dot = after.RIndex('.');
    if (dot >= 0) after.SetChar(dot, 0);
    RString separator;
    const int first = word.Char(0);
    // The word's leading separator moves to the front of the number, because the text before the
    // number often ends in one already: A_ and _alpha give A_alpha_0001, not A__alpha0001.
    if (first == ' ' || first == '-' || first == '.' || first == '_') {
        separator.AddChar(first);
        word.Substr(word, 1, -1);
    }
    prefix = Joined(before, word, after);
    prefix += Joined(separator, digits, suffix);
    // The template was rebuilt, so its digit run must be measured again before AnyExists cuts the
    // path there.
    if (!LastLongDigitRun(prefix, templateStartOrFirst, digitCount)) return;
    if (AnyExists(kFootageRaw)) kind = kFootageRaw;
}

void AlphaSequenceLoader::InitSeparateMOVAlpha(const RString& footagePath, const RString& alphaFile) {
    kind = 0;
    if (alphaFile.Length() > 0) {
        if (!FileExists(alphaFile.Text())) return;
        RString folder, name;
        alphaFile.SplitPath(nullptr, &folder, &name, &suffix);
        const int start = string::FindStartOfFrameNumberDigits(name);
        if (start < name.Length()) {
            prefix = Joined(folder, Slice(name, 0, start), RString());
            digitCount = name.Length() - start;
            // The given file belongs to frame 0: with matte_0100.png, frame 5 asks for
            // matte_0105.png.
            templateStartOrFirst = atoi(name.Text() + start);
        }
        if (AnyExists(kFootageMovie)) kind = kFootageMovie;
        return;
    }
    RString word;
    if (!SuffixPref(word, suffix)) return;
    RString folder, name;
    footagePath.SplitPath(nullptr, &folder, &name, nullptr);
    prefix = Joined(folder, name, word);
    bool found = false;
    // Movie frames carry no file number, so width and first number are probed, narrowest width
    // first and 0 before 1: clip_alpha0, clip_alpha1, clip_alpha00 and so on. A sequence that
    // starts at 2 or later is not found.
    for (int digits = 1; digits <= 6 && !found; ++digits) {
        for (int number = 0; number <= 1 && !found; ++number) {
            if (!LookFor(digits, number)) continue;
            digitCount = digits;
            templateStartOrFirst = number;
            found = true;
        }
    }
    if (found && AnyExists(kFootageMovie)) kind = kFootageMovie;
}

int AlphaSequenceLoader::LookFor(int digits, int number) const {
    RString format, path;
    // The doubled percent signs survive the first formatting: 4 digits give the format %s%04d%s.
    format.SPrintf("%%s%%0%dd%%s", digits);
    path.SPrintf(format.Text(), prefix.Text(), number, suffix.Text());
    return FileExists(path.Text());
}

// Writes highestNumber and highestDigits, so it belongs to set-up, before lookups run on several
// threads.
int AlphaSequenceLoader::AnyExists(int footageKind) {
    RString head, tail;
    if (footageKind == kFootageRaw) {
        if (templateStartOrFirst < 0 || digitCount < 0) return 0;
        // For /m/matte_0001.png the run starts at 9 with length 4, so head is /m/matte_ and tail
        // is .png.
        head = Slice(prefix, 0, templateStartOrFirst);
        tail = Slice(prefix, templateStartOrFirst + digitCount, -1);
    } else {
        head = prefix;
        tail = suffix;
    }
    const RString pattern = Joined(head, RString("*"), tail);
    WIN32_FIND_DATA data;
    HANDLE search = FindFirstFile(pattern.Text(), &data);
    if (search == INVALID_HANDLE_VALUE) return 0;
    // The search returns names without their folder, so only the part of head after the last slash
    // counts towards the offset in cFileName.
    const int slash = head.RIndex('/') > head.RIndex('\\') ? head.RIndex('/') : head.RIndex('\\');
    const int headLength = head.Length() - (slash + 1);
    do {
        const int nameLength = static_cast<int>(strlen(data.cFileName));
        const int partLength = nameLength - headLength - tail.Length();
        // Nothing stands between head and tail here. In a do-while loop, continue still evaluates
        // the condition, so the search moves on to the next file.
        if (partLength <= 0) continue;
        const RString part(data.cFileName + headLength, partLength);
        const int number = atoi(part.Text());
        if (number > 0 && number > highestNumber) {
            highestNumber = number;
            // The digits are kept as text because their zero padding is needed to rebuild the
            // path: 0120 would be lost as 120.
            highestDigits = part;
        }
    } while (FindNextFile(search, &data));
    FindClose(search);
    // A match is enough for success, even when no number above 0 was recorded.
    return 1;
}

RString AlphaSequenceLoader::AlphaPath(const RString& digits) const {
    if (kind == kFootageRaw)
        return Joined(Slice(prefix, 0, templateStartOrFirst), digits,
                      Slice(prefix, templateStartOrFirst + digitCount, -1));
    return Joined(prefix, digits, suffix);
}

RString AlphaSequenceLoader::ExistingOrHighest(const RString& digits) const {
    RString path = AlphaPath(digits);
    if (FileExists(path.Text())) return path;
    // Holds the highest matte when the footage runs longer: with mattes up to 0120, frame 0150
    // gets 0120. A gap in the middle also gets the highest one, not its neighbour.
    path = AlphaPath(highestDigits);
    if (FileExists(path.Text())) return path;
    return RString();
}

RString AlphaSequenceLoader::CheckSeparateIFLAlpha(const RString& frameFileName) const {
    return ExistingOrHighest(string::ExtractDigitsFromFilename(frameFileName));
}

RString AlphaSequenceLoader::CheckSeparateDNGAlpha(const RString& frameFileName) const {
    // The digits are copied as text, so the matte must be padded like the footage: 0007 does not
    // find 007.
    return ExistingOrHighest(Slice(frameFileName, footageDigitsStart, footageDigitsLength));
}

RString AlphaSequenceLoader::CheckSeparateMOVAlpha(int frame) const {
    RString digits;
    // Frames count from 0, so with first number 1 and four digits, frame 5 asks for 0006.
    digits.SPrintf("%0*d", digitCount, frame + templateStartOrFirst);
    return ExistingOrHighest(digits);
}

// Movies use only frame and the sequence kinds only frameFileName; the other argument is ignored.
RString AlphaSequenceLoader::CheckSeparateAlpha(int frame, const RString& frameFileName) const {
    switch (kind) {
        case kFootageMovie:
            return CheckSeparateMOVAlpha(frame);
        case kFootageRaw:
            return CheckSeparateDNGAlpha(frameFileName);
        case kFootageSequence:
            return CheckSeparateIFLAlpha(frameFileName);
        default:
            return RString();
    }
}
