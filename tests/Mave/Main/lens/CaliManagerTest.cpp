#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Mave/Main/lens/CaliManager.h"
#include "Rin/File.h"
#include "tests/Rin/ScratchFolder.h"

namespace {

_FILETIME LastWrite(const std::string& path) {
    _FILETIME time{};
    HANDLE file = CreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE) << path;
    EXPECT_TRUE(GetFileTime(file, nullptr, nullptr, &time));
    CloseHandle(file);
    return time;
}

std::string MakeFile(const std::string& folder, const char* name) {
    const std::string path = folder + "/" + name;
    std::ofstream(path) << "lens";
    return path;
}

// A lens-file map made from path as its loader would: named, with the file's time.
CaliMap* FileMap(const char* name, const std::string& path) {
    auto* map = new CaliMap;
    map->name = name;
    map->filePath = path.c_str();
    map->fileTime = LastWrite(path);
    return map;
}

// Installs entries as the global lens list for the test's scope.
struct LensListScope {
    explicit LensListScope(std::vector<std::pair<const char*, std::string>> files) {
        for (auto& [name, path] : files) {
            entries.push_back(std::make_unique<LensFileEntry>());
            entries.back()->name = name;
            entries.back()->path = path.c_str();
            lensList.Append(entries.back().get());
        }
    }
    ~LensListScope() { lensList.Clear(); }
    std::vector<std::unique_ptr<LensFileEntry>> entries;
};

// Hands a map to the manager's list, which holds one reference.
void Adopt(CaliManager& manager, CaliMap* map) {
    map->AddRef();
    manager.maps.Append(map);
}

std::vector<std::string> Names(const CaliManager& manager) {
    std::vector<std::string> names;
    for (int i = 0; i < manager.maps.count; ++i) names.push_back(manager.maps[i]->name.Text());
    return names;
}

TEST(CaliManager, InitCreatesOneManagerWithTheIdentityMap) {
    InitLensManager();
    CaliManager* first = cali_manager;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->nullMap->refCount, 1);
    EXPECT_EQ(first->maps.count, 0);
    InitLensManager();
    EXPECT_EQ(cali_manager, first);
    EXPECT_EQ(cali_manager->GetCaliMap(FrameLens{}, 0.8, 2), first->nullMap);
}

TEST(CaliManager, RefreshKeepsOnlyUnchangedListedFiles) {
    const std::string folder = ScratchFolder();
    const std::string a = MakeFile(folder, "a.lens"), b = MakeFile(folder, "b.lens"),
                      c = MakeFile(folder, "c.lens"), changed = MakeFile(folder, "changed.lens"),
                      vanished = MakeFile(folder, "vanished.lens");
    CaliManager manager;
    // Kept by the test too, to watch the manager's reference go.
    CaliMap* maps[] = {FileMap("c", c), FileMap("a", a), FileMap("changed", changed),
                       FileMap("vanished", vanished), FileMap("b", b)};
    for (CaliMap* map : maps) {
        map->AddRef();
        Adopt(manager, map);
    }
    namespace fs = std::filesystem;
    fs::last_write_time(changed, fs::last_write_time(changed) - std::chrono::seconds(30));
    fs::remove(vanished);

    {
        // b is not listed; "new" has no map (nothing makes one here).
        LensListScope list({{"c", c}, {"changed", changed}, {"vanished", vanished}, {"a", a}, {"new", b}});
        manager.UpdatedLenses();
    }
    EXPECT_EQ(Names(manager), (std::vector<std::string>{"a", "c"}));
    const int expected[] = {2, 2, 1, 1, 1};  // c, a kept; the others hold only the test's reference
    for (int i = 0; i < 5; ++i) EXPECT_EQ(maps[i]->refCount, expected[i]) << maps[i]->name.Text();

    // The manager hands out its shared maps with a reference for the caller.
    CaliMap* found = manager.FindMap("c");
    EXPECT_EQ(found, maps[0]);
    EXPECT_EQ(maps[0]->refCount, 3);
    found->Release();
    EXPECT_EQ(manager.FindMap("a"), maps[1]);
    maps[1]->Release();
    EXPECT_EQ(manager.FindMap("b"), nullptr);
    EXPECT_EQ(manager.FindMap(""), nullptr);

    // An empty lens list releases every map.
    manager.UpdatedLenses();
    EXPECT_EQ(manager.maps.count, 0);
    for (CaliMap* map : maps) EXPECT_EQ(map->Release(), 0);
}

// Render threads build, use and drop maps and share the manager's maps while the list is refreshed.
TEST(CaliManager, ThreadsShareMapsWhileTheListIsRefreshed) {
    const std::string folder = ScratchFolder();
    const std::string a = MakeFile(folder, "a.lens");
    CaliManager manager;
    Adopt(manager, FileMap("a", a));
    LensListScope list({{"a", a}});

    FrameLens lenses[5];
    lenses[0] = FrameLens{};
    lenses[1].k = -0.05;
    lenses[2].cubic = 0.01;
    lenses[3].eccentricity = -0.3;
    lenses[3].k = 0.02;
    const double adv[8] = {-0.05, 0.01};
    lenses[4].type = kLensRadial4;
    lenses[4].adv = adv;
    lenses[4].advCount = 8;

    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                CaliMap* map = manager.GetCaliMap(lenses[(t + i) % 5], 0.8, 2);
                map->AddRef();
                map->SetPaddedAspect(1.5);
                int inside;
                map->LensRemove(map->LensApply({0.3, -0.4}, 1.5, &inside), 1.5, &inside);
                map->Release();
                if (CaliMap* shared = manager.FindMap("a")) {
                    shared->LensApply({0.1, 0.1}, 1.5, nullptr);
                    shared->Release();
                }
            }
        });
    threads.emplace_back([&] {
        for (int i = 0; i < 200; ++i) manager.UpdatedLenses();
    });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(Names(manager), std::vector<std::string>{"a"});
    EXPECT_EQ(manager.maps[0]->refCount, 1);
    EXPECT_EQ(manager.nullMap->refCount, 1);
}

}  // namespace
