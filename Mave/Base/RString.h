#pragma once
// The core's byte string: an explicit length, texts of up to 23 bytes inline, longer ones in a heap
// buffer of the malloc family that the string owns. The text is always followed by a NUL and may
// hold other NULs inside. Indexes and lengths are in bytes. One thread at a time. An operation that needs
// a larger buffer throws std::bad_alloc when memory runs out, and leaves the string as it was.

#include <cstdarg>

class RString {
  public:
    RString() = default;
    RString(const char* text);                   // null gives an empty string
    RString(const char* text, unsigned long n);  // the first n bytes; null gives an empty string
    RString(const RString& other);
    RString(RString&& other) noexcept;  // the source is left empty
    ~RString();

    RString& operator=(const RString& other);
    RString& operator=(RString&& other) noexcept;
    RString& operator=(const char* text);  // null gives an empty string

    // Empties the string and frees the heap buffer.
    void Clear();
    // Takes ownership of a malloc-family C string (null gives an empty string).
    void Own(char* block);

    const char* Text() const { return heap_ ? heap_ : inline_; }
    // The text's bytes, to fill after Resize; valid until the next change of length.
    char* Buffer() { return heap_ ? heap_ : inline_; }
    int Length() const { return length_; }

    RString& operator+=(const char* text);  // null or empty is ignored
    RString& operator+=(const RString& other);
    RString& operator+=(int value);   // decimal, "%d"
    void AddChar(int c);              // one byte; 0 is ignored
    void UTF8AddChar(int codepoint);  // its UTF-8 encoding; an invalid code point appends nothing

    // The byte at i as a signed char; 0 when i is outside the text.
    int Char(int i) const;
    // Stores byte c at i inside the text (other i are ignored). Storing 0 cuts the text there.
    void SetChar(int i, int c);
    // First or last index whose byte, as a signed char, equals c; -1 when none.
    int Index(int c) const;
    int RIndex(int c) const;

    // Byte comparison of the NUL-terminated texts: negative, 0 or positive. Null compares as empty.
    int Cmp(const RString& other) const;
    int Cmp(const char* text) const;
    // ASCII case-insensitive comparison (_stricmp): -1, 0 or 1.
    int ICmp(const char* text) const;

    // Replaces this string by n bytes of source from pos and returns the number copied. pos < 0
    // counts from the end (clamped to 0); n < 0 or past the end takes the rest; pos at or past the
    // end gives an empty string. The source may be this string.
    int Substr(const RString& source, int pos, int n);
    int Substr(const char* source, int pos, int n);

    // Replaces this string by the next token of source at or after pos and returns the index just
    // after it; -1 (this string empty) when pos is negative or past the text or only white space
    // (tab, line feed, carriage return, space) follows.
    int Token(const RString& source, int pos);

    // Replaces this string by code points start to start + n - 1 of a UTF-8 text. start < 0 counts
    // from the end; n < 0 or too large takes the rest. Invalid bytes come back unchanged.
    void UTF8Substr(const char* text, int start, int n);

    // printf-style formatting: SPrintf replaces the text, SPrintfMore appends. A formatting error
    // leaves the formatted part empty. Arguments may point into this string.
    void SPrintf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void SPrintfMore(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Writes the formatted text at pos (0 to the length); the length becomes pos plus its length.
    void VFormatFrom(int pos, const char* format, va_list arguments);

    // Replaces the text by folder + name + extension as _makepath builds it; the drive is ignored.
    // Each part is optional and may be this string.
    void MakePath(const RString* drive, const RString* folder, const RString* name, const RString* extension);
    void MakePath(const char* drive, const char* folder, const char* name, const char* extension);

    // Splits the text into folder (with its last '/' or '\'), name and extension (from the last dot
    // after the folder, dot included; none when only digits follow that dot, so "shot.0012" stays a
    // name). A leading "X:" belongs to no part; the drive output is always set empty. Each output is
    // optional and may be this string.
    void SplitPath(RString* drive, RString* folder, RString* name, RString* extension) const;

    // Sets the length to n keeping the first bytes; new bytes are not initialised; a NUL goes at n.
    void Resize(int n);
    // Sets the length to pos + n and copies n bytes of source to pos. The source may lie inside
    // this string's text.
    void CopyIn(int pos, const char* source, int n);

  private:
    static constexpr int kInline = 24;

    bool Holds(const char* p) const;
    int SubstrBytes(const char* source, int length, int pos, int n);
    void Take(RString& other);

    int length_ = 0;
    char* heap_ = nullptr;
    char inline_[kInline] = {};
};
