/*
 * Keeps a zero-terminated byte string either in the object's inline array, when shorter than
 * kInline, or in a malloc block; a null heap_ means inline. Most edits go through CopyIn, which
 * places bytes at an offset and cuts the string after them, and through Resize, which moves the
 * text between the two stores and writes the terminator. Take, Own, Clear and VFormatFrom change
 * the storage directly and must keep length_, heap_ and the terminator in step themselves. Sources
 * may overlap the string being changed, which decides the order of many steps.
 */
#include "Mave/Base/RString.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Mave/Base/Tab.h"
#include "Mave/Base/Unicorn.h"
#include "Rin/StringCalls.h"

namespace {

// Heap buffers are the smallest multiple of 16 larger than the length.
size_t HeapBytes(int length) { return (static_cast<size_t>(length) & ~size_t(15)) + 16; }

// Vertical tab and form feed do not count, unlike with isspace, so Token keeps them inside a word.
bool IsSpace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

const char* PartText(const RString* part) { return part ? part->Text() : nullptr; }

}  // namespace

RString::RString(const char* text) {
    if (text) CopyIn(0, text, static_cast<int>(strlen(text)));
}

RString::RString(const char* text, unsigned long n) {
    if (text) CopyIn(0, text, static_cast<int>(n));
}

RString::RString(const RString& other) { CopyIn(0, other.Text(), other.length_); }

RString::RString(RString&& other) noexcept { Take(other); }

RString::~RString() { free(heap_); }

RString& RString::operator=(const RString& other) {
    if (this != &other) CopyIn(0, other.Text(), other.length_);
    return *this;
}

RString& RString::operator=(RString&& other) noexcept {
    if (this != &other) {
        free(heap_);
        Take(other);
    }
    return *this;
}

RString& RString::operator=(const char* text) {
    CopyIn(0, text ? text : "", text ? static_cast<int>(strlen(text)) : 0);
    return *this;
}

// Overwrites this string's heap_ without freeing it, so the caller must hold no block; move
// assignment frees its own first. The source is left as a valid empty string.
void RString::Take(RString& other) {
    length_ = other.length_;
    heap_ = other.heap_;
    memcpy(inline_, other.inline_, kInline);
    other.length_ = 0;
    other.heap_ = nullptr;
    other.inline_[0] = 0;
}

void RString::Clear() {
    free(heap_);
    heap_ = nullptr;
    length_ = 0;
    inline_[0] = 0;
}

// Takes over a zero-terminated malloc block. It must not be this string's current block, which
// Clear frees before the new one is read. Short texts are copied inline and the block freed, which
// keeps the rule that texts below kInline have no heap block.
void RString::Own(char* block) {
    Clear();
    if (!block) return;
    const int n = static_cast<int>(strlen(block));
    if (n < kInline) {
        memcpy(inline_, block, n + 1);
        free(block);
    } else {
        heap_ = block;
        inline_[0] = 0;
    }
    length_ = n;
}

RString& RString::operator+=(const char* text) {
    if (text && *text) CopyIn(length_, text, static_cast<int>(strlen(text)));
    return *this;
}

RString& RString::operator+=(const RString& other) {
    if (other.length_ > 0) CopyIn(length_, other.Text(), other.length_);
    return *this;
}

RString& RString::operator+=(int value) {
    SPrintfMore("%d", value);
    return *this;
}

void RString::AddChar(int c) {
    const char byte = static_cast<char>(c);
    if (byte != 0) CopyIn(length_, &byte, 1);
}

void RString::UTF8AddChar(int codepoint) {
    char bytes[5];
    const int n = unicorn_char(codepoint, bytes);
    if (n > 0) CopyIn(length_, bytes, n);
}

// Bytes of 0x80 and above come back negative, and an index outside the text gives 0. Index and
// RIndex compare the same way: byte 0xC8 is found as -56, not as 200.
int RString::Char(int i) const { return (i >= 0 && i < length_) ? static_cast<signed char>(Text()[i]) : 0; }

void RString::SetChar(int i, int c) {
    if (i < 0 || i >= length_) return;
    Buffer()[i] = static_cast<char>(c);
    // Storing a zero byte ends the text there, so length_ is brought back to it: "abcd" with index
    // 2 set to 0 becomes "ab" of length 2.
    if (static_cast<char>(c) == 0) Resize(static_cast<int>(strlen(Text())));
}

int RString::Index(int c) const {
    const char* text = Text();
    for (int i = 0; i < length_; ++i)
        if (static_cast<signed char>(text[i]) == c) return i;
    return -1;
}

int RString::RIndex(int c) const {
    const char* text = Text();
    for (int i = length_ - 1; i >= 0; --i)
        if (static_cast<signed char>(text[i]) == c) return i;
    return -1;
}

int RString::Cmp(const RString& other) const { return strcmp(Text(), other.Text()); }

int RString::Cmp(const char* text) const { return strcmp(Text(), text ? text : ""); }

int RString::ICmp(const char* text) const { return _stricmp(Text(), text); }

int RString::Substr(const RString& source, int pos, int n) {
    return SubstrBytes(source.Text(), source.length_, pos, n);
}

int RString::Substr(const char* source, int pos, int n) {
    return SubstrBytes(source ? source : "", source ? static_cast<int>(strlen(source)) : 0, pos, n);
}

int RString::SubstrBytes(const char* source, int length, int pos, int n) {
    // A negative position counts from the end and stops at 0: in "abcdef", -2 becomes 4 and gives
    // "ef" when n is -1, while -9 becomes 0.
    if (pos < 0) pos = pos + length < 0 ? 0 : pos + length;
    if (pos >= length) {
        Resize(0);
        return 0;
    }
    // Comparing n with the bytes left, rather than adding it to pos, cannot overflow for a huge n.
    if (n < 0 || n > length - pos) n = length - pos;
    CopyIn(0, source + pos, n);
    return n;
}

// Copies the next whitespace-separated word and returns the index just after it, which serves as
// pos for the next call. On "ab cd", pos 0 gives "ab" and 2, pos 2 gives "cd" and 5, and pos 5
// gives an empty string and -1.
int RString::Token(const RString& source, int pos) {
    const int length = source.length_;
    if (pos < 0 || pos >= length) {
        Resize(0);
        return -1;
    }
    const char* text = source.Text();
    while (pos < length && IsSpace(text[pos])) ++pos;
    if (pos == length) {
        Resize(0);
        return -1;
    }
    int end = pos;
    while (end < length && !IsSpace(text[end])) ++end;
    CopyIn(0, text + pos, end - pos);
    return end;
}

void RString::UTF8Substr(const char* text, int start, int n) {
    Tab<int> codepoints;
    // start and n count code points, not bytes. The whole text is decoded before Resize(0), so it
    // may point into this string.
    unicorn2tab(text, codepoints);
    const int count = codepoints.count;
    if (start < 0) start = start + count < 0 ? 0 : start + count;
    if (start > count) start = count;
    if (n < 0 || n > count - start) n = count - start;
    Resize(0);
    for (int i = start; i < start + n; ++i) {
        const int c = codepoints[i];
        // Values from 0xDC00 to 0xDCFF stand for single raw bytes and are written back as such:
        // 0xDCE9 becomes the byte 0xE9.
        if (c >= 0xDC00 && c <= 0xDCFF)
            AddChar(c - 0xDC00);
        else
            UTF8AddChar(c);
    }
}

void RString::SPrintf(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    VFormatFrom(0, format, arguments);
    va_end(arguments);
}

void RString::SPrintfMore(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    VFormatFrom(length_, format, arguments);
    va_end(arguments);
}

void RString::VFormatFrom(int pos, const char* format, va_list arguments) {
    if (pos < 0) pos = 0;
    if (pos > length_) pos = length_;
    va_list measure;
    // The text is formatted twice, first to measure and then to write. A va_list is used up by one
    // pass, so the measuring pass works on a copy.
    va_copy(measure, arguments);
    const int added = vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    // Nothing to add, or a format error, leaves just the first pos bytes: SPrintf then gives an
    // empty string and SPrintfMore leaves the text as it was.
    if (added <= 0) {
        Resize(pos);
        return;
    }
    // Format into fresh storage: an argument may point into the current text.
    const int n = pos + added;
    char local[kInline];
    char* target = n < kInline ? local : static_cast<char*>(malloc(HeapBytes(n)));
    if (!target) throw std::bad_alloc();
    memcpy(target, Text(), pos);
    vsnprintf(target + pos, static_cast<size_t>(added) + 1, format, arguments);
    if (target == local) {
        free(heap_);
        heap_ = nullptr;
        memcpy(inline_, local, n + 1);
    } else {
        // The old block may be freed only now, after the second pass has read any argument that
        // lies in it.
        free(heap_);
        heap_ = target;
        inline_[0] = 0;
    }
    length_ = n;
}

void RString::MakePath(const RString* drive, const RString* folder, const RString* name,
                       const RString* extension) {
    MakePath(PartText(drive), PartText(folder), PartText(name), PartText(extension));
}

void RString::MakePath(const char* drive, const char* folder, const char* name, const char* extension) {
    // Room for the parts, a separator and a dot; built aside since a part may be this string.
    const size_t room =
        (folder ? strlen(folder) : 0) + (name ? strlen(name) : 0) + (extension ? strlen(extension) : 0) + 3;
    RString path;
    path.Resize(static_cast<int>(room));
    _makepath(path.Buffer(), drive, folder, name, extension);
    // Cuts the oversized buffer back to what was written, so that length_ matches the terminator.
    path.Resize(static_cast<int>(strlen(path.Text())));
    *this = static_cast<RString&&>(path);
}

void RString::SplitPath(RString* drive, RString* folder, RString* name, RString* extension) const {
    const RString text(*this);  // an output may be this string
    const char* s = text.Text();
    const int length = text.length_;
    const int prefix = (length >= 2 && s[1] == ':') ? 2 : 0;
    int separator = -1;
    int dot = -1;
    // Scanning back to the last separator means only a dot in the final component counts, and the
    // first one met is the last in the name: "a.b/c" has no extension.
    for (int i = length - 1; i >= prefix; --i) {
        if (s[i] == '/' || s[i] == '\\') {
            separator = i;
            break;
        }
        if (s[i] == '.' && dot < 0) dot = i;
    }
    bool digitsOnly = true;
    for (int i = dot + 1; dot >= 0 && i < length; ++i)
        if (s[i] < '0' || s[i] > '9') digitsOnly = false;
    const int nameStart = separator >= 0 ? separator + 1 : prefix;
    // An extension made only of digits stays in the name as a frame number: "shot.0012" is all
    // name, while "shot.exr" splits into "shot" and ".exr". A lone final dot also stays in the
    // name.
    const int nameEnd = (dot >= 0 && !digitsOnly) ? dot : length;
    if (drive) drive->Resize(0);
    if (folder) folder->SubstrBytes(s, length, prefix, nameStart - prefix);
    if (name) name->SubstrBytes(s, length, nameStart, nameEnd - nameStart);
    if (extension) extension->SubstrBytes(s, length, nameEnd, length - nameEnd);
}

// Compares addresses as integers, since p may belong to an unrelated buffer. The terminator's
// address counts as inside.
bool RString::Holds(const char* p) const {
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    const uintptr_t begin = reinterpret_cast<uintptr_t>(Text());
    return at >= begin && at <= begin + static_cast<uintptr_t>(length_);
}

// Keeps the text up to the shorter of the old and new lengths. Bytes added by growing are not
// initialised, so the caller must fill them. When allocation fails, the string is unchanged, as
// heap_ and length_ are set only afterwards.
void RString::Resize(int n) {
    if (n < 0) n = 0;
    if (n < kInline) {
        if (heap_) {
            memcpy(inline_, heap_, n < length_ ? n : length_);
            free(heap_);
            heap_ = nullptr;
        }
    } else {
        if (!heap_) {
            char* block = static_cast<char*>(malloc(HeapBytes(n)));
            if (!block) throw std::bad_alloc();
            memcpy(block, inline_, length_);
            heap_ = block;
        } else if (n > length_) {
            char* grown = static_cast<char*>(realloc(heap_, HeapBytes(n)));
            if (!grown) throw std::bad_alloc();
            heap_ = grown;
        }
        inline_[0] = 0;
    }
    length_ = n;
    Buffer()[n] = 0;
}

// Writes n bytes at pos and ends the string after them, so anything beyond pos + n is dropped. pos
// must lie between 0 and length_.
void RString::CopyIn(int pos, const char* source, int n) {
    if (n < 0) n = 0;
    if (n > 0 && Holds(source)) {
        // Growing may move the buffer and leave source dangling, so its offset is kept instead.
        // Appending "abc" to itself resizes to 6, then copies 3 bytes from offset 0 to 3.
        const int offset = static_cast<int>(source - Text());
        if (pos + n > length_) {
            Resize(pos + n);
            memmove(Buffer() + pos, Buffer() + offset, n);
        } else {
            // When the result is no longer than the text, the bytes move first, because Resize
            // could cut them off or free their block.
            memmove(Buffer() + pos, source, n);
            Resize(pos + n);
        }
        return;
    }
    Resize(pos + n);
    if (n > 0) memcpy(Buffer() + pos, source, n);
}
