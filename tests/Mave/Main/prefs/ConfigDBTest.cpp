/*
 * Exercises ConfigDB, a store of numbers and optional texts under a section and key pair, both
 * loaded from a binary blob and set by hand. The blob tests parse the built-in bytes with a second
 * reader, WalkRecords, and use its offsets to derive byte-swapped, cut or corrupted copies whose
 * results are known in advance. Loaded puts each copy into a fresh database, so the global config
 * stays out of it. The remaining tests cover replacement of a pair and rounding on integer reads.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Mave/Main/prefs/ConfigBin.h"
#include "Mave/Main/prefs/ConfigDB.h"

namespace {

// A record is a 20-byte header, made of section, key, an 8-byte number and the text length,
// followed by textLength bytes of text.
struct RecordSpan {
    int32_t section;
    int32_t key;
    size_t offset;  // of the record's first byte
    uint32_t textLength;
};

// Assembling from single bytes gives the same value whatever the host byte order and needs no
// alignment. The casts keep a top byte of 0x80 or more from being shifted into a sign bit.
uint32_t ReadLE32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The records of a little-endian blob, read independently of ConfigDB.
std::vector<RecordSpan> WalkRecords(const std::vector<unsigned char>& blob) {
    std::vector<RecordSpan> records;
    // Records start after the 4-byte magic. The blob must hold at least those 4 bytes, because the
    // subtraction below is unsigned and would wrap.
    size_t at = 4;
    while (blob.size() - at >= 20) {
        RecordSpan r{static_cast<int32_t>(ReadLE32(&blob[at])), static_cast<int32_t>(ReadLE32(&blob[at + 4])),
                     at, ReadLE32(&blob[at + 16])};
        // Comparing the length with what is left, rather than adding it to the offset, cannot
        // overflow for a huge length.
        if (r.textLength > blob.size() - at - 20) break;
        records.push_back(r);
        at += 20 + r.textLength;
    }
    // A partial record ends the loop early and leaves the offset short of the end, so stray bytes
    // fail here.
    EXPECT_EQ(at, blob.size());
    return records;
}

std::vector<unsigned char> BuiltInBlob() { return {config_bin, config_bin + config_bin_size}; }

// The same records with every field byte-swapped and the magic "scfg".
std::vector<unsigned char> ByteSwapped(const std::vector<unsigned char>& blob) {
    std::vector<unsigned char> swapped = blob;
    std::memcpy(swapped.data(), "scfg", 4);
    for (const RecordSpan& r : WalkRecords(blob)) {
        size_t at = r.offset;
        // Widths of section, key, number and text length in record order. Text bytes stay as they
        // are, and reading from blob while writing to swapped keeps the reversal from overwriting
        // its own source.
        for (int width : {4, 4, 8, 4}) {
            for (int i = 0; i < width; ++i) swapped[at + i] = blob[at + width - 1 - i];
            at += width;
        }
    }
    return swapped;
}

ConfigDB Loaded(const std::vector<unsigned char>& blob, size_t* records = nullptr) {
    ConfigDB db;
    size_t n = db.LoadBlob(blob.data(), blob.size());
    if (records) *records = n;
    return db;
}

const int32_t kCcf1 = FourCC("ccf1");

}  // namespace

TEST(ConfigDB, FourCCPacksTheFirstCharacterHigh) {
    EXPECT_EQ(kCcf1, 1667458609);
    EXPECT_EQ(kCcf1, 0x63636631);
    EXPECT_EQ(FourCC("ccft"), 1667458676);
}

TEST(ConfigDB, BuiltInBlobShape) {
    std::vector<unsigned char> blob = BuiltInBlob();
    // The magic and 184 headers of 20 bytes make 3684 bytes, which leaves 107 for all the texts.
    EXPECT_EQ(blob.size(), 3791u);
    ASSERT_GE(blob.size(), 8u);
    // The magic, then the first section FourCC stored little-endian.
    EXPECT_EQ(std::string(blob.begin(), blob.begin() + 8), "gfcs0fcc");
    EXPECT_EQ(WalkRecords(blob).size(), 184u);
    EXPECT_EQ(config.Count(), 0u);  // filled only by the core's start-up
}

TEST(ConfigDB, BuiltInLookups) {
    size_t records = 0;
    ConfigDB db = Loaded(BuiltInBlob(), &records);
    EXPECT_EQ(records, 184u);
    EXPECT_EQ(db.Count(), 184u);
    EXPECT_EQ(db.GetI(kCcf1, FourCC("mtkl")), 12);
    EXPECT_EQ(db.GetI(FourCC("ccf4"), FourCC("Mtkc")), 4000);
    EXPECT_EQ(db.GetD(FourCC("afsl"), FourCC("mntf")), 0.66);
    // A double holds a 32-bit integer exactly, so a FourCC stored as a number comes back unchanged
    // through GetI.
    EXPECT_EQ(db.GetD(FourCC("glob"), FourCC("dcor")), 1667458609.0);
    EXPECT_EQ(db.GetI(FourCC("glob"), FourCC("dcor")), kCcf1);
    EXPECT_EQ(db.GetD(FourCC("ccf0"), FourCC("type")), FourCC("ccft"));
    EXPECT_EQ(db.GetD(FourCC("ccf3"), FourCC("bmat")), 0.0556);
    EXPECT_EQ(db.GetI(FourCC("afsl"), FourCC("mndf")), 10);

    const ConfigEntry* name = db.Find(FourCC("crpn"), FourCC("name"));
    ASSERT_NE(name, nullptr);
    ASSERT_TRUE(name->text.has_value());
    EXPECT_EQ(*name->text, "Crash Pan (old)");
    EXPECT_EQ(name->number, 0);
    EXPECT_FALSE(db.Find(kCcf1, FourCC("mtkl"))->text.has_value());

    // Absent pairs: a key the section lacks, an unknown section.
    EXPECT_EQ(db.Find(FourCC("ccf0"), FourCC("mxad")), nullptr);
    EXPECT_EQ(db.GetI(FourCC("afsl"), FourCC("mtkl")), 0);
    EXPECT_EQ(db.GetD(FourCC("none"), FourCC("none")), 0);
    EXPECT_EQ(ConfigDB().GetD(kCcf1, FourCC("mtkl")), 0);
}

TEST(ConfigDB, ByteSwappedBlobLoadsTheSameEntries) {
    std::vector<unsigned char> blob = BuiltInBlob();
    size_t swappedRecords = 0;
    ConfigDB plain = Loaded(blob);
    ConfigDB swapped = Loaded(ByteSwapped(blob), &swappedRecords);
    EXPECT_EQ(swappedRecords, 184u);
    EXPECT_EQ(swapped.Count(), plain.Count());
    for (const RecordSpan& r : WalkRecords(blob)) {
        const ConfigEntry* a = plain.Find(r.section, r.key);
        const ConfigEntry* b = swapped.Find(r.section, r.key);
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->number, b->number);
        EXPECT_EQ(a->text, b->text);
    }
}

TEST(ConfigDB, DamagedBlobs) {
    std::vector<unsigned char> blob = BuiltInBlob();
    std::vector<RecordSpan> records = WalkRecords(blob);
    const RecordSpan& last = records.back();
    // Walks back to the last record that carries text. Its index is also the number of records
    // before it, hence the count expected after cutting into that text.
    size_t lastText = records.size() - 1;
    while (records[lastText].textLength == 0) --lastText;
    const size_t textEnd = records[lastText].offset + 20 + records[lastText].textLength;
    const struct {
        const char* name;
        std::vector<unsigned char> data;
        size_t expected;
    } kCases[] = {
        {"empty", {}, 0},
        {"magic only", {'g', 'f', 'c', 's'}, 0},
        {"unknown magic",
         [&] {
             auto b = blob;
             b[0] = 'x';
             return b;
         }(),
         0},
        {"cut inside the last record's header",
         std::vector<unsigned char>(blob.begin(), blob.begin() + last.offset + 10), 183},
        {"cut inside the last text", std::vector<unsigned char>(blob.begin(), blob.begin() + textEnd - 1),
         lastText},
        {"text length beyond the end",
         [&] {
             auto b = std::vector<unsigned char>(blob.begin(), blob.begin() + last.offset + 20);
             // The header is complete but claims 0xffffffff bytes of text with none following, so
             // the record must be refused.
             b[last.offset + 16] = b[last.offset + 17] = b[last.offset + 18] = b[last.offset + 19] = 0xff;
             return b;
         }(),
         183},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        size_t loaded = 0;
        ConfigDB db = Loaded(c.data, &loaded);
        EXPECT_EQ(loaded, c.expected);
        EXPECT_EQ(db.Count(), c.expected);
    }
    EXPECT_EQ(ConfigDB().LoadBlob(nullptr, 10), 0u);
}

TEST(ConfigDB, TextWithoutFinalZeroEndsAtTheRecord) {
    std::vector<unsigned char> blob = {'g', 'f', 'c', 's'};
    // Section ccf1 and key name, low byte first. A zero number, a length of 3 and three letters
    // without a terminator follow, so the length alone has to end the text.
    for (unsigned char b : {'1', 'f', 'c', 'c', 'e', 'm', 'a', 'n'}) blob.push_back(b);
    blob.insert(blob.end(), 8, 0);
    for (unsigned char b : {'\3', '\0', '\0', '\0', 'a', 'b', 'c'}) blob.push_back(b);
    ConfigDB db = Loaded(blob);
    const ConfigEntry* entry = db.Find(kCcf1, FourCC("name"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->text, std::string("abc"));
}

TEST(ConfigDB, SettingReplacesThePair) {
    ConfigDB db;
    const int32_t s = 0;
    // Keys 1, 72 and 143 share bucket 1.
    db.SetD(s, 1, 10);
    db.SetS(s, 72, "text");
    db.SetD(s, 143, 30);
    db.SetD(s, 1, 11);
    EXPECT_EQ(db.Count(), 3u);
    EXPECT_EQ(db.GetD(s, 1), 11);
    EXPECT_EQ(db.Find(s, 72)->text, std::string("text"));
    EXPECT_EQ(db.GetD(s, 143), 30);

    db.SetD(s, 72, 5);  // a number over a text drops the text
    EXPECT_FALSE(db.Find(s, 72)->text.has_value());
    EXPECT_EQ(db.GetD(s, 72), 5);
    db.SetS(s, 143, "over");  // a text over a number stores number 0
    EXPECT_EQ(db.GetD(s, 143), 0);
    EXPECT_EQ(db.Find(s, 143)->text, std::string("over"));
    db.SetS(s, 143, nullptr);
    EXPECT_FALSE(db.Find(s, 143)->text.has_value());
    EXPECT_EQ(db.Count(), 3u);

    // Sections and keys with the high bit set hash as unsigned numbers.
    db.SetD(FourCC("\xff\xff\xff\xff"), 7, 1);
    EXPECT_EQ(db.GetD(-1, 7), 1);
}

// Halves go away from zero, so -2.5 gives -3. Values outside the int range clamp to its ends, and
// NaN gives 0.
TEST(ConfigDB, GetIRoundsToNearest) {
    const struct {
        double number;
        int expected;
    } kCases[] = {{2.4, 2}, {2.5, 3}, {-2.5, -3}, {-0.4, 0}, {1e12, INT_MAX}, {-1e12, INT_MIN}, {NAN, 0}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.number);
        ConfigDB db;
        db.SetD(1, 2, c.number);
        EXPECT_EQ(db.GetI(1, 2), c.expected);
    }
}
