/*
 * Saves a small preset tree as JSON text or a file, loads it back, and feeds the loader broken and
 * unusual text. The fixture builds the tree, SaveText writes it through the store and Wrap builds
 * input by hand; LoadString then returns detached presets, held by Loaded, or replaces the
 * children of a source. The uid list, version and error text are read as well as written by these
 * calls, so what one call leaves in them can change the next.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "Mave/Main/presets/WFJSONNode.h"
#include "Mave/Main/presets/WFPresetFile.h"
#include "Mave/Main/presets/WFPresetStore.h"
#include "PresetFixtures.h"
#include "tests/Rin/ScratchFolder.h"

namespace {

using namespace presets_test;

// Owns the presets a load hands back.
struct Loaded {
    Tab<WFPreset*> presets;
    ~Loaded() {
        for (int i = 0; i < presets.count; ++i) delete presets[i];
    }
};

// The version goes in unquoted, as a JSON number; an empty presets string gives an empty list.
std::string Wrap(const std::string& presets, const char* version = "1.8125") {
    return std::string("{\"QuorvistaPresetType\": \"folder\", \"PresetVersion\": ") + version +
           ", \"Presets\": [" + presets + "]}";
}

// An empty uid list saves the children of the given source as a folder and is filled with their
// uids. A list with entries is taken as the selection and saved as a collection, so a caller that
// reuses it must clear it to get a folder again. noTime 1 leaves out the timestamps, which change
// from run to run.
std::string SaveText(WFPresetStore& store, int mode, int source, Tab<RUID>& uids, int noTime = 1) {
    BigString out;
    RString error;
    EXPECT_EQ(store.SaveString(mode, source, out, uids, error, noTime), 1);
    EXPECT_STREQ(error.Text(), "");
    return out.Text();
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

WFPreset* WithUid(RUID uid, const char* name, const char* type) {
    WFPreset* p = Named(name, type);
    p->uid = uid;
    return p;
}

// Built-in (0) holds Rooms (uid 2001); User (1) holds Look (1001) with a child Kid (1002).
struct FileFixture : ::testing::Test {
    WFPresetStore store;
    WFPreset* builtin = Named("Built-in");
    WFPreset* user = Named("User");
    WFPreset* look = WithUid(1001, "Look", "Lookup");

    // The order on root gives the source indexes, and the order of the AppendValue calls is the
    // order in which values are saved and compared.
    void SetUp() override {
        setenv("QUORVISTA_USER_FOLDER", ScratchFolder().c_str(), 1);
        builtin->AddChild(WithUid(2001, "Rooms", "Rooms"));
        look->description = "soft";
        // The path is stale: uid 2001 resolves, so a save writes where the target is now,
        // /Built-in/Rooms, instead of /old/place.
        look->SetLink(2001, "/old/place", "Rooms");
        look->AppendValue(WFNewDblValue("gain", 0.123456789));
        WFPresetVal* label = WFNewStrValue("label", "caf\xC3\xA9");
        label->SetTooltip("help");
        look->AppendValue(label);
        // The magnitude is one more than 2 to the 53rd, which a double can't hold exactly. It
        // survives because i64 values are saved as quoted strings.
        look->AppendValue(WFNewI64Value("big", INT64_C(-9007199254740993)));
        const double point[2] = {1.5, -2};
        look->AppendValue(WFNewArrayValue("pos", kWFPnt, point));
        look->AppendValue(new WFPresetVal(kWFMissing, "gone"));
        WFPresetVal* window = WFNewI64Value("window", 5);
        // A value of this type is left out of the saved text, so the values after it have lower
        // indexes when read back.
        window->type = kWFHwnd;
        look->AppendValue(window);
        look->AddChild(WithUid(1002, "Kid", "K"));
        user->AddChild(look);
        store.root->AddChild(builtin);
        store.root->AddChild(user);
    }
};

TEST_F(FileFixture, WritesTheDocumentedLayout) {
    Tab<RUID> uids;
    // Double and string values carry no type entry, while i64 and pnt do. Kid shows that an empty
    // description, link, value list or child list is omitted, not written empty.
    EXPECT_EQ(SaveText(store, 0, 1, uids),
              "{\n"
              "  \"QuorvistaPresetType\": \"folder\",\n"
              "  \"Version\": \"2027\",\n"
              "  \"Build\": \"2026.12.6805\",\n"
              "  \"PresetVersion\": 1.8125,\n"
              "  \"source\": \"User\",\n"
              "  \"Presets\": [\n"
              "    {\n"
              "      \"uid\": \"1001\",\n"
              "      \"name\": \"Look\",\n"
              "      \"type\": \"Lookup\",\n"
              "      \"description\": \"soft\",\n"
              "      \"linkID\": \"2001\",\n"
              "      \"linkPathName\": \"/Built-in/Rooms\",\n"
              "      \"linkPresetType\": \"Rooms\",\n"
              "      \"values\": {\n"
              "        \"gain\": {\n"
              "          \"value\": 0.12345679\n"
              "        },\n"
              "        \"label\": {\n"
              "          \"value\": \"caf\\u00E9\",\n"
              "          \"tooltip\": \"help\"\n"
              "        },\n"
              "        \"big\": {\n"
              "          \"type\": \"i64\",\n"
              "          \"value\": \"-9007199254740993\"\n"
              "        },\n"
              "        \"pos\": {\n"
              "          \"type\": \"pnt\",\n"
              "          \"value\": [1.5, -2]\n"
              "        },\n"
              "        \"gone\": {\n"
              "          \"value\": null\n"
              "        }\n"
              "      },\n"
              "      \"children\": [\n"
              "        {\n"
              "          \"uid\": \"1002\",\n"
              "          \"name\": \"Kid\",\n"
              "          \"type\": \"K\"\n"
              "        }\n"
              "      ]\n"
              "    }\n"
              "  ]\n"
              "}\n");
    ASSERT_EQ(uids.count, 1);
    EXPECT_EQ(uids[0], 1001);

    // The list still holds 1001, so this save is a collection without a source entry, and UTCTime
    // is directly followed by Presets.
    const std::string timed = SaveText(store, 0, 1, uids, 0);
    EXPECT_NE(timed.find(" local\",\n  \"UTCTime\": \""), std::string::npos);
    EXPECT_NE(timed.find(" UTC\",\n  \"Presets\": ["), std::string::npos);
}

// A filled uid list outranks the source index: 1 is passed here, yet Rooms from Built-in is saved
// too.
TEST_F(FileFixture, CollectionsAndUnresolvedLinks) {
    builtin->children[0]->SetName("Renamed");
    look->children[0]->SetLink(5555, "/nowhere/x", "Nothing");
    Tab<RUID> uids;
    uids.Append(1002);
    // No preset has this uid. It is passed over without an error and stays in the list.
    uids.Append(424242);
    uids.Append(2001);
    const std::string text = SaveText(store, 0, 1, uids);
    EXPECT_EQ(text.find("\"source\""), std::string::npos);
    EXPECT_NE(text.find("\"QuorvistaPresetType\": \"collection\""), std::string::npos);
    // The output follows the order of the list, not of the tree.
    EXPECT_LT(text.find("\"Kid\""), text.find("\"Renamed\""));
    // Nothing has uid 5555, so the stored path is written as it stands.
    EXPECT_NE(text.find("\"linkID\": \"5555\",\n      \"linkPathName\": \"/nowhere/x\""), std::string::npos);
    EXPECT_EQ(uids.count, 3);

    // Otherwise the next save would be a collection again, and Look, whose link is checked, would
    // not be in it.
    uids.Clear();
    const std::string folder = SaveText(store, 0, 1, uids);
    EXPECT_NE(folder.find("\"linkPathName\": \"/Built-in/Renamed\""), std::string::npos);
}

TEST_F(FileFixture, ReadsBackFieldByField) {
    const double rgb[3] = {300, -4, 127.5};
    const double vec[3] = {1, 2, 3};
    const double rect[4] = {0, 0, 1920, 1080};
    double octet[8];
    double xform[12];
    for (int i = 0; i < 8; ++i) octet[i] = -i;
    for (int i = 0; i < 12; ++i) xform[i] = i / 3.0;
    look->AppendValue(WFNewArrayValue("rgb", kWFRgb, rgb));
    look->AppendValue(WFNewArrayValue("vec", kWFVec, vec));
    look->AppendValue(WFNewArrayValue("rect", kWFRect, rect));
    look->AppendValue(WFNewArrayValue("octet", kWFOctet, octet));
    look->AppendValue(WFNewArrayValue("xform", kWFXform, xform));
    WFPresetVal* json = new WFPresetVal(kWFJson, "json");
    json->SetText("{\"a\": [1, 2]}");
    look->AppendValue(json);
    look->AppendValue(new WFPresetVal(kWFNull, "nothing"));

    Tab<RUID> uids;
    const std::string text = SaveText(store, 0, 1, uids);
    Loaded loaded;
    double version = 0;
    RString error;
    ASSERT_TRUE(store.LoadString(text.c_str(), 0, loaded.presets, version, error));
    EXPECT_STREQ(error.Text(), "");
    EXPECT_EQ(version, kWFPresetVersion);
    ASSERT_EQ(loaded.presets.count, 1);
    const WFPreset& back = *loaded.presets[0];
    // The result belongs to no store, so it can keep uid 1001 although the store still has a Look
    // with that uid.
    EXPECT_EQ(back.store, nullptr);
    EXPECT_EQ(back.uid, 1001);
    EXPECT_STREQ(back.name.Text(), "Look");
    EXPECT_STREQ(back.type.Text(), "Lookup");
    EXPECT_STREQ(back.description.Text(), "soft");
    EXPECT_EQ(back.linkID, 2001);
    EXPECT_STREQ(back.linkPathName.Text(), "/Built-in/Rooms");
    EXPECT_STREQ(back.linkPresetType.Text(), "Rooms");
    ASSERT_EQ(back.children.count, 1);
    EXPECT_EQ(back.children[0]->uid, 1002);
    EXPECT_EQ(back.children[0]->parent, &back);

    const struct {
        const char* name;
        int type;
    } kValues[] = {{"gain", kWFDbl},    {"label", kWFStr},   {"big", kWFI64},   {"pos", kWFPnt},
                   {"gone", kWFNull},   {"rgb", kWFRgb},     {"vec", kWFVec},   {"rect", kWFRect},
                   {"octet", kWFOctet}, {"xform", kWFXform}, {"json", kWFJson}, {"nothing", kWFNull}};
    ASSERT_EQ(back.values.count, static_cast<int>(sizeof kValues / sizeof kValues[0]));  // "window" is gone
    for (int i = 0; i < back.values.count; ++i) {
        SCOPED_TRACE(kValues[i].name);
        const WFPresetVal& v = *back.values[i];
        EXPECT_STREQ(v.name, kValues[i].name);
        EXPECT_EQ(v.type, kValues[i].type);
        // Found by name, since the original still has window and its indexes no longer match.
        const WFPresetVal* original = look->FindValue(v.name);
        const int doubles = WFArrayLength(v.type);
        for (int d = 0; d < doubles; ++d) EXPECT_FLOAT_EQ(v.Doubles()[d], original->Doubles()[d]);
    }
    EXPECT_EQ(back.values[0]->number.d, 0.12345679);
    EXPECT_STREQ(back.values[1]->Text(), "caf\xC3\xA9");
    EXPECT_STREQ(back.values[1]->tooltip, "help");
    EXPECT_EQ(back.values[2]->number.i, INT64_C(-9007199254740993));
    // Components are limited to 0..255 and rounded, then packed: 300 becomes 255, -4 becomes 0 and
    // 127.5 becomes 128, so the sum is 8388863.
    EXPECT_EQ(back.values[5]->number.d, 255 + 128 * 65536);
    EXPECT_STREQ(back.values[10]->Text(), "{\"a\": [1, 2]}");
}

// These texts are refused as a whole. The type entry is checked before the list, so {} is reported
// as not a preset file although it has no list either.
TEST(WFPresetFileLoad, FileErrors) {
    const struct {
        std::string text;
        const char* message;
    } kCases[] = {
        {"", "Couldn't decode the JSON data"},
        {"{\"QuorvistaPresetType\": \"folder\", \"Presets\": [", "Couldn't decode the JSON data"},
        {"[1]", "JSON data isn't an associative list (JSON 'object')"},
        {"{}", "Not a Quorvista preset file"},
        {"{\"QuorvistaPresetType\": 3, \"Presets\": []}", "Not a Quorvista preset file"},
        {"{\"QuorvistaPresetType\": \"folder\"}", "No preset list in file"},
        {"{\"QuorvistaPresetType\": \"folder\", \"Presets\": {}}", "No preset list in file"},
        {Wrap("", "1.0"), "Preset file version 1 is older than 1.125 and can't be read."},
        {Wrap("", "1.124"), "Preset file version 1.124 is older than 1.125 and can't be read."},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        Loaded loaded;
        double version = kWFPresetVersion;
        RString error;
        EXPECT_FALSE(WFPresetStore().LoadString(c.text.c_str(), 0, loaded.presets, version, error));
        EXPECT_STREQ(error.Text(), c.message);
    }
    Loaded loaded;
    double version = 1.8125;
    RString error;
    // The text is good; the load fails because the error string isn't empty on entry. It must be
    // cleared before another load, as below.
    EXPECT_FALSE(WFPresetStore().LoadString(Wrap("").c_str(), 0, loaded.presets, version, error = "set"));
    EXPECT_STREQ(error.Text(), "Couldn't decode the JSON data");

    // A file without a version is taken at the caller's; "collection" loads like "folder".
    version = 1.5;
    error.Clear();
    const char* unversioned = "{\"QuorvistaPresetType\": \"collection\", \"Presets\": []}";
    EXPECT_TRUE(WFPresetStore().LoadString(unversioned, 0, loaded.presets, version, error));
    EXPECT_EQ(version, 1.5);
    EXPECT_TRUE(WFPresetStore().LoadString(Wrap("", "1.125").c_str(), 0, loaded.presets, version, error));
    EXPECT_EQ(version, 1.125);
    EXPECT_FALSE(WFPresetStore().LoadString(Wrap("", "1").c_str(), 0, loaded.presets, version, error));
    // A refusal for age also sets the version to 0, so the caller's value is lost.
    EXPECT_EQ(version, 0);
}

// A bad preset costs only itself: the load still returns true, and error holds the reason. A true
// result alone doesn't prove that each preset arrived.
TEST(WFPresetFileLoad, BadPresetsAreSkipped) {
    // Types are strict: a numeric uid or a null type counts as absent. A value that can't be read
    // drops the whole preset, not just that value. A vec with two numbers fails on its count, a
    // dbl with an array on its type. The last case, an object as the value, is dropped without a
    // message.
    const struct {
        const char* preset;
        const char* message;
    } kCases[] = {
        {"{\"uid\": 5, \"name\": \"n\", \"type\": \"t\"}", "Not a preset in preset file (no uid)."},
        {"{\"uid\": \"5\", \"type\": \"t\"}", "Not a preset in preset file (no name)."},
        {"{\"uid\": \"5\", \"name\": \"n\", \"type\": null}", "Not a preset in preset file (no type)."},
        {"7", "Not a preset in preset file (no uid)."},
        {"{\"uid\": \"5\", \"name\": \"n\", \"type\": \"t\", \"values\": {\"b\": true}}",
         "Unexpected JSON type in preset (bool)."},
        {"{\"uid\": \"5\", \"name\": \"n\", \"type\": \"t\", \"values\": {\"v\": {\"type\": \"vec\", "
         "\"value\": [1, 2]}}}",
         "Invalid type or count for JSON number array."},
        {"{\"uid\": \"5\", \"name\": \"n\", \"type\": \"t\", \"values\": {\"v\": {\"type\": \"dbl\", "
         "\"value\": [1]}}}",
         "Invalid type or count for JSON number array."},
        {"{\"uid\": \"5\", \"name\": \"n\", \"type\": \"t\", \"values\": {\"v\": [1, 2]}}", "No array type"},
        {"{\"uid\": \"5\", \"name\": \"n\", \"type\": \"t\", \"values\": {\"v\": {\"type\": \"rgb\", "
         "\"value\": \"x\"}}}",
         "Invalid type for JSON type/value pair."},
        {"{\"uid\": \"5\", \"name\": \"n\", \"type\": \"t\", \"values\": {\"v\": {\"value\": {\"a\": 1}}}}",
         ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.preset);
        // The good preset follows the bad one, so it is found only if loading goes on after the
        // failure.
        const std::string text =
            Wrap(std::string(c.preset) + ", {\"uid\": \"9\", \"name\": \"ok\", \"type\": \"t\"}");
        Loaded loaded;
        double version = kWFPresetVersion;
        RString error;
        ASSERT_TRUE(WFPresetStore().LoadString(text.c_str(), 0, loaded.presets, version, error));
        EXPECT_STREQ(error.Text(), c.message);
        ASSERT_EQ(loaded.presets.count, 1);
        EXPECT_STREQ(loaded.presets[0]->name.Text(), "ok");
    }
}

TEST(WFPresetFileLoad, ValueForms) {
    // A uid of 0 gets replaced by a new one. Under i64 a string is parsed as an integer, but the
    // number 1.5 becomes a plain double. In pnt the text component is read as 0, and tipOnly,
    // which has no value, gives no entry, so eight names yield seven values.
    const std::string text = Wrap(
        "{\"uid\": \"0\", \"name\": \"p\", \"type\": \"t\", \"linkID\": \"77\", \"values\": {"
        "\"bare\": 1.5, \"i64num\": {\"type\": \"i64\", \"value\": 1.5}, \"i64\": {\"type\": \"i64\", "
        "\"value\": \"42\"},"
        "\"pnt\": {\"type\": \"pnt\", \"value\": [1, \"a\"]}, \"tipOnly\": {\"tooltip\": \"t\"}, \"text\": "
        "\"plain\","
        "\"nul\": null, \"json\": {\"type\": \"json\", \"value\": \"[1]\", \"tooltip\": \"tip\"}},"
        "\"children\": [{\"uid\": \"1\"}, {\"uid\": \"2\", \"name\": \"c\", \"type\": \"t\"}],"
        "\"linkCopy\": {\"uid\": \"3\", \"name\": \"copy\", \"type\": \"t\"}}");
    Loaded loaded;
    double version = kWFPresetVersion;
    RString error;
    ASSERT_TRUE(WFPresetStore().LoadString(text.c_str(), 0, loaded.presets, version, error));
    EXPECT_STREQ(error.Text(), "Not a preset in preset file (no name).");  // the first child's
    ASSERT_EQ(loaded.presets.count, 1);
    const WFPreset& p = *loaded.presets[0];
    EXPECT_NE(p.uid, 0);
    EXPECT_EQ(p.linkID, 77);
    EXPECT_STREQ(p.linkPathName.Text(), "");
    ASSERT_EQ(p.children.count, 1);
    ASSERT_NE(p.linkCopy, nullptr);
    EXPECT_STREQ(p.linkCopy->name.Text(), "copy");
    EXPECT_EQ(p.linkCopy->store, nullptr);

    const struct {
        const char* name;
        int type;
        double number;
        const char* text;
    } kValues[] = {
        {"bare", kWFDbl, 1.5, nullptr}, {"i64num", kWFDbl, 1.5, nullptr}, {"i64", kWFI64, 0, nullptr},
        {"pnt", kWFPnt, 0, nullptr},    {"text", kWFStr, 0, "plain"},     {"nul", kWFNull, 0, nullptr},
        {"json", kWFJson, 0, "[1]"},
    };
    ASSERT_EQ(p.values.count, 7);
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(kValues[i].name);
        EXPECT_STREQ(p.values[i]->name, kValues[i].name);
        EXPECT_EQ(p.values[i]->type, kValues[i].type);
        if (kValues[i].type == kWFDbl) {
            EXPECT_EQ(p.values[i]->number.d, kValues[i].number);
        }
        if (kValues[i].text) {
            EXPECT_STREQ(p.values[i]->Text(), kValues[i].text);
        }
    }
    EXPECT_EQ(p.values[2]->number.i, 42);
    EXPECT_EQ(p.values[3]->Doubles()[0], 1);
    EXPECT_EQ(p.values[3]->Doubles()[1], 0);
    EXPECT_STREQ(p.values[6]->tooltip, "tip");

    // The number array's note stays after a success.
    Loaded point;
    // The message left by the first load would make this one fail.
    error.Clear();
    const std::string pointOnly = Wrap(
        "{\"uid\": \"0\", \"name\": \"p\", \"type\": \"t\", \"values\": {\"v\": {\"type\": \"pnt\", "
        "\"value\": [1, \"a\"]}}}");
    ASSERT_TRUE(WFPresetStore().LoadString(pointOnly.c_str(), 0, point.presets, version, error));
    EXPECT_STREQ(error.Text(), "Non-number in number array");
}

TEST_F(FileFixture, LoadingIntoASourceReplacesItsChildrenOrNothing) {
    Tab<RUID> uids;
    const std::string saved = SaveText(store, 0, 1, uids);
    const std::string before = Picture(user);

    // Damaged, truncated and old texts leave the source exactly as it was.
    const std::string kBad[] = {saved.substr(0, saved.size() / 2), "{\"QuorvistaPresetType\": \"folder\", ]",
                                Wrap("{\"uid\": \"1\", \"name\": \"n\", \"type\": \"t\"}", "1.0"),
                                "\x01\x02garbage"};
    for (const auto& text : kBad) {
        SCOPED_TRACE(text);
        double version = kWFPresetVersion;
        RString error;
        Edit(store, "load", [&] { EXPECT_EQ(store.LoadString(text.c_str(), 0, user, version, error), 0); });
        EXPECT_NE(error.Length(), 0);
        EXPECT_EQ(Picture(user), before);
    }

    const std::string replacement = Wrap(
        "{\"uid\": \"3001\", \"name\": \"A\", \"type\": \"t\"}, {\"uid\": \"1001\", \"name\": \"B\", "
        "\"type\": \"t\"}");
    double version = kWFPresetVersion;
    RString error;
    Edit(store, "load",
         [&] { EXPECT_EQ(store.LoadString(replacement.c_str(), 0, user, version, error), 1); });
    EXPECT_EQ(ChildNames(user), "A,B");
    EXPECT_EQ(store.FindByUid(1001), user->children[1]);  // the old Look left before B joined
    EXPECT_EQ(store.FindByUid(1002), nullptr);
    // Removing the old children and adding A and B is one step, so one undo restores the tree.
    store.UndoScene(0);
    EXPECT_EQ(Picture(user), before);
}

TEST_F(FileFixture, SaveFileReplacesTheFileWhole) {
    const std::string folder = ScratchFolder();
    const std::string path = folder + "/user_presets.json";
    Tab<RUID> uids;
    RString error;
    ASSERT_EQ(store.SaveFile(0, 1, path.c_str(), uids, error, 1), 1);
    // SaveFile has put 1001 in the list; left there, SaveText would write a collection and the
    // texts would differ.
    uids.Clear();
    EXPECT_EQ(ReadFile(path), SaveText(store, 0, 1, uids));
    chmod(path.c_str(), 0640);

    // A save that cannot write everything leaves the old file and no stray files.
    const std::string old = ReadFile(path);
    look->SetDescription(std::string(100000, 'x').c_str());
    struct rlimit limit;
    getrlimit(RLIMIT_FSIZE, &limit);
    // Only the soft limit is lowered, since an ordinary process may not raise its hard limit
    // again.
    const struct rlimit small = {4096, limit.rlim_max};
    // By default this signal ends the process when a write passes the limit; ignored, the write
    // fails with an error instead.
    signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    uids.Clear();
    const int saved = store.SaveFile(0, 1, path.c_str(), uids, error, 1);
    // The limit holds for the whole process, so it is lifted before the checks run.
    setrlimit(RLIMIT_FSIZE, &limit);
    EXPECT_EQ(saved, 0);
    EXPECT_STREQ(error.Text(), "Error writing file contents.");
    EXPECT_EQ(ReadFile(path), old);
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) files += entry.is_regular_file();
    EXPECT_EQ(files, 1);

    // A good save keeps the file's permissions.
    uids.Clear();
    // error still holds the failure text from before. Unlike a load, a save succeeds all the same.
    ASSERT_EQ(store.SaveFile(0, 1, path.c_str(), uids, error, 1), 1);
    struct stat status;
    stat(path.c_str(), &status);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
    EXPECT_NE(ReadFile(path), old);

    uids.Clear();
    EXPECT_EQ(store.SaveFile(0, 1, (folder + "/missing/x.json").c_str(), uids, error, 1), 0);
    EXPECT_STREQ(error.Text(), "Couldn't open output file.");
}

// Mode 2 writes the target of a link into the preset as linkCopy; mode 0 writes just the link.
// Presets that link to each other would nest without end if copies held copies in turn.
TEST_F(FileFixture, LinkCopiesInMode2) {
    WFPreset* rooms = builtin->children[0];
    rooms->SetLink(look->uid, "", "Lookup");  // Look and Rooms link to each other
    Tab<RUID> uids;
    uids.Append(look->uid);
    const std::string text = SaveText(store, 2, -1, uids);
    EXPECT_EQ(SaveText(store, 0, -1, uids).find("linkCopy"), std::string::npos);
    // Look's copy of Rooms holds no copy of Look again.
    const size_t first = text.find("\"linkCopy\"");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(text.find("\"linkCopy\"", first + 1), std::string::npos);

    Loaded loaded;
    double version = kWFPresetVersion;
    RString error;
    ASSERT_TRUE(store.LoadString(text.c_str(), 2, loaded.presets, version, error));
    ASSERT_NE(loaded.presets[0]->linkCopy, nullptr);
    EXPECT_STREQ(loaded.presets[0]->linkCopy->name.Text(), "Rooms");
    // The copy keeps its own link uid, though the preset it points to isn't written again.
    EXPECT_EQ(loaded.presets[0]->linkCopy->linkID, look->uid);
}

}  // namespace
