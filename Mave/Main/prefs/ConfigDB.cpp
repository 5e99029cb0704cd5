/*
 * Stores numbers and texts under a section and key in a fixed set of hash buckets, each a vector
 * searched from front to back. The setters remove an old entry before appending the new one, so a
 * pair occurs at most once. LoadBlob decodes records of either byte order and stores them through
 * those setters, so a later record replaces an earlier one of the same pair.
 */
#include "Mave/Main/prefs/ConfigDB.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

ConfigDB config;

namespace {

// Reads an n-byte unsigned field at p, little- or big-endian.
uint64_t ReadField(const unsigned char* p, int n, bool bigEndian) {
    uint64_t v = 0;
    // Byte i counted from the least significant end is shifted into place: bytes 01 02 give 0x0201
    // little-endian and 0x0102 big-endian.
    for (int i = 0; i < n; ++i) v |= static_cast<uint64_t>(p[bigEndian ? n - 1 - i : i]) << (8 * i);
    return v;
}

constexpr size_t kRecordHeaderBytes = 4 + 4 + 8 + 4;

}  // namespace

std::vector<ConfigEntry>& ConfigDB::BucketOf(int32_t section, int32_t key) {
    // The unsigned casts keep the remainder from going negative. Swapped section and key values
    // share a bucket, so searches must compare both fields.
    return buckets_[(static_cast<uint32_t>(section) ^ static_cast<uint32_t>(key)) % kBuckets];
}

const std::vector<ConfigEntry>& ConfigDB::BucketOf(int32_t section, int32_t key) const {
    return buckets_[(static_cast<uint32_t>(section) ^ static_cast<uint32_t>(key)) % kBuckets];
}

void ConfigDB::Remove(int32_t section, int32_t key) {
    std::vector<ConfigEntry>& bucket = BucketOf(section, key);
    for (auto it = bucket.begin(); it != bucket.end(); ++it) {
        if (it->key == key && it->section == section) {
            bucket.erase(it);
            return;
        }
    }
}

void ConfigDB::SetD(int32_t section, int32_t key, double number) {
    Remove(section, key);
    BucketOf(section, key).push_back({section, key, number, std::nullopt});
}

void ConfigDB::SetS(int32_t section, int32_t key, const char* text) {
    Remove(section, key);
    std::optional<std::string> copy;
    // A null text still makes an entry, one with number 0 and no text.
    if (text) copy = text;
    BucketOf(section, key).push_back({section, key, 0, std::move(copy)});
}

// The result points into a bucket's vector, so a later set or removal in that bucket can
// invalidate it.
const ConfigEntry* ConfigDB::Find(int32_t section, int32_t key) const {
    for (const ConfigEntry& entry : BucketOf(section, key))
        if (entry.key == key && entry.section == section) return &entry;
    return nullptr;
}

double ConfigDB::GetD(int32_t section, int32_t key) const {
    const ConfigEntry* entry = Find(section, key);
    // A missing entry, a text entry and a stored 0 all read as 0.
    return entry ? entry->number : 0;
}

int ConfigDB::GetI(int32_t section, int32_t key) const {
    double number = GetD(section, key);
    // NaN fails both range tests below and would reach lround, which has no defined result for it.
    if (std::isnan(number)) return 0;
    // Clamped first: converting an out-of-range double to int is undefined.
    if (number <= std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    if (number >= std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
    return static_cast<int>(std::lround(number));
}

size_t ConfigDB::Count() const {
    size_t count = 0;
    for (const auto& bucket : buckets_) count += bucket.size();
    return count;
}

size_t ConfigDB::LoadBlob(const unsigned char* data, size_t size) {
    if (!data || size < 4) return 0;
    bool bigEndian;
    if (std::memcmp(data, "gfcs", 4) == 0)
        bigEndian = false;
    else if (std::memcmp(data, "scfg", 4) == 0)
        bigEndian = true;
    else
        return 0;

    size_t loaded = 0;
    size_t at = 4;
    // at never passes size, so the unsigned difference cannot wrap; a tail shorter than a header
    // is ignored.
    while (size - at >= kRecordHeaderBytes) {
        const unsigned char* p = data + at;
        auto section = static_cast<int32_t>(ReadField(p, 4, bigEndian));
        auto key = static_cast<int32_t>(ReadField(p + 4, 4, bigEndian));
        uint64_t bits = ReadField(p + 8, 8, bigEndian);
        uint64_t length = ReadField(p + 16, 4, bigEndian);
        at += kRecordHeaderBytes;
        if (length == 0) {
            double number;
            // Copying the bits turns the reassembled integer into a double without breaking
            // aliasing rules.
            std::memcpy(&number, &bits, sizeof number);
            SetD(section, key, number);
        } else {
            // Comparing with the bytes left avoids overflow in a sum. A cut-off text ends the
            // load, and the records already stored remain.
            if (length > size - at) break;
            // The stored text ends in a zero byte; a text without one ends at the record's end.
            const char* text = reinterpret_cast<const char*>(data + at);
            SetS(section, key, std::string(text, std::find(text, text + length, '\0')).c_str());
            at += length;
        }
        ++loaded;
    }
    return loaded;
}
