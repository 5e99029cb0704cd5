/*
 * Runs the disk cache for footage frames against real files in a scratch folder. CountingReader
 * makes frames whose samples follow from their position, so ExpectFrame can recognise a frame, and
 * its counter shows whether a frame came from the source or from the cache file. BAFFReader wraps
 * such a source: the first request for a frame reads and stores it, and later ones are served from
 * the file, even after it was closed and reopened. The other tests cover the file layout, damaged
 * files, the size limit of a folder and AddDiskCache, which either wraps a source or hands it
 * back.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Mave/Main/image/AddDiskCache.h"
#include "Mave/Main/image/BAFFReader.h"
#include "Mave/Main/image/EmptyImgBuffer.h"
#include "Mave/Main/image/ImgFactories.h"
#include "Mave/Main/image/LimitDiskCache.h"
#include "tests/Mave/Main/tracker/TrackerPrefsTest.h"
#include "tests/Rin/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

// The sample values must keep fitting their types when these grow. The largest word is 4263, in
// frame 4 at (6, 2) with c = 3, and the largest alpha is 4 x 40 + 6 = 166.
constexpr int kW = 7, kH = 3, kFrames = 5;

// 16-bit footage with an alpha plane whose sample (x, y, c) of frame f is 1000 f + 100 y + 10 x + c;
// it counts its reads.
class CountingReader : public Reader {
  public:
    // The counter belongs to the caller and has to outlive the reader, which a cache may have
    // taken over.
    explicit CountingReader(int* reads) : reads(reads) {}
    int OpenFile(const RString&) override { return 1; }
    int Wid() override { return kW; }
    int Hei() override { return kH; }
    double Rate() override { return 25; }
    double Aspect() override { return 2.0; }
    int Len() override { return kFrames; }
    int SuggStart() override { return 7; }
    char Type() override { return 'm'; }
    ImgBuffer* GetImage(int frame, ReaderControl&) override {
        ++*reads;
        ImgBuffer* image = MakeGenericImgBuffer16(kW, kH, nullptr, 0);
        image->SetAlphaMode(1);
        for (int y = 0; y < kH; ++y) {
            Pixel row[kW];
            unsigned char alpha[kW];
            for (int x = 0; x < kW; ++x) {
                // Frame 2 at (3, 1) has 2000 + 100 + 30 + 2 = 2132 in c = 2, so a mixed-up frame,
                // row, column or channel changes the number.
                for (int c = 0; c < 4; ++c) row[x].c[c] = static_cast<uint16_t>(Sample(frame, x, y, c));
                alpha[x] = static_cast<unsigned char>(frame * 40 + x);
            }
            image->SetPix(0, y, kW, row);
            image->SetAlpha(0, y, kW, alpha);
        }
        return image;
    }
    static int Sample(int frame, int x, int y, int c) { return 1000 * frame + 100 * y + 10 * x + c; }

  private:
    int* reads;
};

BAFFmt FootageFormat() {
    // A counter of its own keeps this read out of the fixture's reads, which the tests compare
    // exactly.
    int reads = 0;
    CountingReader source(&reads);
    ReaderControl request;
    // The format is taken from a real frame, so it follows the source when its size or depth
    // changes.
    ImgBuffer* frame = source.GetImage(0, request);
    BAFFmt format{};
    EXPECT_EQ(frame->BAFFInfo(&format, nullptr, nullptr), 1);
    delete frame;
    return format;
}

void ExpectFrame(ImgBuffer* image, int frame) {
    // A failed ASSERT leaves only this helper. The caller still goes on to release the image, so a
    // null one would crash there.
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->Wid(), kW);
    for (int y = 0; y < kH; ++y) {
        Pixel row[kW];
        unsigned char alpha[kW];
        image->GetPix(0, y, kW, row);
        image->GetAlpha(0, y, kW, alpha);
        for (int x = 0; x < kW; ++x) {
            // The fourth word is left out, because row starts uninitialised and a colour read need
            // not fill it.
            for (int c = 0; c < 3; ++c) EXPECT_EQ(row[x].c[c], CountingReader::Sample(frame, x, y, c));
            EXPECT_EQ(alpha[x], frame * 40 + x);
        }
    }
}

class DiskCacheTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = ScratchFolder();
        footage = folder + "/Shot_A.mov";
        // The file has to exist because the cache compares its write time. Its content doesn't
        // matter, since the frames come from CountingReader.
        std::ofstream(footage) << "footage";
        cachePath = folder + "/Shot_A.baff";
    }
    // A new cache file over a counting source.
    std::unique_ptr<BAFFReader> Create() {
        auto cache = std::make_unique<BAFFReader>();
        EXPECT_EQ(cache->BAFFCreate(RString(footage.c_str()), RString(cachePath.c_str()),
                                    new CountingReader(&reads), FootageFormat(), kFrames),
                  1);
        return cache;
    }
    std::unique_ptr<BAFFReader> Reopen(const std::string& sourcePath, int frameCount) {
        auto cache = std::make_unique<BAFFReader>();
        // The file is opened before it is verified, and the source is made after that, so this
        // return has nothing to free.
        if (!cache->OpenFile(RString(cachePath.c_str()))) return nullptr;
        auto* source = new CountingReader(&reads);
        // When verification succeeds the cache owns the source. It is deleted below only for the
        // failed case.
        if (cache->BAFFVerify(RString(sourcePath.c_str()), source, FootageFormat(), frameCount)) return cache;
        delete source;
        return nullptr;
    }
    ImgBuffer* Get(BAFFReader& cache, int frame) {
        ReaderControl request;
        return cache.GetImage(frame, request);
    }

    std::string folder, footage, cachePath;
    // The sources of one test share this counter, so it keeps counting across reopened caches.
    int reads = 0;
};

TEST(DiskCacheLayout, SlotsAndTableFollowThePageRules) {
    // The results fit one page of 4096 bytes followed by one byte per frame, rounded up to a page.
    // 4096 frames still end at 8192, and one more moves the first slot to 12288.
    EXPECT_EQ(BaffFirstSlot(100), 8192);
    EXPECT_EQ(BaffFirstSlot(4096), 8192);
    EXPECT_EQ(BaffFirstSlot(4097), 12288);
    const BAFFmt hd = {kSample16, 2, 3, 1920, 1080, 11520, 0, 0};
    // 11520 x 1080 = 12441600 bytes are 3037.5 pages, so the slot takes 3038 x 4096 = 12443648.
    EXPECT_EQ(BaffSlotBytes(hd), 12443648);
    EXPECT_EQ(BaffFirstSlot(100) + 100 * BaffSlotBytes(hd), 1244372992);
    // A gigabyte is 2^30 bytes here: 1244372992 / 1073741824 is about 1.1589.
    EXPECT_NEAR(DiskCacheGb(hd, 100), 1.1589, 1e-4);
    const BAFFmt withAlpha = {kSample8, 1, 3, 100, 10, 300, 1, 100};
    // Packed together, 3000 image bytes and 1000 alpha bytes would fit one page. 8192 means that
    // the two are rounded up to a page separately.
    EXPECT_EQ(BaffSlotBytes(withAlpha), 8192);
}

TEST_F(DiskCacheTest, FramesAreFilledOnceAndServedFromTheFile) {
    {
        auto cache = Create();
        EXPECT_EQ(cache->Len(), kFrames);
        EXPECT_EQ(cache->Rate(), 25);
        EXPECT_EQ(cache->SuggStart(), 7);
        // The file has its full length as soon as it is created, before a frame has been stored.
        EXPECT_EQ(fs::file_size(cachePath),
                  static_cast<uintmax_t>(BaffFirstSlot(kFrames) + kFrames * BaffSlotBytes(FootageFormat())));
        for (int pass = 0; pass < 2; ++pass) {
            ImgBuffer* image = Get(*cache, 2);
            ExpectFrame(image, 2);
            EXPECT_EQ(image->SourceType(), kSample16);
            image->Release();
        }
        EXPECT_EQ(reads, 1) << "the second read came from the file";
        // A frame outside 0 to 4 gives a blank image of the footage's size instead of null. The
        // source isn't asked for it, as reads is still 1 after the reopening below.
        for (const int outside : {-1, kFrames, kFrames + 1}) {
            ImgBuffer* image = Get(*cache, outside);
            EXPECT_NE(dynamic_cast<EmptyImgBuffer*>(image), nullptr);
            EXPECT_EQ(image->Wid(), kW);
            EXPECT_EQ(image->Hei(), kH);
            image->Release();
        }
    }
    // The first cache has gone out of scope, so what follows depends on what reached the disk.
    auto reopened = Reopen(footage, kFrames);
    ASSERT_NE(reopened, nullptr);
    ImgBuffer* image = Get(*reopened, 2);
    ExpectFrame(image, 2);
    image->Release();
    EXPECT_EQ(reads, 1);
    // Frame 3 was not stored before the file was closed, and a reopened cache can still fill it
    // from its new source.
    ImgBuffer* unfilled = Get(*reopened, 3);
    ExpectFrame(unfilled, 3);
    unfilled->Release();
    EXPECT_EQ(reads, 2);
    reopened.reset();
    EXPECT_NE(Reopen(folder + "/SHOT_A.MOV", kFrames), nullptr) << "the path compares without letter case";
}

TEST_F(DiskCacheTest, ChangedSourceClearsTheFramesAndOtherFootageFailsVerification) {
    {
        auto cache = Create();
        // Stores frame 1 and brings reads to 1, so that a later loss of the frame shows up as a
        // second read.
        Get(*cache, 1)->Release();
    }
    EXPECT_EQ(Reopen(footage, kFrames + 1), nullptr) << "another frame count";
    EXPECT_EQ(Reopen(folder + "/other.mov", kFrames), nullptr) << "another footage file";
    // Path, format and frame count still match, so verification succeeds, but the frames stored
    // under the old write time no longer count.
    fs::last_write_time(footage, fs::last_write_time(footage) + std::chrono::seconds(5));
    for (int expectedReads : {2, 2}) {
        auto cache = Reopen(footage, kFrames);
        ASSERT_NE(cache, nullptr);
        ImgBuffer* image = Get(*cache, 1);
        ExpectFrame(image, 1);
        image->Release();
        EXPECT_EQ(reads, expectedReads) << "read again once, then kept: the file took the new time";
    }
}

TEST_F(DiskCacheTest, DamagedFilesAreRejectedAndLeftOnDisk) {
    // Makes a valid file and closes it, so that its complete bytes can serve as the starting point
    // for each case.
    Create().reset();
    std::vector<char> good(fs::file_size(cachePath));
    std::ifstream(cachePath, std::ios::binary).read(good.data(), good.size());
    // memcpy writes the value in the machine's own byte order and doesn't need the offset to be
    // aligned.
    auto put = [](std::vector<char>& bytes, int offset, int32_t value) { memcpy(&bytes[offset], &value, 4); };
    const struct {
        // The first cases change the length or the leading byte, the others overwrite one 32-bit
        // value. 0x7FFFFFFF frames times a slot size goes past 32 bits, and a width of 28 no
        // longer fits rows stored for 7 pixels.
        const char* name;
        std::function<void(std::vector<char>&)> damage;
    } kCases[] = {
        {"truncated by one byte", [](std::vector<char>& b) { b.pop_back(); }},
        {"shorter than a header", [](std::vector<char>& b) { b.resize(2663); }},
        {"bad magic", [](std::vector<char>& b) { b[0] = 'X'; }},
        {"huge frame count", [&](std::vector<char>& b) { put(b, 304, 0x7FFFFFFF); }},
        {"negative frame count", [&](std::vector<char>& b) { put(b, 304, -4); }},
        {"slot smaller than a frame", [&](std::vector<char>& b) { put(b, 300, 4096 - 1); }},
        {"image bytes past the slot", [&](std::vector<char>& b) { put(b, 336, 1 << 30); }},
        {"alpha offset past the slot", [&](std::vector<char>& b) { put(b, 340, 1 << 30); }},
        {"first slot inside the table", [&](std::vector<char>& b) { put(b, 296, 4096); }},
        {"wider rows than stored", [&](std::vector<char>& b) { put(b, 16, kW * 4); }},
        {"unknown sample type", [&](std::vector<char>& b) { put(b, 4, 7); }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Starting again from the intact bytes keeps the damage of one case out of the next.
        std::vector<char> bytes = good;
        c.damage(bytes);
        // The temporary stream closes at the end of the statement, so the bytes are written out
        // before OpenFile reads them.
        std::ofstream(cachePath, std::ios::binary | std::ios::trunc).write(bytes.data(), bytes.size());
        BAFFReader cache;
        EXPECT_EQ(cache.OpenFile(RString(cachePath.c_str())), 0);
        // A reader that refused its file still answers with a blank image, which is released like
        // a real one.
        ImgBuffer* image = Get(cache, 0);
        EXPECT_NE(dynamic_cast<EmptyImgBuffer*>(image), nullptr);
        image->Release();
        EXPECT_TRUE(fs::exists(cachePath));
    }
}

TEST_F(DiskCacheTest, LimitDeletesTheOldestFilesFirst) {
    const auto now = fs::file_time_type::clock::now();
    const struct {
        // kept.baff and other.txt are older than the three files that count, so deleting by age
        // alone would take them first.
        const char* name;
        int ageSeconds;
    } kFiles[] = {
        {"new.baff", 0}, {"oldest.baff", 300}, {"old.baff", 200}, {"kept.baff", 900}, {"other.txt", 999}};
    for (const auto& f : kFiles) {
        const std::string path = folder + "/" + f.name;
        std::ofstream(path, std::ios::binary) << std::string(1 << 20, 'x');
        // The time is set after the stream has closed, since writing would set it to the present
        // again.
        fs::last_write_time(path, now - std::chrono::seconds(f.ageSeconds));
    }
    const RString keep((folder + "/kept.baff").c_str());
    // 1.5 / 1024 GB is 1.5 MB. Of the 3 MB counted, oldest.baff goes first and leaves 2, then
    // old.baff leaves 1, which is under the limit, so new.baff stays.
    EXPECT_EQ(LimitDiskCache(RString(folder.c_str()), 1.5 / 1024, keep), 1);
    EXPECT_TRUE(fs::exists(folder + "/new.baff"));
    EXPECT_FALSE(fs::exists(folder + "/old.baff"));
    EXPECT_FALSE(fs::exists(folder + "/oldest.baff"));
    EXPECT_TRUE(fs::exists(folder + "/kept.baff")) << "the path to keep is never counted";
    EXPECT_TRUE(fs::exists(folder + "/other.txt"));
    EXPECT_EQ(LimitDiskCache(RString(folder.c_str()), -1, keep), 0) << "nothing can bring it under";
    // A folder that doesn't exist counts as 0 bytes, and 0 against a limit of 0 passes, so
    // reaching the limit exactly is allowed.
    EXPECT_EQ(LimitDiskCache(RString((folder + "/none").c_str()), 0, keep), 1) << "no files";
}

// Default preferences of the User source with a cache folder and footage beside it.
class AddDiskCacheTest : public TrackerPrefsTest {
  protected:
    void SetUp() override {
        TrackerPrefsTest::SetUp();
        cacheFolder = folder + "/cache";
        fs::create_directories(cacheFolder);
        footage = folder + "/shot.mov";
        std::ofstream(footage) << "footage";
    }
    void SetPrefs(const char* cacheAt, int minGb, int maxGb, int limitGb) {
        // If the edit doesn't open, this helper ends and the test runs on with the earlier
        // preferences.
        ASSERT_EQ(wfpresets->OpenEdit(), 1);
        prefs->SetFolderPref("Disk Cache", cacheAt);
        prefs->intSetI(minGb, 192);
        prefs->intSetI(maxGb, 193);
        prefs->intSetI(limitGb, 194);
        prefs->Accept("disk cache");
    }
    // The reader AddDiskCache gives for a new counting source; source is that source.
    std::unique_ptr<Reader> Wrap(Reader** source) {
        *source = new CountingReader(&reads);
        // The result is either the source itself or a cache that owns it, so holding the result is
        // enough to free both.
        Reader* made = AddDiskCache(*source, RString(footage.c_str()));
        return std::unique_ptr<Reader>(made);
    }
    std::vector<fs::path> CacheFiles() const {
        std::vector<fs::path> files;
        // Directory order isn't fixed, so files[0] has a clear meaning only when there is exactly
        // one file.
        for (const auto& entry : fs::directory_iterator(cacheFolder)) files.push_back(entry.path());
        return files;
    }
    std::string cacheFolder, footage;
    int reads = 0;
};

TEST_F(AddDiskCacheTest, CachesShotsWithinTheSizePreferences) {
    Reader* source = nullptr;
    SetPrefs("", 0, 50, 250);
    EXPECT_EQ(Wrap(&source).get(), source) << "no cache folder";
    // Five tiny frames take far less than 1 GB but more than 0, so a minimum of 1 shuts the shot
    // out and a minimum of 0 lets it in.
    SetPrefs(cacheFolder.c_str(), 1, 50, 250);
    EXPECT_EQ(Wrap(&source).get(), source) << "smaller than the smallest shot cached";
    SetPrefs(cacheFolder.c_str(), 0, 50, 0);
    EXPECT_EQ(Wrap(&source).get(), source) << "not below the folder limit";
    EXPECT_EQ(AddDiskCache(nullptr, RString(footage.c_str())), nullptr);

    SetPrefs(cacheFolder.c_str(), 0, 50, 250);
    {
        auto cache = Wrap(&source);
        ASSERT_NE(cache.get(), source);
        EXPECT_EQ(cache->Type(), 'b');
        ReaderControl request;
        ImgBuffer* image = cache->GetImage(4, request);
        ExpectFrame(image, 4);
        image->Release();
    }
    const std::vector<fs::path> files = CacheFiles();
    // A single file also shows that the refused attempts above left nothing in the folder.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].stem().string().rfind("shot_", 0), 0u) << "named after the footage";
    EXPECT_EQ(fs::status(files[0]).permissions(), fs::perms(0644));
    // The count is taken before wrapping, because AddDiskCache itself reads a frame from the
    // source.
    const int before = reads;
    auto reused = Wrap(&source);
    ASSERT_NE(reused.get(), source);
    ReaderControl request;
    ImgBuffer* image = reused->GetImage(4, request);
    ExpectFrame(image, 4);
    image->Release();
    EXPECT_EQ(reads, before + 1) << "only the first frame was read, for its format";
}

TEST_F(AddDiskCacheTest, FootageOfTheSameNameInAnotherFolderHasItsOwnFile) {
    SetPrefs(cacheFolder.c_str(), 0, 50, 250);
    const std::string other = folder + "/elsewhere/shot.mov";
    fs::create_directories(folder + "/elsewhere");
    std::ofstream(other) << "other footage";
    Reader* source = nullptr;
    // This cache stays open while the second one is made, so the two files are in use together.
    auto first = Wrap(&source);
    ASSERT_NE(first.get(), source);
    ReaderControl request;
    // Frame 2 is stored for this footage alone. Opening the other file by mistake further down
    // would cost one more read and give before + 2.
    first->GetImage(2, request)->Release();
    Reader* otherSource = new CountingReader(&reads);
    std::unique_ptr<Reader> second(AddDiskCache(otherSource, RString(other.c_str())));
    ASSERT_NE(second.get(), otherSource);
    EXPECT_EQ(CacheFiles().size(), 2u);
    // Both stay usable side by side, and each opens its own file again.
    first.reset();
    second.reset();
    const int before = reads;
    auto again = Wrap(&source);
    again->GetImage(2, request)->Release();
    EXPECT_EQ(reads, before + 1) << "frame 2 came from the first footage's file";
    // Still two files: the same footage path leads to the same cache file again.
    EXPECT_EQ(CacheFiles().size(), 2u);
}

}  // namespace
