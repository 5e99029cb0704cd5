/*
 * Runs the start-up loading of presets against real files in the scratch folder and checks which
 * sources result, what is written and what is left alone. A test puts files or environment paths
 * in place, calls Start, and then inspects the error text, the log, the files and the source tree;
 * Restart followed by Start plays a second launch. When the User file gives no usable presets the
 * source is seeded in memory, and the seeded copy is saved only if nothing stood at that path.
 * Direct changes to the tree are made with suspension raised or between OpenEdit and Accept.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Mave/Main/prefs/LivePrefs.h"
#include "Mave/Main/prefs/SecurePref.h"
#include "Mave/Main/presets/WFJSONNode.h"
#include "Mave/Main/scene/Scene.h"
#include "PrefsFixture.h"
#include "tests/Rin/FifoProbe.h"

namespace {

using namespace prefs_test;
namespace fs = std::filesystem;

// Loading puts the four fixed sources at 0 to 3 in the order Built-in, Facility, User, Scene;
// libraries follow from index 4.
constexpr int kUser = 2;
constexpr int kScene = 3;

class PresetSourcesTest : public PrefsTest {
  protected:
    // One start-up: every source loaded with recording suspended, as the core does it.
    int Start(RString& error) {
        // Suspension is a count, so it is raised and lowered rather than set, and a test finds it
        // as it was.
        ++wfpresets->suspension;
        const int result = wfpresets->LoadAllSources(nullptr, error);
        --wfpresets->suspension;
        return result;
    }

    std::string UserFile() const { return folder + "/user_presets.json"; }

    // The User source as a file would hold it, without save times and without the library list
    // that each start-up adds in memory.
    static std::string UserText() {
        // This changes the live store: the library list stays removed after the call. No edit is
        // open here, hence the raised suspension.
        ++wfpresets->suspension;
        WFPreset* current = wfpresets->Source(kUser)->children[0];
        // Counting down keeps the indices still to be visited valid, since a removal moves the
        // later children forward.
        for (int i = current->children.count - 1; i >= 0; --i)
            if (current->children[i]->type.Cmp("SourceLibraryList") == 0) current->RemoveChild(i);
        --wfpresets->suspension;
        BigString text;
        Tab<RUID> uids;
        RString error;
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has
        // to return a string.
        EXPECT_EQ(wfpresets->SaveString(0, kUser, text, uids, error, 1), 1);
        return text.Text();
    }

    static std::vector<std::string> SourceNames() {
        std::vector<std::string> names;
        for (int i = 0; i < wfpresets->root->children.count; ++i)
            names.push_back(wfpresets->root->children[i]->name.Text());
        return names;
    }
};

TEST_F(PresetSourcesTest, FirstStartWritesTheUserFile) {
    RString error;
    EXPECT_EQ(Start(error), 0);
    const std::string messages = error.Text();
    // The sources share one error string, each message prefixed with its source's name, so a
    // missing file does not hide the reports on the others.
    for (const char* line : {"Built-in: Couldn't open preset file.\n",
                             "Facility: Couldn't open preset file.\n", "User: Couldn't open preset file.\n"})
        EXPECT_NE(messages.find(line), std::string::npos) << line;
    EXPECT_EQ(SourceNames(), (std::vector<std::string>{"Built-in", "Facility", "User", "Scene"}));
    EXPECT_EQ(wfpresets->seededUser, 1);
    EXPECT_EQ(wfpresets->Source(0)->locked, 1);
    EXPECT_EQ(wfpresets->Source(1)->locked, 1);
    EXPECT_EQ(wfpresets->Source(kUser)->locked, 0);
    EXPECT_EQ(wfpresets->Source(kScene)->locked, 0);
    ASSERT_NE(prefs, nullptr);
    EXPECT_EQ(prefs->source, kUser);
    EXPECT_EQ(LensModelPref(), 6);

    // The header members in the writer's order.
    const std::string file = ReadAll(UserFile());
    // Each member has to be found further on than the one before it. Starting from 0 works because
    // the opening brace already puts the first member past position 0. The two times are matched
    // by name only, as their values change from run to run.
    size_t last = 0;
    for (const char* member :
         {"\"QuorvistaPresetType\": \"folder\"", "\"Version\": \"2027\"", "\"Build\": \"2026.12.6805\"",
          "\"PresetVersion\": 1.8125", "\"source\": \"User\"", "\"LocalTime\": \"", "\"UTCTime\": \"",
          "\"Presets\": ["}) {
        const size_t at = file.find(member);
        ASSERT_NE(at, std::string::npos) << member;
        EXPECT_GT(at, last) << member;
        last = at;
    }
    EXPECT_NE(file.find("\"name\": \"Preferences\""), std::string::npos);

    // The Scene source copies the user's current settings without preferences or library list.
    const WFPreset* sceneSource = wfpresets->Source(kScene);
    ASSERT_EQ(sceneSource->children.count, 1);
    const WFPreset* current = sceneSource->children[0];
    EXPECT_STREQ(current->name.Text(), "Current");
    EXPECT_STREQ(current->type.Text(), "CompletePreset");
    for (int i = 0; i < current->children.count; ++i) {
        EXPECT_STRNE(current->children[i]->type.Text(), "Preferences");
        EXPECT_STRNE(current->children[i]->type.Text(), "SourceLibraryList");
    }

    // Taken before Restart, which deletes the store that UserText reads.
    const std::string firstTree = UserText();
    Restart();
    error.Clear();
    Start(error);
    EXPECT_EQ(std::string(error.Text()).find("User:"), std::string::npos);
    EXPECT_EQ(wfpresets->seededUser, 0);
    // The file holds its save times, so equality to the byte shows that the second start read it
    // without writing it again.
    EXPECT_EQ(ReadAll(UserFile()), file);
    EXPECT_EQ(UserText(), firstTree);
    // The signature still verifies after the trip through the file, so the secure values were
    // saved and loaded together with it.
    SecurePref secure(prefs);
    secure.Load();
    EXPECT_EQ(secure.VerifySignature(), 1);
}

TEST_F(PresetSourcesTest, UnusableUserFileIsLeftAlone) {
    // The reason is a fragment expected in the log. The cases fail at different stages: text cut
    // off in mid-object, a version that is too old (1.0, whereas a Facility file at 1.5 is updated
    // further down), a top level that is an array, and a well-formed file with nothing in it.
    const struct {
        const char* name;
        const char* text;
        const char* reason;
    } kCases[] = {
        {"damaged", "{\"QuorvistaPresetType\": \"folder\", \"Presets\": [{\"uid\": \"1\"", "Couldn't decode"},
        {"old", "{\"QuorvistaPresetType\": \"folder\", \"PresetVersion\": 1.0, \"Presets\": []}", "older"},
        {"not presets", "[1, 2, 3]", "associative list"},
        {"empty list", "{\"QuorvistaPresetType\": \"folder\", \"Presets\": []}", "it holds no presets"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Drops the store that the previous case seeded, so the checks below can only see this
        // case's result.
        Restart();
        WriteAll(UserFile(), c.text);
        RString error;
        Start(error);
        EXPECT_EQ(ReadAll(UserFile()), c.text);
        EXPECT_EQ(wfpresets->seededUser, 1);
        EXPECT_GT(wfpresets->Source(kUser)->children.count, 0);  // the session works from the seeded copy
        const std::string log = LogText();
        // The log grows over all cases, so the search runs from the end to find this case's line,
        // and the reason is looked for from there on.
        const size_t line = log.rfind("User presets file");
        ASSERT_NE(line, std::string::npos);
        EXPECT_NE(log.find(c.reason, line), std::string::npos);
        EXPECT_NE(log.find("the file is left unchanged.", line), std::string::npos);
    }
}

TEST_F(PresetSourcesTest, FolderInPlaceOfTheUserFileIsLeftAlone) {
    // A folder where the file should be cannot be read, by anyone.
    fs::create_directory(UserFile());
    RString error;
    Start(error);
    EXPECT_TRUE(fs::is_directory(UserFile()));
    EXPECT_TRUE(fs::is_empty(UserFile()));
    EXPECT_NE(std::string(error.Text()).find("User: "), std::string::npos);
    EXPECT_NE(LogText().find("the file is left unchanged."), std::string::npos);
}

TEST_F(PresetSourcesTest, FifoOrOversizedUserFileIsNotReadAndLeftAlone) {
    // One byte past 64 MiB: 67108864 + 1 = 67108865.
    const uintmax_t kOversized = (64u << 20) + 1;
    for (bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "FIFO" : "past 64 MiB");
        Restart();
        // On the second pass this removes the FIFO; WriteAll would otherwise open it for writing
        // and wait for a reader.
        fs::remove(UserFile());
        if (fifo) {
            ASSERT_TRUE(MakeFifo(UserFile()));
        } else {
            WriteAll(UserFile(), "{");
            fs::resize_file(UserFile(), kOversized);  // sparse: no disk space taken
        }
        RString error;
        // Opening a FIFO for reading normally waits for a writer, so a start that tried it would
        // hang here.
        EXPECT_TRUE(ReturnsWithoutWaitingOn(UserFile(), [&] { Start(error); }));
        EXPECT_EQ(fs::is_fifo(UserFile()), fifo);
        // The size is asked for the regular file only; file_size throws for a FIFO.
        if (!fifo) {
            EXPECT_EQ(fs::file_size(UserFile()), kOversized);
        }
        EXPECT_EQ(wfpresets->seededUser, 1);
        const std::string log = LogText();
        const size_t line = log.rfind("User presets file");
        ASSERT_NE(line, std::string::npos);
        // The message is the same as for a missing file, so the words that follow it are what show
        // the file was noticed and kept.
        EXPECT_NE(log.find("(User: Couldn't open preset file.); ", line), std::string::npos);
        EXPECT_NE(log.find("the file is left unchanged.", line), std::string::npos);
    }
}

TEST_F(PresetSourcesTest, UserFileWithoutReadPermissionIsLeftAlone) {
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not stop the superuser";
    const std::string text = "{\"QuorvistaPresetType\": \"folder\", \"Presets\": []}";
    WriteAll(UserFile(), text);
    chmod(UserFile().c_str(), 0);
    RString error;
    Start(error);
    // Access is restored before the comparison, since ReadAll would get an empty string from an
    // unreadable file.
    chmod(UserFile().c_str(), 0644);
    EXPECT_NE(std::string(error.Text()).find("User: Couldn't open preset file."), std::string::npos);
    EXPECT_EQ(ReadAll(UserFile()), text);
}

TEST_F(PresetSourcesTest, UserPathFromTheEnvironment) {
    const std::string path = folder + "/mine";
    // SetUp has unset this variable, so the path has to be set after it and before Start; the
    // destructor unsets it again when the test ends.
    ScopedEnv env("QUORVISTA_USER_PRESETS", path.c_str());
    RString error;
    Start(error);
    EXPECT_TRUE(fs::is_regular_file(path));
    EXPECT_FALSE(fs::exists(UserFile()));
}

TEST_F(PresetSourcesTest, LibrarySources) {
    const std::string library = folder + "/lens_sets.json";
    const std::string other = folder + "/other.json";
    WriteAll(library,
             "{\"QuorvistaPresetType\": \"folder\", \"Presets\": [{\"uid\": \"7\", \"name\": \"Zooms\", "
             "\"type\": \"LensSet\"}]}");
    WriteAll(other, "{\"QuorvistaPresetType\": \"folder\", \"Presets\": []}");
    RString error;
    Start(error);
    // The user lists a library twice, and a library called User with a file of its own.
    ASSERT_EQ(wfpresets->OpenEdit(), 1);
    WFPreset* current =
        wfpresets->FindNamedOrCreate(wfpresets->Source(kUser), "Current", "CompletePreset", 0);
    WFPreset* list = wfpresets->FindOrCreate(current, "Current Sources", "SourceLibraryList", 0);
    // Five entries give two sources. The repeated Lenses entry and the number are dropped, and so
    // is the last entry, whose file is already loaded as source 2. The other User entry stays
    // despite its name, because its file differs.
    list->AppendValue(WFNewStrValue("Lenses", library.c_str()));
    list->AppendValue(WFNewDblValue("ignored", 1));
    list->AppendValue(WFNewStrValue("Lenses", library.c_str()));
    list->AppendValue(WFNewStrValue("User", other.c_str()));
    list->AppendValue(WFNewStrValue("User", UserFile().c_str()));
    wfpresets->Accept("Libraries");
    ASSERT_EQ(wfpresets->SaveSource(kUser, error), 1);

    Restart();
    error.Clear();
    Start(error);
    EXPECT_EQ(SourceNames(),
              (std::vector<std::string>{"Built-in", "Facility", "User", "Scene", "Lenses", "User"}));
    const WFPreset* lenses = wfpresets->Source(4);
    EXPECT_EQ(lenses->locked, 1);
    ASSERT_EQ(lenses->children.count, 1);
    EXPECT_STREQ(lenses->children[0]->name.Text(), "Zooms");
    RString file;
    // Two sources are now called User, so the stored file name is what tells the library from the
    // user's own source.
    wfpresets->Source(5)->GetS("filename", file);
    EXPECT_EQ(std::string(file.Text()), other);
}

// A Built-in file whose update instructions rename "Lens sets" in files older than 1.75.
const char kBuiltinWithUpdates[] =
    "{\"QuorvistaPresetType\": \"folder\", \"PresetVersion\": 1.5, \"Presets\": ["
    "{\"uid\": \"11\", \"name\": \"Lens sets\", \"type\": \"T\"},"
    "{\"uid\": \"12\", \"name\": \"Update Instructions\", \"type\": \"Update Instructions\", \"children\": ["
    "{\"uid\": \"13\", \"name\": \"RenamePreset\", \"type\": \"Step\", \"values\": {\"versionsBefore\": "
    "1.75, "
    "\"global_literal\": \"Lens sets\", \"argument_literal\": \"Renamed\"}}]}]}";

std::vector<std::string> ChildNames(const WFPreset* preset) {
    std::vector<std::string> names;
    for (int i = 0; i < preset->children.count; ++i) names.push_back(preset->children[i]->name.Text());
    return names;
}

TEST_F(PresetSourcesTest, OlderFilesAreUpdatedButNeverBuiltin) {
    // home_bin_dir owns a heap string, so the old one is freed and a strdup copy takes its place.
    // Start looks for builtin_presets.json in that folder.
    free(home_bin_dir);
    home_bin_dir = strdup(folder.c_str());
    WriteAll(folder + "/builtin_presets.json", kBuiltinWithUpdates);
    const std::string facility = folder + "/site.json";
    WriteAll(facility,
             "{\"QuorvistaPresetType\": \"folder\", \"PresetVersion\": 1.5, \"Presets\": ["
             "{\"uid\": \"21\", \"name\": \"Lens sets\", \"type\": \"T\"}]}");
    ScopedEnv env("QUORVISTA_FACILITY_PRESETS", facility.c_str());
    RString error;
    Start(error);
    // Both files are at 1.5, below the step's limit of 1.75, yet only Facility's "Lens sets"
    // becomes "Renamed". The instructions come from Built-in, which keeps its own name, and the
    // User source is seeded after the renaming.
    EXPECT_EQ(ChildNames(wfpresets->Source(0)),
              (std::vector<std::string>{"Lens sets", "Update Instructions", "Current"}));
    EXPECT_EQ(ChildNames(wfpresets->Source(1)), (std::vector<std::string>{"Renamed"}));
    // The User source is seeded from Facility (which has no preferences to complete).
    EXPECT_EQ(ChildNames(wfpresets->Source(kUser)), (std::vector<std::string>{"Renamed", "Current"}));
}

TEST_F(PresetSourcesTest, SeedLeavesOutTheUpdateInstructions) {
    free(home_bin_dir);
    home_bin_dir = strdup(folder.c_str());
    WriteAll(folder + "/builtin_presets.json", kBuiltinWithUpdates);
    RString error;
    Start(error);
    // With no Facility file the seed comes from Built-in, so "Lens sets" arrives under its old
    // name.
    EXPECT_EQ(ChildNames(wfpresets->Source(kUser)), (std::vector<std::string>{"Lens sets", "Current"}));
}

TEST_F(PresetSourcesTest, SceneSourceLivesInTheScene) {
    RString error;
    Start(error);
    // Without a scene nothing is written and nothing fails.
    EXPECT_EQ(wfpresets->SaveSource(kScene, error), 1);

    Scene scene;
    scene.Sprout(0);
    scene.Set(5, "x", 2, 0, 120);
    // This first accepted change takes undo record 0, so the save below has to show up as record
    // 1.
    scene.Accept("set-up");
    direct_qvs_scene = &scene;
    ASSERT_EQ(wfpresets->SaveSource(kScene, error), 1);
    ASSERT_EQ(scene.undoStack.count, 2);
    RString name;
    scene.undoStack.records[1]->Name(name);
    EXPECT_STREQ(name.Text(), "Save presets in scene");
    RString text;
    scene.GetRS(text, 0, 110);
    EXPECT_NE(std::string(text.Text()).find("\"source\": \"Scene\""), std::string::npos);
    // GetLength counts the terminating null: a text of 10 characters gives 11.
    EXPECT_EQ(static_cast<int>(text.Length()) + 1, scene.GetLength(0, 110));

    // Loading it back replaces the source's children by the scene's copy.
    ASSERT_EQ(wfpresets->OpenEdit(), 1);
    WFPreset* sceneSource = wfpresets->Source(kScene);
    // Copied before RemoveChild, as the child cannot be asked for it afterwards. Finding the same
    // uid after the load shows that the scene's copy came back, not a newly made preset.
    const RUID uid = sceneSource->children[0]->uid;
    sceneSource->RemoveChild(0);
    wfpresets->Accept("Drop");
    EXPECT_EQ(sceneSource->children.count, 0);
    ++wfpresets->suspension;
    EXPECT_EQ(wfpresets->LoadBasic(kScene, 0, error), 1);
    --wfpresets->suspension;
    ASSERT_EQ(sceneSource->children.count, 1);
    EXPECT_EQ(sceneSource->children[0]->uid, uid);
}

TEST_F(PresetSourcesTest, ScenePresetsFallBackToBuiltin) {
    RString error;
    Start(error);
    ++wfpresets->suspension;
    WFPreset* user = wfpresets->Source(kUser);
    for (int i = user->children.count - 1; i >= 0; --i) user->RemoveChild(i);
    WFPreset* builtinCurrent = wfpresets->Source(0)->children[0];
    // The marker exists in Built-in alone, so finding it in the Scene source proves where the copy
    // came from.
    builtinCurrent->AppendValue(WFNewStrValue("marker", "built-in"));
    wfpresets->InitializeScenePresets();
    --wfpresets->suspension;
    const WFPreset* sceneSource = wfpresets->Source(kScene);
    // Start had already put one preset here, so a count of 1 means the old copy was replaced, not
    // added to.
    ASSERT_EQ(sceneSource->children.count, 1);
    EXPECT_NE(sceneSource->children[0]->FindValue("marker"), nullptr);
    // Copying from another source gives the preset a uid of its own, unlike loading it back from
    // the scene, which keeps the uid.
    EXPECT_NE(sceneSource->children[0]->uid, builtinCurrent->uid);
}

}  // namespace
