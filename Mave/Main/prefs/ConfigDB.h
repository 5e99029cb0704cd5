#pragma once
// The built-in configuration: numbers and texts addressed by a section and a key, both four-character
// codes (FourCC). The process-wide `config` is filled once from config_bin during the single-threaded
// core start-up and only read afterwards; reads take no lock.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Four ASCII characters packed into 32 bits, the first in the most significant byte.
constexpr int32_t FourCC(const char (&code)[5]) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint8_t>(code[0])) << 24 |
                                static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 16 |
                                static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 8 |
                                static_cast<uint32_t>(static_cast<uint8_t>(code[3])));
}

struct ConfigEntry {
    int32_t section;
    int32_t key;
    double number;                    // 0 for text entries
    std::optional<std::string> text;  // the text of a text entry
};

// A hash table of entries: a pair lives in bucket (section XOR key) mod kBuckets, each bucket in
// insertion order; a pair occurs at most once.
class ConfigDB {
public:
    static constexpr int kBuckets = 71;

    // Replace any entry of the pair by a number entry.
    void SetD(int32_t section, int32_t key, double number);
    // Replace any entry of the pair by a copy of text with number 0; a null text stores no text.
    void SetS(int32_t section, int32_t key, const char* text);

    // The entry of the pair, or null.
    const ConfigEntry* Find(int32_t section, int32_t key) const;
    // The entry's number; 0 when absent.
    double GetD(int32_t section, int32_t key) const;
    // The entry's number rounded to the nearest integer (clamped to the int range); 0 when absent.
    int GetI(int32_t section, int32_t key) const;

    // Number of entries in all buckets.
    size_t Count() const;

    // Loads the records of a blob laid out as config_bin (ConfigBin.h): after the magic "gfcs" the
    // fields are little-endian, after "scfg" big-endian. Any other magic loads nothing; a record cut
    // short at the end is dropped. Returns the number of records loaded.
    size_t LoadBlob(const unsigned char* data, size_t size);

private:
    std::vector<ConfigEntry>& BucketOf(int32_t section, int32_t key);
    const std::vector<ConfigEntry>& BucketOf(int32_t section, int32_t key) const;
    void Remove(int32_t section, int32_t key);

    std::vector<ConfigEntry> buckets_[kBuckets];
};

// The built-in configuration of the process; empty until the core instance loads config_bin.
extern ConfigDB config;
