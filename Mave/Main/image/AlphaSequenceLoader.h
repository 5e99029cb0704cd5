#pragma once
// Finds the separate alpha image of each frame of a footage: a numbered matte sequence next to the
// footage, named either explicitly (an alpha file of the sequence) or after the footage with the
// separate-alpha suffix preference (234 "alphaSuffix", default "_alpha.png"; its name part is the
// word appended, its extension the matte's). Set up once, then read-only: CheckSeparateAlpha may
// run on several threads at once. Every failure leaves the kind 0 and reports nothing.

#include "Mave/Base/RString.h"

// How the footage's frames are numbered.
enum FootageKind : int {
    kFootageSequence = 1,  // image sequence (reader kind 'i')
    kFootageRaw = 2,       // raw-camera DNG sequence (reader kind 'n')
    kFootageMovie = 3,     // any other reader, or none
};

constexpr int kPrefAlphaSuffix = 234;

class AlphaSequenceLoader {
  public:
    // Nothing set up.
    AlphaSequenceLoader() = default;
    // Sets up the naming from the footage path and kind and the explicit alpha file name (empty:
    // derived from the suffix preference). Probes the files; nothing when both names are empty.
    AlphaSequenceLoader(const RString& footagePath, FootageKind footageKind, const RString& alphaFileName);

    // The alpha image of frame (movies) or of the frame's file frameFileName (the footage reader's
    // ImageName; sequences): the matching alpha file, else the highest-numbered one found at set-up,
    // else empty. Always empty while the kind is 0.
    RString CheckSeparateAlpha(int frame, const RString& frameFileName) const;

    // Whether any alpha file matches the naming of kind; records the highest number above 0 found.
    int AnyExists(int footageKind);
    // Whether the movie alpha file prefix + number (digitCount digits, zero-padded) + suffix exists.
    int LookFor(int digitCount, int number) const;

    int kind = 0;  // 0 no separate alpha, else the FootageKind set up
    bool explicitAlpha = false;
    RString prefix;  // kinds 1 and 3: the alpha path up to the number; kind 2: the whole template
    RString suffix;  // after the number, extension included
    int footageDigitsStart = -1, footageDigitsLength = -1;  // kind 2: in the footage path
    int templateStartOrFirst = -1;  // kind 2: the template's digit run start; kind 3: the first number
    int digitCount = -1;            // kind 2: the template's digit run length; kind 3: digits a number
    int highestNumber = 0;
    RString highestDigits;

  private:
    void InitIFLExplicitAlpha(const RString& alphaFile);
    void InitIFLFootageDerivedAlpha(const RString& footagePath);
    void InitSeparateDNGAlpha(const RString& footagePath, const RString& alphaFile);
    void InitSeparateMOVAlpha(const RString& footagePath, const RString& alphaFile);
    RString CheckSeparateIFLAlpha(const RString& frameFileName) const;
    RString CheckSeparateDNGAlpha(const RString& frameFileName) const;
    RString CheckSeparateMOVAlpha(int frame) const;
    // The alpha path with digits in the number's place.
    RString AlphaPath(const RString& digits) const;
    // AlphaPath(digits) when that file exists, else AlphaPath(highest digits) when that one does,
    // else empty.
    RString ExistingOrHighest(const RString& digits) const;
};
