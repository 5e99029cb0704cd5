/*
 * Builds scene trees for the tests, writes them as files or as hand-made streams, and compares or
 * prints the results. Stream::Tree produces the file grammar independently of NodeTab::Save, so
 * tests can set one against the other and can ask for the other byte order. A typical test builds
 * a tree, saves or streams it, loads it into another scene and passes both roots to SameTree. The
 * builders raise undoSuppress while they work and lower it again, so building leaves no edit
 * records behind.
 */
#include "SceneFiles.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

#include "Mave/Main/scene/Datum.h"
#include "Mave/Main/scene/ListHdr.h"

namespace scenefiles {

std::string TestFolder() {
    const char* base = std::getenv("QV_TEST_TMP");
    // Null outside a running test, so call this only from a test or its SetUp.
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::filesystem::path folder = std::filesystem::path(base ? base : "/tmp") / "scene" /
                                   (std::string(test->test_suite_name()) + "." + test->name());
    // Files from an earlier run would otherwise still be there, and a test for a missing file
    // could find one.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder.string();
}

void BuildSampleTree(Scene& scene) {
    scene.undoSuppress++;
    // Slot 5 is skipped and stays null, so the root has 17 slots with a gap among them.
    for (int slot = 0; slot < 17; ++slot)
        if (slot != 5) scene.Sprout(slot);
    scene.Sprout(0, 0);
    const int32_t count = 3;
    const double aspect = 1.777;
    const RUID id = 0x0123456789ABCDEFLL;
    const double vec[3] = {1, -2, 3.5};
    scene.Set(DT_INT, &count, 4, 0, 0, 0);
    scene.Set(DT_DBL, &aspect, 8, 0, 0, 1);
    // Thirteen bytes: twelve characters and the terminator. WriteFlippedSample looks for this text
    // in the saved file, so change both together.
    scene.Set(DT_STR, "shot one.mov", 13, 0, 0, 3);
    scene.Set(DT_RUID, &id, 8, 0, 0, 4);
    scene.Set(DT_VEC, vec, 24, 0, 0, 5);
    const unsigned char strange[5] = {1, 2, 3, 4, 5};
    scene.Set(40, strange, 5, 0, 0, 6);
    const int32_t selection[2] = {7, -8};
    unsigned char keysel[10] = {};
    std::memcpy(keysel, selection, 8);
    scene.Set(DT_KEYSEL, keysel, 10, 0, 0, 7);

    scene.Sprout(1, 0);
    const GenKey prototype = {{1, 0, 0}, -1, 1};
    // Gives the slot its record type, record size and prototype. The sets below then add records
    // by index; at k = 2 the key is (3, 1, -2) at frame 20 with type 0.
    scene.SetList(DT_GENKEY, &prototype, 32, 1, 0, 24);
    for (int k = 0; k < 5; ++k) {
        const GenKey key = {{1.0 + k, 0.5 * k, -k * 1.0}, 10 * k, k % 2};
        scene.Set(DT_GENKEY, &key, 32, 1, 0, 24, k);
    }
    const double point[2] = {0.25, -0.75};
    scene.SetList(DT_PNT, point, 16, 1, 0, 29);
    // Setting record 3 of a list that has none yet makes it grow past records that were never set.
    scene.Set(DT_PNT, point, 16, 1, 0, 29, 3);
    unsigned char fov[16] = {};
    std::memcpy(fov, &aspect, 8);
    scene.Set(DT_FOVKEY, fov, 16, 1, 0, 30);
    const uint32_t enable = 0x80000007u;
    scene.SetList(DT_ENAKEY, &enable, 4, 1, 0, 31);
    scene.Set(DT_ENAKEY, &enable, 4, 1, 0, 31, 1);
    const int32_t zero = 0;
    scene.SetList(DT_INT, &zero, 4, 1, 0, 32);  // an empty list
    scene.Sprout(1, 0, 40);
    // One byte without a terminator, in slot 2 of a new table whose slots 0 and 1 stay null.
    scene.Set(DT_CHAR, "x", 1, 1, 0, 40, 2);
    scene.Sprout(3, 0);
    scene.Sprout(3, 1);
    scene.Set(DT_INT, &count, 4, 3, 1, 1);
    scene.undoSuppress--;
}

namespace {

// Record sizes the random trees use for a code: the created size, or any for the free-form codes.
int RandomSize(int type, std::mt19937& rng) {
    switch (type) {
        case DT_STR:
        case DT_LAY:
        case DT_KEYSEL:
        case DT_INTARR:
        case DT_TEXTURE:
        case DT_ALPHAS:
        case 44:
            // From 0 to 39 bytes, so empty values occur too.
            return static_cast<int>(rng() % 40);
        case DT_DBL:
            // One double or nine, as both lengths are used under this code.
            return rng() % 2 ? 8 : 72;
        case DT_INT:
        case DT_ENAKEY:
        case DT_FLT:
            return 4;
        case DT_VEC:
            return 24;
        case DT_XFM:
            return 96;
        case DT_XFKEY:
            return 104;
        case DT_FOVKEY:
        case DT_FACE:
        case DT_PNT:
        case DT_INDIV:
        case DT_SN_HIST:
            return 16;
        case DT_MOTEST:
            return 168;
        case DT_GENKEY:
        case DT_LEVKEY:
        case DT_BLIP:
        case DT_TRILINK:
            return 32;
        case DT_HEXKEY:
            return 56;
        case DT_RUID:
            return 8;
        // Reached by DT_CHAR among the types drawn below, which therefore gets 12 bytes.
        default:
            return 12;
    }
}

void FillRandom(std::vector<unsigned char>& bytes, std::mt19937& rng) {
    for (auto& b : bytes) b = static_cast<unsigned char>(rng());
}

// Fills the table that path leads to, where path holds the slot indices from the root. Each slot
// becomes a table, a list or a datum, or stays null: kind 3 does nothing, nor does kind 0 or 1
// where its depth condition fails.
void RandomTable(Scene& scene, std::mt19937& rng, std::vector<int>& path, int depth) {
    static const int kTypes[] = {DT_INT,    DT_DBL,    DT_STR,  DT_VEC,    DT_XFM,    DT_XFKEY,
                                 DT_FOVKEY, DT_PNT,    DT_BLIP, DT_MOTEST, DT_ENAKEY, DT_CHAR,
                                 DT_GENKEY, DT_KEYSEL, DT_RUID, DT_HEXKEY, 44};
    const int slots = 1 + static_cast<int>(rng() % 6);
    for (int slot = 0; slot < slots; ++slot) {
        path.push_back(slot);
        // Unused levels stay -1. A table is only entered while path has fewer than four indices,
        // so path never outgrows this array.
        int at[4] = {-1, -1, -1, -1};
        for (size_t i = 0; i < path.size(); ++i) at[i] = path[i];
        const int kind = static_cast<int>(rng() % 4);
        const int type = kTypes[rng() % (sizeof kTypes / sizeof kTypes[0])];
        // Type and size are drawn even if the slot then takes neither. Moving or dropping a draw
        // changes every later one, and with it the tree each seed stands for.
        int size = RandomSize(type, rng);
        if (kind == 0 && depth > 0 && path.size() < 4) {
            scene.Sprout(at[0], at[1], at[2], at[3]);
            RandomTable(scene, rng, path, depth - 1);
        } else if (kind == 1 && path.size() < 4) {
            // The reader refuses lists whose records have no bytes, so such a tree could not be
            // loaded again.
            if (size == 0) size = 1;
            std::vector<unsigned char> record(size);
            FillRandom(record, rng);
            scene.SetList(type, record.data(), size, at[0], at[1], at[2], at[3]);
            const int n = static_cast<int>(rng() % 5);
            for (int e = 0; e < n; ++e) {
                FillRandom(record, rng);
                int element[5] = {at[0], at[1], at[2], at[3], -1};
                // The record index goes just after the list's own path: record e of the list at
                // {2, 0} is {2, 0, e, -1, -1}.
                element[path.size()] = e;
                scene.Set(type, record.data(), size, element[0], element[1], element[2], element[3],
                          element[4]);
            }
        } else if (kind == 2) {
            std::vector<unsigned char> value(size);
            FillRandom(value, rng);
            scene.Set(type, value.data(), size, at[0], at[1], at[2], at[3]);
        }
        path.pop_back();
    }
}

}  // namespace

// The generator's sequence is fixed by the C++ standard, so a seed gives the same draws on every
// platform.
void BuildRandomTree(Scene& scene, unsigned seed, int depth) {
    std::mt19937 rng(seed);
    std::vector<int> path;
    scene.undoSuppress++;
    RandomTable(scene, rng, path, depth);
    scene.undoSuppress--;
}

bool SaveTree(const NodeTab& root, const std::string& path, const char* mode) {
    gzFile out = gzopen(path.c_str(), mode);
    if (!out) return false;
    const int written = root.Save(out);
    // The file is closed even after a failed save, since the close is evaluated first. Its result
    // counts too, because zlib may write buffered data only then.
    return gzclose(out) == Z_OK && written == 1;
}

Stream& Stream::Int(int32_t value) {
    unsigned char b[4];
    std::memcpy(b, &value, 4);
    // Turns the word end for end: bytes 11 00 00 00 become 00 00 00 11.
    if (swapped) std::swap(b[0], b[3]), std::swap(b[1], b[2]);
    bytes.insert(bytes.end(), b, b + 4);
    return *this;
}

Stream& Stream::Bytes(const void* data, size_t n) {
    const unsigned char* b = static_cast<const unsigned char*>(data);
    bytes.insert(bytes.end(), b, b + n);
    return *this;
}

Stream& Stream::Record(int type, const void* data, int length) {
    // MasterSwap works in place, so it gets a copy and the caller's tree stays as it was.
    std::vector<unsigned char> copy(static_cast<const unsigned char*>(data),
                                    static_cast<const unsigned char*>(data) + length);
    if (swapped && length > 0) MasterSwap(type, copy.data(), length);
    return Bytes(copy.data(), copy.size());
}

// Writes a node's body without its type code, which the parent table puts in front of it; the root
// therefore has none. A null slot is the code 0 alone.
Stream& Stream::Tree(const NodeHdr& node) {
    if (node.Type() == 1) {
        const NodeTab& table = static_cast<const NodeTab&>(node);
        Int(table.count);
        for (int i = 0; i < table.count; ++i) {
            Int(table.children[i] ? table.children[i]->Type() : 0);
            if (table.children[i]) Tree(*table.children[i]);
        }
    } else if (node.Type() == 2) {
        const ListHdr& list = static_cast<const ListHdr&>(node);
        // The prototype precedes the records, so a list of n records takes n + 1 of them in the
        // stream.
        Int(list.type).Int(list.size).Int(list.count).Record(list.type, list.prototype, list.size);
        for (int i = 0; i < list.count; ++i) Record(list.type, list.Record(i), list.size);
    } else {
        const Datum& datum = static_cast<const Datum&>(node);
        Int(datum.length).Record(datum.type, datum.data, datum.length);
    }
    return *this;
}

// With a null mode the bytes go out as they are, otherwise through zlib with that mode. A failed
// ASSERT leaves only this function, and the calling test runs on.
void WriteFile(const std::string& path, const std::vector<unsigned char>& bytes, const char* mode) {
    if (!mode) {
        FILE* out = std::fopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
        return;
    }
    gzFile out = gzopen(path.c_str(), mode);
    ASSERT_NE(out, nullptr);
    if (!bytes.empty()) {
        ASSERT_EQ(gzwrite(out, bytes.data(), static_cast<unsigned>(bytes.size())),
                  static_cast<int>(bytes.size()));
    }
    ASSERT_EQ(gzclose(out), Z_OK);
}

std::vector<unsigned char> ReadFile(const std::string& path) {
    std::vector<unsigned char> bytes;
    FILE* in = std::fopen(path.c_str(), "rb");
    // A file that cannot be opened looks the same to the caller as an empty one.
    if (!in) return bytes;
    unsigned char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(in);
    return bytes;
}

// On a mismatch, why receives the first difference found, and each enclosing table puts its slot
// in front, as in "slot 1: slot 0: records differ". It is left untouched when the trees are equal.
bool SameTree(const NodeHdr* a, const NodeHdr* b, std::string* why) {
    if (!a || !b) {
        if (a != b) *why = "null against a node";
        return a == b;
    }
    // The code of a datum is its value type, so this also tells apart two datums with equal bytes
    // but different types.
    if (a->Type() != b->Type()) {
        *why = "kinds " + std::to_string(a->Type()) + " and " + std::to_string(b->Type());
        return false;
    }
    if (a->Type() == 1) {
        const NodeTab& x = static_cast<const NodeTab&>(*a);
        const NodeTab& y = static_cast<const NodeTab&>(*b);
        if (x.count != y.count) {
            *why = "slot counts " + std::to_string(x.count) + " and " + std::to_string(y.count);
            return false;
        }
        for (int i = 0; i < x.count; ++i) {
            if (!SameTree(x.children[i], y.children[i], why)) {
                *why = "slot " + std::to_string(i) + ": " + *why;
                return false;
            }
        }
        return true;
    }
    if (a->Type() == 2) {
        const ListHdr& x = static_cast<const ListHdr&>(*a);
        const ListHdr& y = static_cast<const ListHdr&>(*b);
        // Compared before any bytes, because the lengths used below must hold for both lists.
        if (x.type != y.type || x.size != y.size || x.count != y.count) {
            *why = "list headers differ";
            return false;
        }
        if (x.size > 0 && std::memcmp(x.prototype, y.prototype, x.size) != 0) {
            *why = "prototypes differ";
            return false;
        }
        // The records lie in one block, so a single comparison covers them. The count is widened
        // before multiplying so that the product cannot overflow an int.
        if (x.count > 0 && x.size > 0 &&
            std::memcmp(x.data, y.data, static_cast<size_t>(x.count) * x.size) != 0) {
            *why = "records differ";
            return false;
        }
        return true;
    }
    const Datum& x = static_cast<const Datum&>(*a);
    const Datum& y = static_cast<const Datum&>(*b);
    if (x.length != y.length || (x.length > 0 && std::memcmp(x.data, y.data, x.length) != 0)) {
        *why = "datum bytes differ";
        return false;
    }
    return true;
}

std::string DumpText(const NodeHdr& node, const char* prefix) {
    char* text = nullptr;
    size_t length = 0;
    FILE* out = open_memstream(&text, &length);
    node.Dump(out, prefix);
    // The stream sets text and length for good only when it is closed, so both are read after
    // this. The buffer then belongs to the caller and has to be freed.
    std::fclose(out);
    std::string result(text, length);
    std::free(text);
    return result;
}

}  // namespace scenefiles
