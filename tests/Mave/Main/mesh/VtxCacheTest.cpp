/*
 * Tests the manager that keeps one vertex-cache entry per file name and the entry's Produce, which
 * writes a frame's points into a mesh's vertex array. The manager tests look names up in a scene
 * whose meshes name cache files, then fill entries by hand, because a lookup alone leaves an entry
 * unfilled and returns null. An entry is served once it has frames and points, and dropped when a
 * check finds no mesh naming it. The Produce tests use an entry over a memory buffer to pin down
 * frame clamping, point mapping, axis swap, scaling and byte order.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Mave/Base/RString.h"
#include "Mave/Main/mesh/VtxCache.h"
#include "Mave/Main/mesh/VtxCacheManager.h"
#include "Mave/Main/numerics/Vector.h"
#include "Mave/Main/numerics/Vector3f.h"
#include "MeshScene.h"
#include "Rin/Clock.h"
#include "tests/Rin/ScratchFolder.h"

namespace {

// Moves the manager's last check more than 30 seconds into the past.
void Age(VtxCacheManager& manager) {
    // lastCheck counts performance-counter ticks, so the 31 seconds are multiplied by the ticks
    // per second.
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    manager.lastCheck -= 31 * frequency.QuadPart;
}

// Keeps the order of the entries, so comparisons also check that new names are appended and that
// dropping some leaves the rest in order.
std::vector<std::string> Names(const VtxCacheManager& manager) {
    std::vector<std::string> out;
    for (const VtxCache* entry : manager.entries) out.push_back(entry->name.Text());
    return out;
}

class VtxCaches : public ::testing::Test {
  protected:
    // Adds a mesh that names the given cache file. The stored length includes the terminating
    // zero, so an empty name has length 1.
    Mint Mesh(const char* file) {
        const Mint m = scene.NewMesh();
        scene.Set(DT_STR, file, static_cast<int>(std::strlen(file)) + 1, 4, m, 74);
        return m;
    }

    MeshScene scene;
    VtxCacheManager manager;
};

TEST_F(VtxCaches, EntriesAreKeptOnePerNameAndServedOnlyWhenFilled) {
    EXPECT_EQ(manager.GetVtxCache(&scene, RString("")), nullptr);
    EXPECT_TRUE(manager.entries.empty()) << "an empty name changes nothing";
    // The first miss adds an entry and the second finds it again without adding another. Names
    // compare case-sensitively, so run.MDD gets its own entry.
    EXPECT_EQ(manager.GetVtxCache(&scene, RString("run.mdd")), nullptr);
    EXPECT_EQ(manager.GetVtxCache(&scene, RString("run.mdd")), nullptr);
    EXPECT_EQ(manager.GetVtxCache(&scene, RString("run.MDD")), nullptr);
    EXPECT_EQ(Names(manager), (std::vector<std::string>{"run.mdd", "run.MDD"}));

    // Filled in by hand: frames alone are not enough, and only with a point count as well does the
    // lookup return the entry.
    VtxCache* entry = manager.entries[0];
    entry->frameCount = 10;
    EXPECT_EQ(manager.GetVtxCache(&scene, RString("run.mdd")), nullptr) << "no points yet";
    entry->pointCount = 4;
    EXPECT_EQ(manager.GetVtxCache(&scene, RString("run.mdd")), entry);
}

TEST_F(VtxCaches, EntriesNoMeshNamesAreDroppedByTheCheck) {
    const Mint a = Mesh("a.pc2");
    Mesh("b.pc2");
    for (const char* name : {"a.pc2", "gone.pc2", "b.pc2", "later.pc2"})
        manager.GetVtxCache(&scene, RString(name));
    // From here on b.pc2 is the only file a mesh names, yet the next lookup comes too soon after
    // the last check to drop the others.
    scene.Set(DT_STR, "", 1, 4, a, 74);
    manager.GetVtxCache(&scene, RString("b.pc2"));
    EXPECT_EQ(manager.entries.size(), 4u) << "checked at most every 30 seconds";

    Age(manager);
    manager.GetVtxCache(&scene, RString("b.pc2"));
    EXPECT_EQ(Names(manager), (std::vector<std::string>{"b.pc2"}));
    // Adds a.pc2 again although no mesh names it. The lookup of c.pc2 first runs the check, which
    // drops a.pc2, and then adds c.pc2, which therefore survives unnamed; the other order would
    // have dropped it too.
    manager.GetVtxCache(&scene, RString("a.pc2"));
    Age(manager);
    manager.GetVtxCache(&scene, RString("c.pc2"));
    EXPECT_EQ(Names(manager), (std::vector<std::string>{"b.pc2", "c.pc2"})) << "checked before the lookup";

    // Without this tree the check finds no mesh names, so b.pc2 goes as well. Calling CheckUsed
    // directly does not wait for the 30 seconds.
    scene.SetTree(nullptr, 4);
    manager.CheckUsed(&scene);
    EXPECT_TRUE(manager.entries.empty());
}

TEST_F(VtxCaches, ReleasingAnEntryUnmapsAndClosesItsFile) {
    const std::string path = ScratchFolder() + "/points.bin";
    const float points[3] = {1, 2, 3};
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, points, sizeof points), static_cast<ssize_t>(sizeof points));
    void* mapped = mmap(nullptr, sizeof points, PROT_READ, MAP_SHARED, fd, 0);
    ASSERT_NE(mapped, MAP_FAILED);

    // The lookup returns null here but creates the entry that is filled below.
    manager.GetVtxCache(&scene, RString("points.bin"));
    VtxCache* entry = manager.entries[0];
    // The entry takes over the descriptor, the mapping and the malloc'ed table; the test itself
    // releases none of them.
    entry->fd = fd;
    entry->mappedAddress = mapped;
    entry->mappedLength = sizeof points;
    entry->frameTable = static_cast<const unsigned char**>(std::malloc(sizeof(unsigned char*)));
    entry->frameTable[0] = static_cast<const unsigned char*>(mapped);
    // One frame of one point: three floats, 12 bytes. Both counts must be non-zero, or the lookup
    // below would return null and the call through it would crash.
    entry->frameCount = entry->pointCount = 1;
    Vector3f out;
    manager.GetVtxCache(&scene, RString("points.bin"))
        ->Produce(0, RString(""), 1, &out, nullptr, {1, 1, 1}, 0);
    EXPECT_EQ(out.z, 3.0f);

    // No mesh in this scene names points.bin, so the check releases the entry. F_GETFD on a closed
    // descriptor then fails with -1.
    manager.CheckUsed(&scene);
    EXPECT_TRUE(manager.entries.empty());
    EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "the file is closed";
}

// An entry over points held in memory: frame f's point j is (100 f + j, 10 j + 1, -j).
class Produce : public ::testing::Test {
  protected:
    void SetUp() override {
        for (int f = 0; f < kFrames; ++f)
            for (int j = 0; j < kPoints; ++j) {
                // Twelve bytes a point and 48 a frame: frame 1's point 3 lies at byte 84 and holds
                // (103, 31, -3).
                const float p[3] = {100.0f * f + j, 10.0f * j + 1, -1.0f * j};
                std::memcpy(data + 12 * (f * kPoints + j), p, 12);
            }
        // Frame numbers start at 20, so frame 21 reads the table's element 1.
        entry.firstFrame = 20;
        entry.frameCount = kFrames;
        entry.pointCount = kPoints;
        entry.frameTable = static_cast<const unsigned char**>(std::malloc(kFrames * sizeof(unsigned char*)));
        for (int f = 0; f < kFrames; ++f) entry.frameTable[f] = data + 12 * kPoints * f;
    }

    static constexpr int kFrames = 3, kPoints = 4;
    // Declared before the entry, whose frame table points into it, so the buffer is destroyed
    // after the entry.
    unsigned char data[12 * kFrames * kPoints];
    VtxCache entry{RString("mem")};
};

TEST_F(Produce, FramesAreClampedAndPointsFollowTheMap) {
    // Frames before 20 give the first frame and frames after 22 the last: 500 reads frame 22,
    // whose point 0 has x = 200.
    const struct {
        int frame;
        float firstX;
    } kFramesCases[] = {{5, 0}, {20, 0}, {21, 100}, {22, 200}, {500, 200}};
    for (const auto& c : kFramesCases) {
        SCOPED_TRACE(c.frame);
        Vector3f out[4];
        entry.Produce(c.frame, RString("mesh"), 4, out, nullptr, {1, 1, 1}, 0);
        EXPECT_EQ(out[0].x, c.firstX);
        EXPECT_EQ(out[3].x, c.firstX + 3);
        EXPECT_EQ(out[3].y, 31.0f);
    }
    // Each output takes the point its map element names: 3 gives x = 103 in frame 21. Negative
    // indices and those from 4 up give zeros; 1 << 30 times 12 bytes would not even fit a 32-bit
    // offset.
    const int map[5] = {3, -1, 0, 4, 1 << 30};  // the last two lie past the frame's points
    Vector out[5];
    entry.Produce(21, RString("mesh"), 5, out, map, {1, 1, 1}, 0);
    EXPECT_EQ(out[0].x, 103.0);
    EXPECT_EQ(out[2].x, 100.0);
    for (int j : {1, 3, 4}) {
        SCOPED_TRACE(j);
        EXPECT_EQ(out[j].x, 0.0);
        EXPECT_EQ(out[j].y, 0.0);
        EXPECT_EQ(out[j].z, 0.0);
    }
}

TEST_F(Produce, AxisSwapThenScale) {
    const float point[3] = {1, 2, 3};
    std::memcpy(data, point, 12);
    Vector3f single;
    Vector wide;
    // The swap turns (1, 2, 3) into (1, -3, 2), and the scale (2, 3, 4) then gives (2, -9, 8).
    // Scaling first would give (2, -12, 6).
    entry.Produce(0, RString(""), 1, &single, nullptr, {2, 3, 4}, 1);
    entry.Produce(0, RString(""), 1, &wide, nullptr, {2, 3, 4}, 1);
    EXPECT_EQ(single.x, 2.0f);
    EXPECT_EQ(single.y, -9.0f);
    EXPECT_EQ(single.z, 8.0f);
    EXPECT_EQ(wide.x, 2.0);
    EXPECT_EQ(wide.y, -9.0);
    EXPECT_EQ(wide.z, 8.0);

    const Vector fine = {0.1, 1, 1};  // float arithmetic with the scale rounded to float, or double
    entry.Produce(0, RString(""), 1, &single, nullptr, fine, 0);
    entry.Produce(0, RString(""), 1, &wide, nullptr, fine, 0);
    // The float nearest 0.1 differs from the double 0.1, so these two lines tell the two
    // arithmetics apart.
    EXPECT_EQ(single.x, 1.0f * 0.1f);
    EXPECT_EQ(wide.x, 0.1);
    EXPECT_EQ(wide.y, 2.0);
}

TEST_F(Produce, BigEndianDataIsByteReversed) {
    unsigned char* record = data + 12;  // frame 0, point 1
    // Reverses each 4-byte float on its own, keeping x, y and z in order. The map below picks just
    // this point, (1, 11, -1), as the others stay in native order.
    for (int k = 0; k < 3; ++k) std::reverse(record + 4 * k, record + 4 * k + 4);
    entry.bigEndian = 1;
    Vector3f out;
    const int one = 1;
    entry.Produce(0, RString(""), 1, &out, &one, {1, 1, 1}, 0);
    EXPECT_EQ(out.x, 1.0f);
    EXPECT_EQ(out.y, 11.0f);
    EXPECT_EQ(out.z, -1.0f);
}

TEST_F(Produce, AnEntryWithoutFramesGivesZeros) {
    VtxCache closed{RString("closed")};
    // Starts at 5 so that the zeros can only come from Produce, which must write them even with no
    // frame table to read.
    Vector3f out[2] = {{5, 5, 5}, {5, 5, 5}};
    closed.Produce(0, RString(""), 2, out, nullptr, {1, 1, 1}, 1);
    EXPECT_EQ(out[1].x, 0.0f);
    EXPECT_EQ(out[1].z, 0.0f);
}

}  // namespace
