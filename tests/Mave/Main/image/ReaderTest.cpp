/*
 * Tests how readers are kept for reuse and how metadata from a side file reaches images. Releasing
 * a reader hands it to its linked cache, which keeps it only while the marked file is unchanged,
 * one reader per name and three in total; taking it out by file name passes ownership back to the
 * caller. Without a cache link, Release deletes the reader. The metadata tests write a
 * tab-separated file beside the footage name, let the reader parse it into rows, and apply a row
 * to an image by frame number.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Mave/Main/image/EmptyImgBuffer.h"
#include "Mave/Main/image/MetaDict.h"
#include "Mave/Main/image/Reader.h"
#include "Mave/Main/image/ReaderCache.h"
#include "tests/Rin/ScratchFolder.h"

namespace {

// A reader of nothing that reports its destruction.
class StubReader : public Reader {
  public:
    explicit StubReader(bool* deleted = nullptr) : deleted(deleted) {}
    // Reports through a flag outside the object, so a test can ask about the reader after it is
    // gone.
    ~StubReader() override {
        if (deleted) *deleted = true;
    }
    int OpenFile(const RString&) override { return 1; }
    int Wid() override { return 4; }
    int Hei() override { return 3; }
    double Rate() override { return 24; }
    double Aspect() override { return 4.0 / 3.0; }
    int Len() override { return 10; }
    char Type() override { return 'i'; }
    ImgBuffer* GetImage(int, ReaderControl&) override { return new EmptyImgBuffer(4, 3, BGR8{0, 0, 0}); }

    bool* deleted;
};

std::string WriteFile(const std::string& path, const std::string& content) {
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its path is used for a mark.
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

// A reader marked with a new file of that name in folder.
StubReader* Marked(const std::string& folder, const std::string& name, ReaderCache* cache,
                   bool* deleted = nullptr) {
    // Returned as a raw pointer because the test ends its use with Release, which either deletes
    // the reader or gives it to the cache. The file is written before the mark is set, so the mark
    // records an existing file.
    StubReader* reader = new StubReader(deleted);
    reader->cacheLink = cache;
    reader->SetMark(WriteFile(folder + "/" + name, name).c_str());
    return reader;
}

TEST(ReaderCache, KeepsReadersWhoseFileIsUnchanged) {
    const std::string folder = ScratchFolder();
    ReaderCache cache;
    bool deleted = false;
    StubReader* reader = Marked(folder, "a.mov", &cache, &deleted);
    EXPECT_NE(reader->markTime, 0u);
    reader->Release();
    EXPECT_FALSE(deleted);
    EXPECT_EQ(cache.Count(), 1);
    EXPECT_EQ(cache.TakeReaderForFilename((folder + "/b.mov").c_str()), nullptr);
    // Taking removes the reader from the cache, so it is the same object and the count falls to 0.
    std::unique_ptr<Reader> taken = cache.TakeReaderForFilename((folder + "/a.mov").c_str());
    EXPECT_EQ(taken.get(), reader);
    EXPECT_EQ(cache.Count(), 0);

    // Touched since it was marked: deleted on release.
    const std::filesystem::path path = folder + "/a.mov";
    // Moves the file time by two whole seconds, so that even a coarse file clock shows the change.
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(2));
    // The unique_ptr must give up the reader first: Release decides whether it is deleted or
    // cached, and a second owner would delete it again.
    taken.release()->Release();
    EXPECT_TRUE(deleted);
    EXPECT_EQ(cache.TakeReaderForFilename(path.c_str()), nullptr);
}

TEST(ReaderCache, HoldsTheThreeNewestAndOnePerName) {
    const std::string folder = ScratchFolder();
    ReaderCache cache;
    bool deleted[5] = {};
    const char* names[4] = {"1.mov", "2.mov", "3.mov", "4.mov"};
    // The fourth release exceeds the limit of three, and the oldest reader, the one for 1.mov, is
    // deleted.
    for (int i = 0; i < 4; ++i) Marked(folder, names[i], &cache, &deleted[i])->Release();
    EXPECT_EQ(cache.Count(), 3);
    EXPECT_TRUE(deleted[0]);
    EXPECT_FALSE(deleted[1]);

    Marked(folder, "3.mov", &cache, &deleted[4])->Release();
    EXPECT_TRUE(deleted[2]);  // replaced by the newer reader of the same name
    EXPECT_EQ(cache.Count(), 3);
    std::unique_ptr<Reader> newest = cache.TakeReaderForFilename((folder + "/3.mov").c_str());
    ASSERT_NE(newest, nullptr);
    // The first take removed the one reader of that name; the older one was deleted when it was
    // replaced.
    EXPECT_EQ(cache.TakeReaderForFilename((folder + "/3.mov").c_str()), nullptr);
    EXPECT_FALSE(deleted[4]);
}

TEST(ReaderCache, AReaderAlreadyHeldLeavesTheCacheUnchanged) {
    const std::string folder = ScratchFolder();
    ReaderCache cache;
    bool deleted = false;
    StubReader* reader = Marked(folder, "a.mov", &cache, &deleted);
    reader->Release();
    // Wraps a pointer that the cache already holds. The cache has to recognise it, since adding it
    // twice or deleting it would leave a dangling entry.
    cache.MoveToCache(std::unique_ptr<Reader>(reader));
    EXPECT_EQ(cache.Count(), 1);
    EXPECT_FALSE(deleted);

    // Without a mark name the reader is not kept.
    bool unmarkedDeleted = false;
    cache.MoveToCache(std::unique_ptr<Reader>(new StubReader(&unmarkedDeleted)));
    EXPECT_TRUE(unmarkedDeleted);
    EXPECT_EQ(cache.Count(), 1);
    // Releasing null is accepted and does nothing that the test could notice.
    cache.Release(nullptr);
}

TEST(Reader, MarksAndVerification) {
    const std::string folder = ScratchFolder();
    StubReader reader;
    EXPECT_EQ(reader.VerifyMark(), 0);  // no mark

    reader.SetMark((folder + "/missing.mov").c_str());
    // A mark on a missing file has time 0 and does not verify.
    EXPECT_EQ(reader.markTime, 0u);
    EXPECT_EQ(reader.VerifyMark(), 0);

    // No such file is written in the folder, yet the mark verifies.
    reader.SetMark((folder + "/empty_shot_17.qvimg").c_str());
    EXPECT_EQ(reader.VerifyMark(), 1);

    reader.SetMark(WriteFile(folder + "/shot.mov", "x").c_str());
    EXPECT_EQ(reader.VerifyMark(), 1);
    // Verification looks at the file again on each call, so a mark that held a moment ago fails
    // once the file is removed.
    std::filesystem::remove(folder + "/shot.mov");
    EXPECT_EQ(reader.VerifyMark(), 0);

    // Without a cache link a released reader is deleted.
    bool deleted = false;
    (new StubReader(&deleted))->Release();
    EXPECT_TRUE(deleted);
}

TEST(Reader, DefaultOperations) {
    StubReader reader;
    RString message("kept");
    EXPECT_EQ(reader.MultiThread(), 0);
    EXPECT_EQ(reader.Repair(nullptr, message), 0);
    EXPECT_EQ(reader.GetFrameFlag(3), 0);
    EXPECT_EQ(reader.ImageName(3).Length(), 0);
    EXPECT_EQ(reader.SuggStart(), 0);
    reader.SetWriteIndexOK(1);
    ReaderControl request;
    EXPECT_EQ(request.sampleType, -1);
    ImgBuffer* image = reader.GetImage(0, request);
    EXPECT_EQ(image->NMeta(), 0);
    // No side file was read, so the image gains no entries.
    reader.AddAnyMetadata(image, 0);  // no rows
    EXPECT_EQ(image->NMeta(), 0);
    delete image;
}

// The metadata rows read from the side file of folder/clip.mov with content.
std::vector<std::vector<std::pair<std::string, std::string>>> SideFileRows(const std::string& content) {
    const std::string folder = ScratchFolder();
    // The side file's name is the footage name with its extension replaced by _meta.txt: clip.mov
    // gives clip_meta.txt.
    WriteFile(folder + "/clip_meta.txt", content);
    StubReader reader;
    reader.CheckForMetadataFile((folder + "/clip.mov").c_str());
    std::vector<std::vector<std::pair<std::string, std::string>>> rows;
    for (int i = 0; i < reader.metadataRows.count; ++i) {
        rows.emplace_back();
        const MetaDict* row = reader.metadataRows[i];
        for (int k = 0; k < row->NElement(); ++k) rows.back().emplace_back(row->Name(k), row->Value(k));
    }
    return rows;
}

TEST(Reader, MetadataSideFileRows) {
    typedef std::vector<std::vector<std::pair<std::string, std::string>>> Rows;
    // The first line names the columns and each later line gives one row. In the carriage return
    // case, the pair after 1 ends one line, while the two single returns after 2 leave an empty
    // line between them, which repeats the row above: 1, 2, 2, 3. The last line needs no line end.
    const struct {
        const char* name;
        std::string content;
        Rows rows;
    } kCases[] = {
        {"empty fields keep the row above",
         "A\tB\n1\t2\n\t5\n",
         {{{"A", "1"}, {"B", "2"}}, {{"A", "1"}, {"B", "5"}}}},
        {"an empty middle column is never added", "A\t\tB\n1\tx\t2\n", {{{"A", "1"}, {"B", "2"}}}},
        {"carriage returns end lines, a pair once",
         "A\r1\r\n2\r\r3",
         {{{"A", "1"}}, {{"A", "2"}}, {{"A", "2"}}, {{"A", "3"}}}},
        {"a trailing tab adds no column, extra fields are ignored",
         "A\tB\t\n1\t2\t3\t4\n",
         {{{"A", "1"}, {"B", "2"}}}},
        {"header only", "A\tB", {}},
        {"no line at all", "", {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SideFileRows(c.content), c.rows);
    }
}

TEST(Reader, OverlongMetadataLinesAreCut) {
    const std::string longValue(30000, 'v');
    const auto rows = SideFileRows("A\tB\n" + longValue + "\t2\n3\t4\n");
    ASSERT_EQ(rows.size(), 2u);
    // The line is cut at 19999 characters, all of them from the first field. The tab and the
    // second field are lost, so B is present but empty, with no earlier row to take a value from.
    EXPECT_EQ(rows[0][0].second, std::string(19999, 'v'));
    EXPECT_EQ(rows[0][1].second, "");
    // The rest of the long line is skipped and not read as another row, so parsing resumes at the
    // next line.
    EXPECT_EQ(rows[1][0].second, "3");
}

TEST(Reader, FramesPastTheEndUseTheLastRow) {
    const std::string folder = ScratchFolder();
    std::string content = "frame\n";
    for (int i = 0; i < 10; ++i) content += std::to_string(i) + "\n";
    WriteFile(folder + "/plate.0001_meta.txt", content);
    StubReader reader;
    // Only the last extension is removed, so the frame number stays in the side file's name:
    // plate.0001_meta.txt.
    reader.CheckForMetadataFile((folder + "/plate.0001.exr").c_str());
    ASSERT_EQ(reader.metadataRows.count, 10);
    const struct {
        int frame;
        const char* value;
    } kCases[] = {{-1, ""}, {0, "0"}, {9, "9"}, {25, "9"}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.frame);
        // A new target for each case, so a value left by an earlier frame cannot satisfy the
        // check. Frame -1 adds nothing and reads as empty; frame 25 takes row 9.
        EmptyImgBuffer target(1, 1, BGR8{0, 0, 0});
        reader.AddAnyMetadata(&target, c.frame);
        EXPECT_STREQ(target.MetaValue("frame"), c.value);
    }
    // A null image is accepted.
    reader.AddAnyMetadata(nullptr, 3);
}

TEST(ReaderCache, SharedByManyThreads) {
    const std::string folder = ScratchFolder();
    // Four names compete for three places, so some releases push out another thread's reader and
    // some takes find nothing.
    const std::string names[4] = {folder + "/a", folder + "/b", folder + "/c", folder + "/d"};
    for (const std::string& name : names) WriteFile(name, "x");
    ReaderCache* cache = GlobalReaderCache();
    EXPECT_EQ(cache, GlobalReaderCache());
    std::vector<std::thread> threads;
    // t is captured by value because the loop goes on changing it while the threads run. The other
    // captures are references and stay valid because the threads are joined before the function
    // ends.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                const RString name(names[(t + i) % 4].c_str());
                // A successful take gives this thread sole ownership, so no two threads use one
                // reader at the same time. Starting at t + i spreads the threads over different
                // names.
                std::unique_ptr<Reader> reader = cache->TakeReaderForFilename(name);
                if (!reader) {
                    // On a miss the thread makes its own reader, so several readers of one name
                    // can exist until they are released.
                    reader.reset(new StubReader);
                    reader->cacheLink = cache;
                    reader->SetMark(name);
                }
                reader.release()->Release();
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_LE(cache->Count(), ReaderCache::kMaxReaders);
}

}  // namespace
