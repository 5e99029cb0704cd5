/*
 * Fills a scratch folder with one-byte matte files and checks which of them an AlphaSequenceLoader
 * picks for a footage frame. The constructor settles whether there are mattes, with kind 0 for
 * none, and CheckSeparateAlpha then turns a frame into a path. Image sequences and raw footage
 * take the matte number from the frame's file name, while movies count up from the first matte.
 * The alpha suffix is a stored preference, so a test sets it before it builds the loader.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "Mave/Main/image/AlphaSequenceLoader.h"
#include "Mave/Main/prefs/ResetPrefs.h"
#include "tests/Mave/Main/prefs/PrefsFixture.h"

namespace {

constexpr int kUser = 2;

// Default preferences of the User source and an empty folder "dir" for footage and mattes.
class AlphaSequence : public prefs_test::PrefsTest {
  protected:
    // The base SetUp runs first because dir is built from its folder. The directory has to exist
    // before Touch, which doesn't check whether its stream opened.
    void SetUp() override {
        PrefsTest::SetUp();
        AddEmptySources();
        ResetPrefs(kUser);
        prefs = new PrefsPreset(kUser);
        dir = folder + "/dir/";
        std::filesystem::create_directories(dir);
    }
    void SetSuffix(const char* text) {
        // If the edit can't be opened, ASSERT_EQ leaves this helper alone, and the calling test
        // goes on with the old suffix.
        ASSERT_EQ(wfpresets->OpenEdit(), 1);
        prefs->SetS(text, kPrefAlphaSuffix);
        prefs->Accept("alpha suffix");
    }
    std::string Touch(const std::string& name) {
        std::ofstream(dir + name) << "x";
        return dir + name;
    }
    // Touches printf(format, n) for n in first..last.
    void TouchRange(const char* format, int first, int last) {
        for (int n = first; n <= last; ++n) {
            char name[128];
            snprintf(name, sizeof name, format, n);
            Touch(name);
        }
    }
    std::string Alpha(const AlphaSequenceLoader& loader, int frame, const std::string& frameFile) {
        return loader.CheckSeparateAlpha(frame, RString((dir + frameFile).c_str())).Text();
    }
    // An empty alpha stays an empty string instead of becoming the folder path, which is what
    // makes the loader derive the matte name itself.
    AlphaSequenceLoader Load(const std::string& footage, FootageKind kind, const std::string& alpha = "") {
        return AlphaSequenceLoader(RString((dir + footage).c_str()), kind,
                                   RString(alpha.empty() ? "" : (dir + alpha).c_str()));
    }
    std::string dir;
};

TEST_F(AlphaSequence, ImageSequencesDeriveTheirMatteNames) {
    TouchRange("shot_alpha.%04d.png", 1, 50);
    TouchRange("plate_alpha%04d.png", 1, 3);
    const AlphaSequenceLoader dotted = Load("shot.0001.exr", kFootageSequence);
    EXPECT_EQ(dotted.kind, kFootageSequence);
    EXPECT_EQ(std::string(dotted.prefix.Text()), dir + "shot_alpha.");
    EXPECT_STREQ(dotted.suffix.Text(), ".png");
    // The 42 in shot.0042.exr goes behind the prefix with the same four digits, whereas 77 lies
    // past the last matte and gives 50.
    EXPECT_EQ(Alpha(dotted, 41, "shot.0042.exr"), dir + "shot_alpha.0042.png");
    EXPECT_EQ(Alpha(dotted, 76, "shot.0077.exr"), dir + "shot_alpha.0050.png")
        << "a short matte repeats its last";
    EXPECT_EQ(dotted.highestNumber, 50);

    const AlphaSequenceLoader plain = Load("plate0001.exr", kFootageSequence);
    EXPECT_EQ(plain.kind, kFootageSequence);
    // With no dot before the footage number, the suffix goes straight in front of the digits.
    EXPECT_EQ(Alpha(plain, 1, "plate0002.exr"), dir + "plate_alpha0002.png");

    const AlphaSequenceLoader none = Load("other.0001.exr", kFootageSequence);
    EXPECT_EQ(none.kind, 0);
    EXPECT_EQ(Alpha(none, 0, "other.0001.exr"), "");
    EXPECT_EQ(Load("shot.exr", kFootageSequence).kind, 0) << "footage without a number";
}

TEST_F(AlphaSequence, ExplicitMattesOfSequencesAndMovies) {
    TouchRange("matte_%04d.png", 100, 105);
    const AlphaSequenceLoader sequence = Load("shot.0001.exr", kFootageSequence, "matte_0100.png");
    EXPECT_EQ(sequence.kind, kFootageSequence);
    EXPECT_TRUE(sequence.explicitAlpha);
    // The frame index is 0 and the matte was given as 0100, yet 0103 is chosen: for a sequence the
    // number in the frame's file name decides.
    EXPECT_EQ(Alpha(sequence, 0, "shot.0103.exr"), dir + "matte_0103.png");

    const AlphaSequenceLoader movie = Load("clip.mov", kFootageMovie, "matte_0100.png");
    EXPECT_EQ(movie.kind, kFootageMovie);
    EXPECT_EQ(Alpha(movie, 0, ""), dir + "matte_0100.png");
    // The named matte stands for frame 0, so frame 5 is 100 + 5 = 105, and frame 9 would be 109
    // and is held at 105.
    EXPECT_EQ(Alpha(movie, 5, ""), dir + "matte_0105.png");
    EXPECT_EQ(Alpha(movie, 9, ""), dir + "matte_0105.png");

    EXPECT_EQ(Load("clip.mov", kFootageMovie, "missing_0001.png").kind, 0);
    EXPECT_EQ(Load("shot.0001.exr", kFootageSequence, "missing_0001.png").kind, 0);
}

TEST_F(AlphaSequence, MoviesProbeDigitCountAndFirstNumber) {
    TouchRange("clip_alpha%04d.png", 1, 8);
    TouchRange("take_alpha%d.png", 0, 3);
    const AlphaSequenceLoader clip = Load("clip.mov", kFootageMovie);
    EXPECT_EQ(clip.kind, kFootageMovie);
    EXPECT_EQ(clip.digitCount, 4);
    EXPECT_EQ(clip.templateStartOrFirst, 1);
    EXPECT_EQ(Alpha(clip, 0, ""), dir + "clip_alpha0001.png");
    EXPECT_EQ(Alpha(clip, 7, ""), dir + "clip_alpha0008.png");

    const AlphaSequenceLoader take = Load("take.mov", kFootageMovie);
    // One digit and a start of 0 make frame and matte number equal here, while clip needs frame +
    // 1 and padding to four digits.
    EXPECT_EQ(take.digitCount, 1);
    EXPECT_EQ(take.templateStartOrFirst, 0);
    EXPECT_EQ(Alpha(take, 2, ""), dir + "take_alpha2.png");
    EXPECT_EQ(Load("none.mov", kFootageMovie).kind, 0);
}

TEST_F(AlphaSequence, SuffixWithoutExtension) {
    SetSuffix("_matte");
    TouchRange("shot_matte.%04d.exr", 1, 2);
    TouchRange("clip_matte%03d", 0, 2);
    const AlphaSequenceLoader sequence = Load("shot.0001.exr", kFootageSequence);
    EXPECT_EQ(Alpha(sequence, 1, "shot.0002.exr"), dir + "shot_matte.0002.exr") << "keeps the footage's";
    // A sequence borrows .exr from its footage, but a movie's matte is looked up with no
    // extension: clip_matte002, not clip_matte002.mov.
    const AlphaSequenceLoader movie = Load("clip.mov", kFootageMovie);
    EXPECT_EQ(movie.kind, kFootageMovie);
    EXPECT_EQ(Alpha(movie, 2, ""), dir + "clip_matte002");
    SetSuffix("");
    EXPECT_EQ(Load("shot.0001.exr", kFootageSequence).kind, 0) << "no suffix, no derived alpha";
}

TEST_F(AlphaSequence, RawCameraNamings) {
    TouchRange("A001_C002_%04d_alpha.png", 1, 3);
    // This naming has the suffix behind the number; the one for B001 below has it in front.
    const AlphaSequenceLoader first = Load("A001_C002_0001.dng", kFootageRaw);
    EXPECT_EQ(first.kind, kFootageRaw);
    EXPECT_EQ(Alpha(first, 1, "A001_C002_0002.dng"), dir + "A001_C002_0002_alpha.png");
    EXPECT_EQ(Alpha(first, 8, "A001_C002_0009.dng"), dir + "A001_C002_0003_alpha.png");

    TouchRange("B001_C002_alpha_%04d.png", 1, 3);
    const AlphaSequenceLoader second = Load("B001_C002_0001.dng", kFootageRaw);
    EXPECT_EQ(second.kind, kFootageRaw) << "found by the second naming";
    EXPECT_EQ(Alpha(second, 2, "B001_C002_0003.dng"), dir + "B001_C002_alpha_0003.png");

    EXPECT_EQ(Load("C001_C002_0001.dng", kFootageRaw).kind, 0);
}

TEST_F(AlphaSequence, RawCameraNeedsALongDigitRunAnywhereInThePath) {
    Touch("matte_0001.png");
    // The footage name has runs of at most three digits, which is too short even though the named
    // matte exists. The folder 2024 adds a run of four, and the same file name is accepted.
    EXPECT_EQ(Load("A01_C02_001.dng", kFootageRaw, "matte_0001.png").kind, 0);
    std::filesystem::create_directories(dir + "2024");
    Touch("2024/matte_0001.png");
    const AlphaSequenceLoader dated = Load("2024/A01_C02_001.dng", kFootageRaw, "2024/matte_0001.png");
    EXPECT_EQ(dated.kind, kFootageRaw);
    EXPECT_EQ(Alpha(dated, 0, "2024/A01_C02_001.dng"), dir + "2024/matte_0001.png")
        << "the highest stands in";
}

TEST_F(AlphaSequence, NothingSetUpWithoutNames) {
    const AlphaSequenceLoader empty(RString(""), kFootageMovie, RString(""));
    EXPECT_EQ(empty.kind, 0);
    // A loader of kind 0 can still be asked, and gives empty text even for a frame name that isn't
    // empty.
    EXPECT_EQ(std::string(empty.CheckSeparateAlpha(0, RString("x")).Text()), "");
}

}  // namespace
