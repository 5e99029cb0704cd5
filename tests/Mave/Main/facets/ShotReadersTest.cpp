/*
 * Checks which reader a shot gets for an image name, and what the placeholder reader reports when
 * there are no images. The fixture tests put marked readers into the process-wide cache and then
 * ask the scene for a reader by name. A cached reader is found by its mark, and a hit takes it out
 * of the cache, so the order of the Cache and Get calls matters within a test.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "FacetScene.h"
#include "Mave/Base/RString.h"
#include "Mave/Main/facets/NullReader.h"
#include "Mave/Main/image/ImgBuffer.h"
#include "Mave/Main/image/ReaderCache.h"
#include "tests/Rin/ScratchFolder.h"

namespace {

TEST(NullReader, StandsInForAShotWithoutImages) {
    NullReader reader;
    EXPECT_EQ(reader.OpenFile("/no/such/file.mov"), 1);
    EXPECT_EQ(reader.Wid(), 1920);
    EXPECT_EQ(reader.Hei(), 1080);
    EXPECT_DOUBLE_EQ(reader.Aspect(), 1920.0 / 1080.0);
    EXPECT_EQ(reader.Len(), 10);
    EXPECT_EQ(reader.Rate(), 24);
    EXPECT_EQ(reader.Type(), '0');
    EXPECT_EQ(reader.MultiThread(), 0);
    EXPECT_EQ(reader.SuggStart(), 0);
    EXPECT_EQ(reader.ImageName(3).Length(), 0);
    EXPECT_EQ(reader.VerifyMark(), 0) << "an empty mark never verifies";
    ReaderControl control;
    ImgBuffer* image = reader.GetImage(4, control);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Wid(), 1920);
    EXPECT_EQ(image->Hei(), 1080);
    unsigned char bgr[3 * 4] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    // Four pixels from column 1916 end at column 1919, so this reads the last corner of the 1920
    // by 1080 image. The buffer starts as ones, which means the zeros must come from the call.
    image->GetPix(1916, 1079, 4, bgr);
    for (unsigned char c : bgr) EXPECT_EQ(c, 0) << "black";
    image->AddRef();
    image->Release();
}

class ShotReaders : public ::testing::Test {
  protected:
    void SetUp() override {
        // Fields 139 and 140 supply the width and height that go into the placeholder name.
        const int width = 1280, height = 720;
        scene.Set(DT_INT, &width, 4, 1, shot, 139);
        scene.Set(DT_INT, &height, 4, 1, shot, 140);
        const double rate = 24;
        scene.Set(DT_DBL, &rate, 8, 1, shot, 4);
    }
    // Puts a reader marked with name into the process's reader cache and returns it.
    Reader* Cache(const char* name) {
        auto reader = std::make_unique<NullReader>();
        reader->SetMark(name);
        // The raw pointer is taken before the move, which leaves the unique_ptr empty.
        Reader* at = reader.get();
        GlobalReaderCache()->MoveToCache(std::move(reader));
        return at;
    }
    Reader* Get(const char* name) {
        RString text(name);
        return scene.GetShotNewEffReader(shot, text);
    }

    FacetScene scene;
    ShInt shot = scene.NewShot();
};

TEST_F(ShotReaders, AnEmptyNameGetsAPlaceholder) {
    Reader* reader = Get("");
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->Type(), '0');
    reader->Release();
}

TEST_F(ShotReaders, AMissingFileOfKnownSizeTakesTheCachedPlaceholder) {
    // The mark spells out 1280 by 720, 16/9 to six significant digits, 10 frames and rate 24.
    Reader* cached = Cache("empty_shot_1280_720_1.77778_10_24");
    EXPECT_EQ(Get("/nowhere/shot.####.exr"), cached);
    EXPECT_EQ(Get("/nowhere/shot.mov"), nullptr) << "taken, the cache holds it no more";
    cached->Release();

    const int interlace = 1;
    scene.Set(DT_INT, &interlace, 4, 1, shot, 6);
    // Field 6 turns 10 images into 20 frames, while the rate in the name stays 24.
    cached = Cache("empty_shot_1280_720_1.77778_20_24");
    EXPECT_EQ(Get("/nowhere/shot.mov"), cached) << "two fields per image double the frames";
    cached->Release();
}

TEST_F(ShotReaders, OtherNamesAreLookedUpAsTheyAre) {
    // These numbers differ from the shot's 1280 by 720, so a name rebuilt from the shot would miss
    // this reader.
    Reader* cached = Cache("/nowhere/empty_shot_640_480_1.5_3_25");
    EXPECT_EQ(Get("/nowhere/empty_shot_640_480_1.5_3_25"), cached) << "already a placeholder name";
    cached->Release();

    const std::string present = ScratchFolder() + "/present.mov";
    FILE* file = std::fopen(present.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    EXPECT_EQ(Get(present.c_str()), nullptr) << "an existing file with no idle reader";
    cached = Cache(present.c_str());
    EXPECT_EQ(Get(present.c_str()), cached);
    cached->Release();

    const int unknown = 0;
    scene.Set(DT_INT, &unknown, 4, 1, shot, 139);
    // A decoy: a lookup that built a placeholder name from width 0 would return this reader
    // instead of the one marked sized.mov.
    Cache("empty_shot_0_720_1.77778_10_24");
    cached = Cache("/nowhere/sized.mov");
    EXPECT_EQ(Get("/nowhere/sized.mov"), cached) << "no image size: the name itself";
    cached->Release();
}

}  // namespace
