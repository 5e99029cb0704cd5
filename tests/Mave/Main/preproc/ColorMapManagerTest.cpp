/*
 * Checks how a ColorMapManager hands out maps by file path or by listed name. List fills lutFiles,
 * UpdatedMaps turns that list into unread placeholders in the sorted maps array, and Get reads a
 * file when it is first asked for and returns a counted reference. The array holds one reference
 * of its own and the caller gives its own back with Release, which is why the tests compare
 * refCount after these steps. The fixture has its own manager, so maps do not pass from one test
 * to the next.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Mave/Main/preproc/ColorMapManager.h"
#include "tests/Rin/FifoProbe.h"
#include "tests/Rin/ScratchFolder.h"

namespace {

// An identity lattice of side 2 without a title, eight rows with red fastest.
const char kCube[] = "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";

class ColorMapManagerTest : public ::testing::Test {
  protected:
    std::string Write(const std::string& name, const std::string& text = kCube) {
        const std::string path = folder_ + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    void List(const std::string& name, const std::string& path) {
        // This only fills the list; the tests call UpdatedMaps afterwards to get placeholders into
        // maps.
        manager_.lutFiles.Append(new LutFileEntry{RString(name.c_str()), RString(path.c_str())});
    }

    // A non-null result carries a reference that the test has to release, or the later refCount
    // checks would be off.
    ColorMap* Get(const std::string& key) {
        RString k(key.c_str());
        return manager_.GetColorMap(k);
    }

    // The names come in array order, so comparing them with a list checks the sorting as well as
    // the contents.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (int i = 0; i < manager_.maps.count; ++i) names.push_back(manager_.maps[i]->name.Text());
        return names;
    }

    // A listed map has a file time of zero until its file is read. The time is split over two
    // words, and both must be zero.
    static bool IsPlaceholder(const ColorMap* map) {
        return map->fileTime.dwLowDateTime == 0 && map->fileTime.dwHighDateTime == 0;
    }

    // Moves the file's last-write time by seconds.
    static void Touch(const std::string& path, int seconds) {
        namespace fs = std::filesystem;
        // Shifting the stored time makes the file look edited at once, with no need to wait for
        // the clock to move on.
        fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(seconds));
    }

    std::string folder_ = ScratchFolder();
    ColorMapManager manager_;
};

TEST_F(ColorMapManagerTest, EmptyKeyGivesNothing) {
    const std::string path = Write("a.cube");
    ColorMap* a = Get(path);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(Get(""), nullptr);
    EXPECT_EQ(manager_.maps.count, 1);
    EXPECT_EQ(Get(folder_ + "/missing.cube"), nullptr);
    EXPECT_EQ(Get(Write("broken.cube", "LUT_3D_SIZE 1\n")), nullptr);
    // The empty key, the missing file and the damaged file all left the array as it was.
    EXPECT_EQ(manager_.maps.count, 1);
    a->Release();
}

TEST_F(ColorMapManagerTest, OnlyRegularFilesAreRead) {
    const std::string fifo = folder_ + "/fifo.cube", dir = folder_ + "/dir.cube";
    // Opening a FIFO for reading normally blocks until something opens it for writing, so a
    // manager that tried to read this path could hang.
    ASSERT_TRUE(MakeFifo(fifo));
    std::filesystem::create_directory(dir);
    List("fifo", fifo);
    List("dir", dir);
    // By path, and listed under a name (the placeholder is read on request).
    for (const std::string& key : {fifo, dir, std::string("fifo"), std::string("dir")}) {
        SCOPED_TRACE(key);
        ColorMap* map = nullptr;
        EXPECT_TRUE(ReturnsWithoutWaitingOn(fifo, [&] {
            // The re-scan runs inside the probe too, since it looks at the listed paths and must
            // not wait on them either.
            manager_.UpdatedMaps();
            map = Get(key);
        }));
        EXPECT_EQ(map, nullptr);
    }
}

TEST_F(ColorMapManagerTest, PathKeysAreSharedAndKeptSorted) {
    const std::string b = Write("b.cube"), d = Write("d.cube"), c = Write("c.cube");
    ColorMap* first = Get(b);
    ColorMap* again = Get(b);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, again);
    EXPECT_EQ(first->refCount, 3);  // the array's and two callers'
    // A map asked for by path is named by that path, so such maps sort by their full paths.
    EXPECT_STREQ(first->name.Text(), b.c_str());
    ColorMap* dm = Get(d);
    ColorMap* cm = Get(c);  // sorts between the two
    EXPECT_EQ(Names(), (std::vector<std::string>{b, c, d}));
    for (ColorMap* m : {first, again, dm, cm}) m->Release();
    // The array still holds its reference, so the map stays cached and may be looked at after the
    // callers let go.
    EXPECT_EQ(first->refCount, 1);
}

TEST_F(ColorMapManagerTest, ListedFilesBecomePlaceholdersReadOnFirstRequest) {
    // The title differs from the listed name on purpose, to show below which of the two the loaded
    // map keeps.
    const std::string warm = Write("warm.cube", std::string("TITLE \"Warm look\"\n") + kCube);
    List("warm", warm);
    List("cold", Write("cold.cube"));
    List("gone", folder_ + "/gone.cube");
    List("unnamed", "");
    manager_.UpdatedMaps();
    ASSERT_EQ(Names(), (std::vector<std::string>{"cold", "warm"}));
    EXPECT_TRUE(IsPlaceholder(manager_.maps[1]));
    EXPECT_EQ(manager_.maps[1]->refCount, 1);

    ColorMap* map = Get("warm");
    ASSERT_NE(map, nullptr);
    EXPECT_FALSE(IsPlaceholder(map));
    EXPECT_EQ(manager_.maps[1], map);
    // One reference is the array's, the other this caller's.
    EXPECT_EQ(map->refCount, 2);
    EXPECT_EQ(map->sizeR, 2);
    // The loaded map keeps the listed name, so the next request and the next re-scan still find it.
    EXPECT_STREQ(map->name.Text(), "warm");
    ColorMap* again = Get("warm");
    EXPECT_EQ(again, map);
    manager_.UpdatedMaps();
    EXPECT_EQ(manager_.maps[1], map);
    again->Release();
    map->Release();
}

TEST_F(ColorMapManagerTest, PlaceholderOfADeletedFileFallsBackToThePath) {
    const std::string path = Write("old.cube");
    List("old", path);
    // The placeholder has to be made while the file exists, since a re-scan makes none for a
    // missing file.
    manager_.UpdatedMaps();
    ASSERT_EQ(manager_.maps.count, 1);
    std::filesystem::remove(path);
    EXPECT_EQ(Get("old"), nullptr);  // "old" read as a path finds nothing either
    // The failed request also took the stale placeholder out of the array.
    EXPECT_EQ(manager_.maps.count, 0);
}

TEST_F(ColorMapManagerTest, RescanKeepsUnchangedMapsAndReplacesTouchedOnes) {
    const std::string steady = Write("steady.cube"), edited = Write("edited.cube");
    List("steady", steady);
    List("edited", edited);
    manager_.UpdatedMaps();
    ColorMap* s = Get("steady");
    ColorMap* e = Get("edited");
    ASSERT_NE(s, nullptr);
    ASSERT_NE(e, nullptr);

    // Both maps have been read by now, so the re-scan has real file times to compare and not the
    // zeros of placeholders.
    Touch(edited, 10);
    manager_.UpdatedMaps();
    ASSERT_EQ(Names(), (std::vector<std::string>{"edited", "steady"}));
    EXPECT_EQ(manager_.maps[1], s);
    EXPECT_EQ(s->refCount, 2);
    // The test still holds e, so its address cannot have been reused and a different pointer
    // proves a new map.
    EXPECT_NE(manager_.maps[0], e);
    EXPECT_TRUE(IsPlaceholder(manager_.maps[0]));
    EXPECT_EQ(e->refCount, 1);  // only the frame's reference keeps the old map
    // Release returns the references left; at 0 the map is gone and e must not be used again.
    EXPECT_EQ(e->Release(), 0);

    ColorMap* reread = Get("edited");
    ASSERT_NE(reread, nullptr);
    EXPECT_FALSE(IsPlaceholder(reread));
    reread->Release();
    s->Release();

    // A file dropped from the list leaves the maps.
    delete manager_.lutFiles[1];
    manager_.lutFiles.count = 1;
    manager_.UpdatedMaps();
    EXPECT_EQ(Names(), (std::vector<std::string>{"steady"}));
}

TEST_F(ColorMapManagerTest, ConcurrentRequestsAndRescans) {
    std::vector<std::string> paths;
    for (int i = 0; i < 4; ++i) {
        paths.push_back(Write("lut" + std::to_string(i) + ".cube"));
        List("lut" + std::to_string(i), paths.back());
    }
    manager_.UpdatedMaps();
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i) {
                // Only the first thread re-scans, at i = 0, 8, 16, 24 and 32, while the others
                // keep asking for maps.
                if (t == 0 && i % 8 == 0) manager_.UpdatedMaps();
                // Odd rounds use the paths of files 1 and 3, even rounds the names lut0 and lut2,
                // so both kinds of key are in play at once.
                RString key(i % 2 ? paths[i % 4].c_str() : ("lut" + std::to_string(i % 4)).c_str());
                ColorMap* map = manager_.GetColorMap(key);
                ASSERT_NE(map, nullptr);
                EXPECT_EQ(map->sizeB, 2);
                map->Release();
            }
        });
    // The counts may be read only after all threads have ended; a map with more than the array's
    // reference would then mean a lost Release.
    for (auto& t : threads) t.join();
    for (int i = 0; i < manager_.maps.count; ++i) EXPECT_EQ(manager_.maps[i]->refCount, 1);
}

}  // namespace
