/*
 * Checks how a scene loads from a file or stream: the result code, the log lines, the tree that
 * remains and the reason kept for a failure. Trees come from the shared builders and are saved by
 * the real writer, or are spelled out word by word with Stream when a test needs old, byte-swapped
 * or damaged input. Each load runs through Logged, which gives it a log of its own and hands the
 * scene back with the lines. Expected positions in those lines are byte offsets in the
 * uncompressed stream, so a change to a hand-made stream moves them.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "Mave/Base/Folders.h"
#include "Mave/Main/log/Loggia.h"
#include "Mave/Main/scene/Datum.h"
#include "Mave/Main/scene/ListHdr.h"
#include "Mave/Main/scene/QVSReader.h"
#include "Mave/Main/scene/Scene.h"
#include "SceneFiles.h"
#include "tests/Rin/LimitedChild.h"

namespace {

using namespace scenefiles;
using Lines = std::vector<std::string>;

// A load into a fresh scene with its own log: the result, the log's lines without their time and
// severity, and the scene.
struct Loaded {
    // 0 when the tree was read, 1 when the compressed data failed their check, 2 when reading
    // failed.
    int result;
    Lines lines;
    std::unique_ptr<Scene> scene;
};

// load run on scene with a log of its own in the folder logs.
Loaded Logged(const std::string& logs, std::unique_ptr<Scene> scene, const std::function<int(Scene&)>& load) {
    std::filesystem::create_directories(logs);
    // The log folder is a global C string from the heap, so the old one is freed before strdup
    // supplies the next.
    std::free(home_app_dir_logs);
    home_app_dir_logs = strdup(logs.c_str());
    // Several tests load the same path in a loop and so share a log folder; without this, lines of
    // the load before could be counted again.
    std::filesystem::remove(Loggia::FILENAME());
    loggia = std::make_unique<Loggia>();
    Loaded loaded{0, {}, std::move(scene)};
    loaded.result = load(*loaded.scene);
    // The log is destroyed before its file is read back, so nothing is still being written. The
    // global is left null until the next call.
    loggia.reset();
    std::ifstream in(logs + "/Quorvista.log");
    for (std::string line; std::getline(in, line);) {
        // The prefix ends at the first closing bracket followed by a space. Position tags survive
        // because a colon follows their bracket. A line without the mark is kept whole.
        const size_t tag = line.find("] ");
        loaded.lines.push_back(tag == std::string::npos ? line : line.substr(tag + 2));
    }
    return loaded;
}

// Takes ownership of the scene and returns it in the result, so a test can load over a scene that
// already has content and then look at it again.
Loaded LoadLogged(const std::string& path, std::unique_ptr<Scene> scene = std::make_unique<Scene>()) {
    return Logged(path + ".logs", std::move(scene), [&](Scene& s) { return s.Load(path.c_str()); });
}

class SceneFile : public ::testing::Test {
  protected:
    void SetUp() override { folder = TestFolder(); }
    std::string File(const char* name) const { return folder + "/" + name; }
    // Writes a hand-made stream gzip-compressed and loads it.
    Loaded LoadStream(const Stream& stream, const char* name = "hand.qvs") {
        WriteFile(File(name), stream.bytes);
        return LoadLogged(File(name));
    }
    // The sample tree at path with one byte of a text flipped; stored blocks keep the tree's bytes in the
    // file, so the flip damages a value, not the grammar.
    static void WriteFlippedSample(const std::string& path) {
        // Level 0 in the mode makes deflate store the bytes as they are, which is what lets the
        // search below find the text in the finished file.
        Scene scene;
        BuildSampleTree(scene);
        ASSERT_TRUE(SaveTree(*scene.root, path, "wb0"));
        std::vector<unsigned char> bytes = ReadFile(path);
        const unsigned char name[] = "shot one.mov";
        // Twelve characters are compared, leaving out the terminator of the array.
        auto at = std::search(bytes.begin(), bytes.end(), name, name + 12);
        ASSERT_NE(at, bytes.end());
        *at ^= 0x20;
        // The bytes are already a gzip file, so they go out raw. Compressing them again would wrap
        // the damage in a second stream whose own check is right.
        WriteFile(path, bytes, nullptr);
    }
    std::string folder;
};

// Seed 1 builds the sample tree, the others random trees.
void BuildSeededTree(Scene& scene, unsigned seed) {
    if (seed == 1)
        BuildSampleTree(scene);
    else
        BuildRandomTree(scene, seed, 3);
}

void ExpectSameTree(const NodeHdr& a, const NodeHdr& b) {
    std::string why;
    EXPECT_TRUE(SameTree(&a, &b, &why)) << why;
}

// Each tree is compared twice: node by node on the raw bytes, then by its dump. The seed in the
// trace is enough to rebuild a tree that fails.
TEST_F(SceneFile, WriterAndReaderRoundTripTrees) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        Scene scene;
        BuildSeededTree(scene, seed);
        ASSERT_TRUE(SaveTree(*scene.root, File("tree.qvs")));
        Loaded loaded = LoadLogged(File("tree.qvs"));
        EXPECT_EQ(loaded.result, 0);
        EXPECT_EQ(loaded.lines, Lines{});
        ExpectSameTree(*scene.root, *loaded.scene->root);
        EXPECT_EQ(DumpText(*scene.root), DumpText(*loaded.scene->root));
    }
}

// The same tree is written with its words and record fields turned round. After loading it must
// equal the original in memory, so every field of each record type used has to be turned back
// exactly once.
TEST_F(SceneFile, OtherByteOrderReadsIntoTheNativeTwin) {
    for (unsigned seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE(seed);
        Scene scene;
        BuildSeededTree(scene, seed);
        Stream swapped(true);
        swapped.Tree(*scene.root);
        if (seed == 1) {
            // Guards the test itself. The sample root has 17 slots, so the swapped count must read
            // natively as 17 << 24; if Stream stopped swapping, the rest would pass without
            // testing anything.
            int32_t first;
            std::memcpy(&first, swapped.bytes.data(), 4);
            EXPECT_EQ(first, 17 << 24);
        }
        Loaded loaded = LoadStream(swapped);
        EXPECT_EQ(loaded.result, 0);
        ExpectSameTree(*scene.root, *loaded.scene->root);
    }
}

// Writes the bare stream with no gzip wrapper; the loader must accept it just like a compressed
// one.
TEST_F(SceneFile, UncompressedFilesRead) {
    Scene scene;
    BuildSampleTree(scene);
    Stream native;
    native.Tree(*scene.root);
    WriteFile(File("plain.qvs"), native.bytes, nullptr);
    Loaded loaded = LoadLogged(File("plain.qvs"));
    EXPECT_EQ(loaded.result, 0);
    ExpectSameTree(*scene.root, *loaded.scene->root);
}

// The root's slot count takes four bytes. Fewer cannot be a tree and give 2 with no log line,
// while four zero bytes are a complete root without slots and give 0.
TEST_F(SceneFile, ShortAndEmptyStreams) {
    const struct {
        const char* name;
        std::vector<unsigned char> bytes;
        int result;
    } kCases[] = {
        {"empty", {}, 2},
        {"three bytes", {0, 0, 0}, 2},
        {"an empty root", {0, 0, 0, 0}, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // The cast gives both list elements the type const char*, without which the list's type
        // could not be deduced. The null mode writes the bytes uncompressed.
        for (const char* mode : {"wb", static_cast<const char*>(nullptr)}) {
            WriteFile(File("short.qvs"), c.bytes, mode);
            Loaded loaded = LoadLogged(File("short.qvs"));
            EXPECT_EQ(loaded.result, c.result);
            EXPECT_EQ(loaded.lines, Lines{});
            EXPECT_EQ(loaded.scene->GetCount(-1), 0);
        }
    }
}

TEST_F(SceneFile, MissingFileIsTriedTwice) {
    const auto start = std::chrono::steady_clock::now();
    Loaded loaded = LoadLogged(File("missing.qvs"));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(loaded.result, 2);
    EXPECT_EQ(loaded.lines, Lines{});
    // The load pauses before its second try, and the elapsed time is the evidence that it did.
    EXPECT_GE(waited, std::chrono::milliseconds(700));
}

// 1 << 26, or 67108864 bytes, is the longest datum accepted; one byte more is refused in
// HostileCountsFailQuicklyWithTheirLine. Together the two tests fix the limit from both sides.
TEST_F(SceneFile, ADatumOf64MiBIsRead) {
    const std::vector<unsigned char> text(size_t{1} << 26, 'q');
    Stream stream;
    stream.Int(1).Int(DT_STR).Int(static_cast<int32_t>(text.size())).Bytes(text.data(), text.size());
    Loaded loaded = LoadStream(stream);
    EXPECT_EQ(loaded.result, 0);
    EXPECT_EQ(loaded.scene->GetLength(0), 1 << 26);
}

// A FIFO would hold the reader until a writer came; the watchdog comes after kPatience.
TEST_F(SceneFile, OnlyARegularFileIsRead) {
    const auto kPatience = std::chrono::seconds(4);
    const std::string fifo = File("fifo.qvs");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directories(File("folder.qvs"));
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    // Until the join below, nothing in this test may return early: destroying a thread that is
    // still joinable ends the process. That is why the loop uses EXPECT and not ASSERT.
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (finished.wait_for(lock, kPatience, [&] { return done; })) return;
        // Opening for write without blocking succeeds only while a reader has the FIFO open.
        // Opening and closing it then releases a stuck reader, so a regression shows up as a
        // failed time check and not as a hang.
        const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) close(writer);
    });
    const struct {
        const char* name;
        const char* kind;
    } kCases[] = {
        {"fifo.qvs", "Is a FIFO"}, {"folder.qvs", "Is a directory"}, {"/dev/null", "Is a character device"}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // A name with a leading slash is used as it is; the others are placed in the test folder.
        const std::string path = c.name[0] == '/' ? c.name : File(c.name);
        const auto start = std::chrono::steady_clock::now();
        // The logs go to a fixed folder because LoadLogged would derive one from the path, and a
        // folder beside /dev/null is not the test's to make.
        Loaded loaded = Logged(File("special.logs"), std::make_unique<Scene>(),
                               [&](Scene& s) { return s.Load(path.c_str()); });
        // A load that returns before the patience runs out did so without the watchdog's help.
        EXPECT_LT(std::chrono::steady_clock::now() - start, kPatience);
        EXPECT_EQ(loaded.result, 2);
        EXPECT_EQ(loaded.lines,
                  Lines{"Scene load failed: Error reading from QVS file: " + path + ": " + c.kind});
        EXPECT_EQ(loaded.scene->loadFailure.kind, SceneLoadFailure::Kind::NotRegular);
    }
    {
        // Set under the mutex, so the change cannot fall between the watchdog's check of done and
        // its wait, where the notification would be lost.
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    finished.notify_all();
    watchdog.join();
}

// The one text the tools give for a load that failed says which way it failed.
TEST_F(SceneFile, AFailedLoadSaysWhy) {
    WriteFlippedSample(File("crc.qvs"));
    Stream cut;
    // Ten words, so 40 bytes, the offset in the expected text. The root has two slots: an int 9,
    // then a list that announces three ints but ends after the prototype 0 and one record.
    cut.Int(2).Int(DT_INT).Int(4).Int(9).Int(DT_LIS).Int(DT_INT).Int(4).Int(3).Int(0).Int(1);
    WriteFile(File("cut.qvs"), cut.bytes);
    // Plain text and an empty file both fail at the very start, and the message says they are not
    // scenes instead of naming a damaged byte.
    WriteFile(File("text.qvs"), {'n', 'o', 't', ' ', 'a', ' ', 's', 'c', 'e', 'n', 'e', '\n'}, nullptr);
    WriteFile(File("empty.qvs"), {}, nullptr);
    std::filesystem::create_directories(File("folder.qvs"));
    const struct {
        const char* name;
        const char* says;
    } kCases[] = {
        {"missing.qvs", "no such file"},   {"folder.qvs", "is a directory"},
        {"text.qvs", "not a scene file"},  {"empty.qvs", "not a scene file"},
        {"cut.qvs", "damaged at byte 40"}, {"crc.qvs", "its compressed data failed their check"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Loaded loaded = LoadLogged(File(c.name));
        // Only a nonzero result is asked for, because the cases differ in it: the failed check
        // gives 1, a read error 2.
        EXPECT_NE(loaded.result, 0);
        EXPECT_EQ(SceneLoadFailureText(File(c.name), loaded.scene->loadFailure),
                  "could not load the scene " + File(c.name) + ": " + c.says);
    }
}

TEST_F(SceneFile, DamagedCompressedDataFailItsCheck) {
    WriteFlippedSample(File("stored.qvs"));
    Loaded loaded = LoadLogged(File("stored.qvs"));
    EXPECT_EQ(loaded.result, 1);
    EXPECT_EQ(loaded.lines, Lines{"Scene failed CRC check: CRC error reading from QVS file"});

    // A damaged check word at the very end is found too.
    Scene scene;
    BuildSampleTree(scene);
    ASSERT_TRUE(SaveTree(*scene.root, File("trailer.qvs")));
    std::vector<unsigned char> bytes = ReadFile(File("trailer.qvs"));
    // The gzip trailer is eight bytes, four of CRC and then four of length. Six from the end is
    // the third CRC byte, so the data are intact and only the stored check is wrong.
    bytes[bytes.size() - 6] ^= 0xFF;
    WriteFile(File("trailer.qvs"), bytes, nullptr);
    EXPECT_EQ(LoadLogged(File("trailer.qvs")).result, 1);
}

TEST_F(SceneFile, CutCompressedStreamIsAReadError) {
    Scene scene;
    BuildRandomTree(scene, 99, 3);
    // Laid over the random tree, so the file holds the contents of both builders and half of it is
    // still a good part of a tree.
    BuildSampleTree(scene);
    ASSERT_TRUE(SaveTree(*scene.root, File("cut.qvs")));
    std::vector<unsigned char> bytes = ReadFile(File("cut.qvs"));
    bytes.resize(bytes.size() / 2);
    WriteFile(File("cut.qvs"), bytes, nullptr);
    Loaded loaded = LoadLogged(File("cut.qvs"));
    EXPECT_EQ(loaded.result, 2);
    // The enclosing tables log their own lines first, so only the last line, which gives the
    // reason, is compared.
    ASSERT_FALSE(loaded.lines.empty());
    EXPECT_EQ(loaded.lines.back(), "Scene load failed: Error reading from QVS file: " + File("cut.qvs") +
                                       ": unexpected end of file");
}

TEST_F(SceneFile, CutTrailerKeepsTheWholeTree) {
    Scene scene;
    BuildSampleTree(scene);
    ASSERT_TRUE(SaveTree(*scene.root, File("whole.qvs")));
    const std::vector<unsigned char> whole = ReadFile(File("whole.qvs"));
    // The trailer is the data's CRC, then their length.
    for (size_t cut : {1, 4, 8}) {
        SCOPED_TRACE(cut);
        WriteFile(File("trailer.qvs"), {whole.begin(), whole.end() - cut}, nullptr);
        Loaded loaded = LoadLogged(File("trailer.qvs"));
        EXPECT_EQ(loaded.result, 0);
        EXPECT_EQ(loaded.lines, Lines{"Scene checksum could not be checked: Error reading from QVS file: " +
                                      File("trailer.qvs") + ": unexpected end of file"});
        ExpectSameTree(*scene.root, *loaded.scene->root);
    }
}

// Bytes from memory, until a set position, where memory runs out.
class StarvedReader : public scene::QVSReader {
  public:
    StarvedReader(std::vector<unsigned char> bytes, size_t starveAt)
        : bytes(std::move(bytes)), starveAt(starveAt) {}
    // Throws when a request would pass starveAt, before anything is copied, so the position stays
    // where it was. Otherwise it behaves like a stream: at the end of the data it returns fewer
    // bytes than asked for, down to 0.
    int ReadBytes(void* buffer, unsigned long n) override {
        if (at + n > starveAt) throw std::bad_alloc();
        // The position never passes the end of the bytes, so this unsigned subtraction cannot
        // wrap.
        const size_t take = std::min<size_t>(n, bytes.size() - at);
        std::memcpy(buffer, bytes.data() + at, take);
        at += take;
        return static_cast<int>(take);
    }
    int64_t Tell() override { return static_cast<int64_t>(at); }
    int64_t ResetPosition() override { return static_cast<int64_t>(at = 0); }

  private:
    std::vector<unsigned char> bytes;
    size_t starveAt;
    size_t at = 0;
};

TEST_F(SceneFile, RunningOutOfMemoryFailsTheLoad) {
    Stream stream;
    stream.Int(2).Int(DT_INT).Int(4).Int(5);
    const GenKey key = {{1, 2, 3}, 4, 1};
    stream.Int(DT_LIS).Int(DT_GENKEY).Int(32).Int(3).Bytes(&key, 32).Bytes(&key, 32).Bytes(&key, 32);
    // The stream is 128 bytes long, so memory runs out at 88. The int datum and the list's
    // prototype end at 64 and can be read; the first record, bytes 64 to 95, cannot.
    StarvedReader in(stream.bytes, stream.bytes.size() - 40);
    Loaded loaded =
        Logged(File("starved.logs"), std::make_unique<Scene>(), [&](Scene& s) { return s.LoadStream(in); });
    EXPECT_EQ(loaded.result, 2);
    EXPECT_EQ(loaded.lines, Lines{"Scene load failed: std::bad_alloc"});
    EXPECT_EQ(loaded.scene->GetCount(-1), 0) << "the partly read tree is dropped";
}

// A small file of very many empty strings, read while the process may map little more than it has.
TEST_F(SceneFile, ManyNodesPastTheMemoryLimitAreAFailedLoad) {
    if (!kAddressSpaceLimits) GTEST_SKIP() << "address-space limits do not hold under the sanitizers";
    const int kStrings = 5000000;
    Stream stream;
    stream.Int(kStrings);
    // Each slot is eight bytes, a type and a length of 0, so about 40 MB of words describe five
    // million separate nodes.
    for (int i = 0; i < kStrings; ++i) stream.Int(DT_STR).Int(0);
    WriteFile(File("strings.qvs"), stream.bytes);
    stream.bytes = {};
    // Runs in a child process, so the memory limit, or a crash, cannot affect the remaining tests.
    const int exit = ExitOfChild([&] {
        Loaded loaded = Logged(File("strings.logs"), std::make_unique<Scene>(), [&](Scene& s) {
            // Allows 64 MiB of address space for the load. If the limit cannot be set, -1 fails
            // the result check below and the child exits with 1, so the test does not pass without
            // a limit.
            return LimitAddressSpace(int64_t{64} << 20) ? s.Load(File("strings.qvs").c_str()) : -1;
        });
        const bool failed = loaded.result == 2 && loaded.scene->GetCount(-1) == 0;
        return failed && loaded.lines == Lines{"Scene load failed: std::bad_alloc"} ? 0 : 1;
    });
    EXPECT_EQ(exit, 0) << "1: a wrong result, tree or log; above 128: the load crashed";
}

TEST_F(SceneFile, LoadDropsTheEditRecordsOfTheTreeItReplaces) {
    Scene written;
    BuildSampleTree(written);
    ASSERT_TRUE(SaveTree(*written.root, File("sample.qvs")));

    auto scene = std::make_unique<Scene>();
    // The branch name belongs to the scene, not to the tree, so it has to survive the load.
    scene->branchName = "kept";
    const int32_t one = 1, two = 2;
    scene->Sprout(0);
    scene->Set(DT_INT, &one, 4, 0, 0);
    scene->Accept("first");
    scene->Set(DT_INT, &two, 4, 0, 0);
    scene->Accept("second");
    // Undoing one of the two accepted edits and then making another without accepting it leaves
    // history of several sorts for the load to clear.
    ASSERT_EQ(scene->UndoStep(), 1);
    scene->Set(DT_INT, &two, 4, 0, 1);
    ASSERT_GT(scene->pending.count, 0);

    Loaded loaded = LoadLogged(File("sample.qvs"), std::move(scene));
    ASSERT_EQ(loaded.result, 0);
    Scene& s = *loaded.scene;
    EXPECT_EQ(s.pending.count, 0);
    EXPECT_EQ(s.undoStack.count, 0);
    EXPECT_EQ(s.redoStack.count, 0);
    // With the stacks empty, a step in either direction does nothing and returns 0.
    EXPECT_EQ(s.UndoStep(), 0);
    EXPECT_EQ(s.RedoStep(), 0);
    EXPECT_STREQ(s.branchName.Text(), "kept");
    ExpectSameTree(*written.root, *s.root);

    // A file too short to hold a tree leaves the scene and its history alone.
    s.Set(DT_INT, &one, 4, 0, 0);
    s.Accept("after");
    WriteFile(File("empty.qvs"), {});
    // The scene moves into the temporary result and dies with it at the end of this statement, so
    // s must not be used afterwards. The count of 1 is the edit accepted just above.
    EXPECT_EQ(LoadLogged(File("empty.qvs"), std::move(loaded.scene)).scene->undoStack.count, 1);
}

TEST_F(SceneFile, ShortReadLogsTheNodeAndEachEnclosingTable) {
    // root (2 slots) > entity kind (1 slot) > entity (3 slots) > a list of 5 keys cut after 2.
    Stream stream;
    stream.Int(2).Int(0).Int(1);
    stream.Int(1).Int(1);
    stream.Int(3).Int(0).Int(DT_INT).Int(4).Int(7).Int(2);
    const GenKey key = {{1, 2, 3}, 4, 1};
    stream.Int(DT_GENKEY).Int(32).Int(5).Bytes(&key, 32).Bytes(&key, 32).Bytes(&key, 32);
    // Fourteen words and three keys of 32 bytes make 152. The first key is the prototype, so two
    // of the five records arrive.
    const int64_t cut = stream.bytes.size();
    Loaded loaded = LoadStream(stream);
    EXPECT_EQ(loaded.result, 2);
    const std::string at = "[Position " + std::to_string(cut) + "]: ";
    // The lines run from the innermost node outwards, each table naming the slot it was filling
    // and its slot count. The expected size is 5 * 32 = 160, and the line says 0 read although two
    // whole records are kept.
    EXPECT_EQ(loaded.lines, (Lines{at + "ListHdr[size=5, type=DT_GENKEY]: expected 160 bytes; read 0",
                                   at + "NodeTab[i=2/3]: failed to populate node (type DT_LIS)",
                                   at + "NodeTab[i=0/1]: failed to populate node (type DT_NOD)",
                                   at + "NodeTab[i=1/2]: failed to populate node (type DT_NOD)"}));
    // What was read stays, and the cut list holds only the records that arrived.
    Scene& scene = *loaded.scene;
    EXPECT_EQ(scene.GetI(1, 0, 1), 7);
    EXPECT_EQ(scene.GetCount(1, 0, 2), 2);
    // Record 1 is the last one that arrived, and its first component is the key's 1.
    EXPECT_EQ(scene.GetD(1, 0, 2, 1), 1.0);
}

// Each stream ends inside a different field, and the reported position counts the stray bytes as
// well: two words and two bytes give 10. An unfinished slot code gets one line, as no node was
// begun there.
TEST_F(SceneFile, ReadErrorLinesOfEachNode) {
    const struct {
        const char* name;
        Stream stream;
        Lines lines;
    } kCases[] = {
        {"table count",
         Stream().Int(1).Int(1).Bytes("ab", 2),
         {"[Position 10]: NodeTab: failed to read item count",
          "[Position 10]: NodeTab[i=0/1]: failed to populate node (type DT_NOD)"}},
        {"slot code",
         Stream().Int(3).Int(0).Bytes("ab", 2),
         {"[Position 10]: NodeTab[i=1/3]: failed to read node type"}},
        {"datum length",
         Stream().Int(1).Int(DT_DBL).Bytes("a", 1),
         {"[Position 9]: Datum: failed to read length",
          "[Position 9]: NodeTab[i=0/1]: failed to populate node (type DT_DBL)"}},
        {"datum bytes",
         Stream().Int(1).Int(DT_DBL).Int(8).Bytes("abc", 3),
         {"[Position 15]: NodeTab[i=0/1]: failed to populate node (type DT_DBL)"}},
        {"list prototype",
         Stream().Int(1).Int(DT_LIS).Int(DT_INT).Int(4).Int(1).Bytes("ab", 2),
         {"[Position 22]: NodeTab[i=0/1]: failed to populate node (type DT_LIS)"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Loaded loaded = LoadStream(c.stream);
        EXPECT_EQ(loaded.result, 2);
        EXPECT_EQ(loaded.lines, c.lines);
    }
}

// Covers old record sizes both as single datums and as lists, in either byte order. Records are
// upgraded to the present size on loading, and lengths, counts and prototypes have to follow.
TEST_F(SceneFile, OlderRecordFormsAreUpgraded) {
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "other byte order" : "this byte order");
        // The older form is a double and an int, 12 bytes. After loading it is 16: the int stays
        // at offset 8 and the four bytes added at 12 are zero.
        unsigned char fov[12];
        const double angle = 0.6;
        const int32_t valid = 2;
        std::memcpy(fov, &angle, 8);
        std::memcpy(fov + 8, &valid, 4);
        unsigned char motest[164];
        for (int i = 0; i < 164; ++i) motest[i] = static_cast<unsigned char>(i);
        const double point[2] = {1.5, -2.5};
        unsigned char xfkey[100] = {};
        std::memcpy(xfkey + 96, &valid, 4);
        unsigned char unknown[3] = {9, 8, 7};
        Stream stream(swapped);
        stream.Int(8);
        stream.Int(DT_FOVKEY).Int(12).Record(DT_FOVKEY, fov, 12);
        stream.Int(DT_LIS).Int(DT_FOVKEY).Int(12).Int(2).Record(DT_FOVKEY, fov, 12);
        stream.Record(DT_FOVKEY, fov, 12).Record(DT_FOVKEY, fov, 12);
        // A datum of 100 bytes does not keep its contents: it becomes 168 zero bytes, as checked
        // below. The bytes written here are nonzero so that the difference shows.
        stream.Int(DT_MOTEST).Int(100).Bytes(motest, 100);
        // These records go out unswapped even in the swapped stream. The loader still turns their
        // fields, so the expected bytes below are computed the same way.
        stream.Int(DT_LIS).Int(DT_MOTEST).Int(164).Int(1).Bytes(motest, 164).Bytes(motest, 164);
        // A list marked DT_VEC with 16-byte records holds two doubles per record, not three, and
        // is loaded as DT_PNT.
        stream.Int(DT_LIS).Int(DT_VEC).Int(16).Int(1).Record(DT_PNT, point, 16).Record(DT_PNT, point, 16);
        stream.Int(DT_LIS)
            .Int(DT_XFKEY)
            .Int(100)
            .Int(1)
            .Record(DT_XFKEY, xfkey, 100)
            .Record(DT_XFKEY, xfkey, 100);
        // A code without a known layout keeps its type, length and bytes.
        stream.Int(40).Int(3).Bytes(unknown, 3);
        // A list with no records still carries its prototype, so GetI on element 0 gives 77
        // further down while the count is 0.
        stream.Int(DT_LIS).Int(DT_INT).Int(4).Int(0).Int(77);
        Loaded loaded = LoadStream(stream);
        ASSERT_EQ(loaded.result, 0);
        Scene& s = *loaded.scene;
        EXPECT_EQ(s.GetLength(0), 16);
        EXPECT_EQ(s.GetD(0), 0.6);
        EXPECT_EQ(s.GetLength(1), 16);
        EXPECT_EQ(s.GetCount(1), 2);
        EXPECT_EQ(s.GetD(1, 1), 0.6);
        // Asks for record 1 by the new size of 16; a list still holding 12-byte records would not
        // have its fields at these offsets.
        const unsigned char* record =
            static_cast<const unsigned char*>(s.GetQuickListPtr(DT_FOVKEY, 16, 1, 1));
        ASSERT_NE(record, nullptr);
        int32_t word;
        std::memcpy(&word, record + 8, 4);
        EXPECT_EQ(word, 2);
        std::memcpy(&word, record + 12, 4);
        EXPECT_EQ(word, 0);
        EXPECT_EQ(s.GetLength(2), 168);
        const Datum* zeros = static_cast<const Datum*>(s.GetNode(2));
        for (int i = 0; i < 168; ++i) EXPECT_EQ(zeros->data[i], 0);
        const ListHdr* motests = static_cast<const ListHdr*>(s.GetNode(3));
        ASSERT_EQ(motests->size, 168);
        ASSERT_EQ(motests->count, 1);
        // The record moves up past its padding, then has its fields turned round in the new layout.
        unsigned char expected[168];
        PadRecord(DT_MOTEST, motest, 164, expected);
        int length = 168;
        if (swapped) MasterSwap(DT_MOTEST, expected, length);
        EXPECT_EQ(std::memcmp(motests->Record(0), expected, 168), 0);
        EXPECT_EQ(std::memcmp(motests->prototype, expected, 168), 0);
        EXPECT_EQ(s.GetSafeType(4, 0), DT_PNT);
        EXPECT_EQ(s.GetD(4, 0), 1.5);
        EXPECT_EQ(s.GetLength(5), 104);
        EXPECT_EQ(s.GetSafeType(6), 40);
        EXPECT_EQ(s.GetLength(6), 3);
        EXPECT_EQ(s.GetCount(7), 0);
        EXPECT_EQ(s.GetI(7, 0), 77);
    }
}

// The compressed file is cut in half, which stops the stream somewhere among the older records.
// The ones read before that stay, already enlarged to 168 bytes, and the count covers just those.
TEST_F(SceneFile, CutInsideOlderRecords) {
    Stream stream;
    stream.Int(1).Int(DT_LIS).Int(DT_MOTEST).Int(164).Int(2000);
    std::vector<unsigned char> record(164);
    // Runs to 2000 inclusive because the prototype comes before the 2000 records.
    for (int r = 0; r <= 2000; ++r) {
        for (int i = 0; i < 164; ++i) record[i] = static_cast<unsigned char>(r * 31 + i * 7);
        stream.Bytes(record.data(), record.size());
    }
    WriteFile(File("older.qvs"), stream.bytes);
    std::vector<unsigned char> bytes = ReadFile(File("older.qvs"));
    bytes.resize(bytes.size() / 2);
    WriteFile(File("older.qvs"), bytes, nullptr);
    Loaded loaded = LoadLogged(File("older.qvs"));
    EXPECT_EQ(loaded.result, 2);
    const int kept = loaded.scene->GetCount(0);
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, 2000);
    EXPECT_EQ(loaded.scene->GetLength(0), 168);
}

// A table of three slots: an int datum 1, a null slot, then the words of the third slot.
Stream Lying(std::initializer_list<int32_t> words) {
    Stream stream;
    stream.Int(3).Int(DT_INT).Int(4).Int(1).Int(0);
    for (int32_t w : words) stream.Int(w);
    return stream;
}

// Counts and lengths that the stream cannot back up must fail without first reserving what they
// claim. Bad sizes are refused from the header alone: with a record size of 1 the position stays
// at 36 although 1001 bytes follow. A merely huge count fails when the data end, and 2147483647 *
// 32 = 68719476704 needs 64-bit arithmetic.
TEST_F(SceneFile, HostileCountsFailQuicklyWithTheirLine) {
    const struct {
        const char* name;
        Stream stream;
        Lines lines;
    } kCases[] = {
        {"table count",
         Lying({DT_NOD, INT_MAX, 0, 0}),
         {"[Position 36]: NodeTab[i=2/2147483647]: failed to read node type",
          "[Position 36]: NodeTab[i=2/3]: failed to populate node (type DT_NOD)"}},
        {"negative table count",
         Lying({DT_NOD, -4}),
         {"[Position 28]: NodeTab: bad item count -4",
          "[Position 28]: NodeTab[i=2/3]: failed to populate node (type DT_NOD)"}},
        {"list count",
         Lying({DT_LIS, DT_GENKEY, 32, INT_MAX}).Bytes(std::string(40, 'k').data(), 40),
         {"[Position 76]: ListHdr[size=2147483647, type=DT_GENKEY]: expected 68719476704 bytes; read 0",
          "[Position 76]: NodeTab[i=2/3]: failed to populate node (type DT_LIS)"}},
        {"negative list size",
         Lying({DT_LIS, DT_INT, -4, 2}),
         {"[Position 36]: ListHdr[size=2, type=DT_INT]: bad record size -4",
          "[Position 36]: NodeTab[i=2/3]: failed to populate node (type DT_LIS)"}},
        {"negative list count",
         Lying({DT_LIS, DT_GENKEY, 32, -1}),
         {"[Position 36]: ListHdr[size=-1, type=DT_GENKEY]: bad record count -1",
          "[Position 36]: NodeTab[i=2/3]: failed to populate node (type DT_LIS)"}},
        {"list record past 64 MiB",
         Lying({DT_LIS, 40, (1 << 26) + 1, 1}),
         {"[Position 36]: ListHdr[size=1, type=" + std::string(DTTypeToString(40)) +
              "]: bad record size 67108865",
          "[Position 36]: NodeTab[i=2/3]: failed to populate node (type DT_LIS)"}},
        {"records of no bytes",
         Lying({DT_LIS, DT_INT, 0, INT_MAX}),
         {"[Position 36]: ListHdr[size=2147483647, type=DT_INT]: bad record size 0",
          "[Position 36]: NodeTab[i=2/3]: failed to populate node (type DT_LIS)"}},
        {"older records of no bytes",
         Lying({DT_LIS, DT_MOTEST, 0, INT_MAX}),
         {"[Position 36]: ListHdr[size=2147483647, type=DT_MOTEST]: bad record size 0",
          "[Position 36]: NodeTab[i=2/3]: failed to populate node (type DT_LIS)"}},
        {"records of a size no version wrote",
         Lying({DT_LIS, DT_MOTEST, 1, 1000}).Bytes(std::string(1001, 'm').data(), 1001),
         {"[Position 36]: ListHdr[size=1000, type=DT_MOTEST]: bad record size 1",
          "[Position 36]: NodeTab[i=2/3]: failed to populate node (type DT_LIS)"}},
        {"older records cut",
         Lying({DT_LIS, DT_MOTEST, 164, INT_MAX}).Bytes(std::string(400, 'm').data(), 400),
         {"[Position 436]: NodeTab[i=2/3]: failed to populate node (type DT_LIS)"}},
        {"datum length",
         Lying({DT_STR, INT_MAX, 0x41414141}),
         {"[Position 28]: Datum: bad length 2147483647",
          "[Position 28]: NodeTab[i=2/3]: failed to populate node (type DT_STR)"}},
        {"negative datum length",
         Lying({DT_STR, -1}),
         {"[Position 28]: Datum: bad length -1",
          "[Position 28]: NodeTab[i=2/3]: failed to populate node (type DT_STR)"}},
        {"datum past 64 MiB",
         Lying({DT_STR, (1 << 26) + 1}),
         {"[Position 28]: Datum: bad length 67108865",
          "[Position 28]: NodeTab[i=2/3]: failed to populate node (type DT_STR)"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Loaded loaded = LoadStream(c.stream);
        EXPECT_EQ(loaded.result, 2);
        EXPECT_EQ(loaded.lines, c.lines);
        // The int in the first slot came before the damage and must still be there after the
        // failed load.
        EXPECT_EQ(loaded.scene->GetI(0), 1);
    }
}

// A stream of depth d holds d tables of one slot around an empty one, so d + 1 tables. 255 gives
// 256 tables and loads; 256 gives one too many, and 100000 stops at that same place.
TEST_F(SceneFile, NestingIsBounded) {
    const int kLimit = 256;
    for (int depth : {kLimit - 1, kLimit, 100000}) {
        SCOPED_TRACE(depth);
        Stream stream;
        for (int i = 0; i < depth; ++i) stream.Int(1).Int(DT_NOD);
        stream.Int(0);
        Loaded loaded = LoadStream(stream);
        if (depth < kLimit) {
            EXPECT_EQ(loaded.result, 0);
            EXPECT_EQ(loaded.lines, Lines{});
            continue;
        }
        // Each level takes eight bytes, a slot count and a type code. The refusal comes after the
        // count of table 257 is read, at 8 * 256 + 4 = 2052.
        const std::string at = "[Position " + std::to_string(8 * kLimit + 4) + "]: ";
        EXPECT_EQ(loaded.result, 2);
        // All 256 enclosing tables report the same slot at the same position, so their lines are
        // identical and the log folds them into one line and a repeat count of 255.
        EXPECT_EQ(loaded.lines, (Lines{at + "NodeTab: tables nested deeper than 256",
                                       at + "NodeTab[i=0/1]: failed to populate node (type DT_NOD)",
                                       "(repeated 255 more times)"}));
    }
}

}  // namespace
