/*
 * Exercises the application object on a freshly made scene: the defaults it writes, the shot
 * caches it builds, and the image sizes, frame numbers and magnified images it derives from them.
 * Tests write shot fields into the scene and then reload, which matches the caches in
 * app.shotCaches to the shots by index, identity and file name. Later queries go through those
 * caches to a reader, so a changed file name needs a reload before its effect shows. Footage is
 * supplied by a gradient reader placed in the global reader cache.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "Mave/Main/facets/CamView.h"
#include "Mave/Main/facets/FacetPrefs.h"
#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/NullReader.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/image/ReaderCache.h"
#include "Mave/Main/image/ShotCache.h"
#include "Mave/Main/prefs/ConfigBin.h"
#include "Mave/Main/prefs/ConfigDB.h"
#include "Mave/Main/preproc/ColorMapManager.h"
#include "Mave/Main/scene/CleanupParams.h"
#include "Mave/Main/scene/CreatorID.h"
#include "Mave/Main/solver/SolverRate.h"
#include "Rin/Semaphore.h"
#include "tests/Mave/Main/image/GradientReader.h"
#include "tests/Mave/Main/prefs/PrefsFixture.h"

namespace {

constexpr int kWidth = GradientReader::kWidth, kHeight = GradientReader::kHeight;

// The application object after the scene wrapper's set-up, over default preferences: a new scene,
// its camera active.
class Application : public prefs_test::DefaultPrefsTest {
  protected:
    // The configuration and the colour map manager are globals that outlive a test, so they are
    // set up once for the suite, and the guards skip whatever another suite in the same process
    // has already made.
    static void SetUpTestSuite() {
        if (config.Count() == 0) config.LoadBlob(config_bin, config_bin_size);
        if (!colormap_manager) colormap_manager = new ColorMapManager;
    }
    void SetUp() override {
        DefaultPrefsTest::SetUp();
        // Raising the counter keeps the making of the scene out of the undo history; a test below
        // expects both the undo stack and the pending changes to be empty. It is lowered again
        // before the reload so that later edits in a test are recorded.
        ++app.undoSuppress;
        app.SetActiveObject(app.NewScene(), 0);
        --app.undoSuppress;
        app.ReloadAll();
    }
    // A file beside which a reader marked with its name waits in the reader cache; the shot names it.
    std::string GiveFootage(ShInt shot, int start) {
        // The counter gives each call its own path, footage1.mov and then footage2.mov, so two
        // shots of one test never share a file or a reader mark.
        const std::string path = folder + "/footage" + std::to_string(++footageCount) + ".mov";
        // The temporary stream closes at the end of this statement, so the file is on disk before
        // a reload looks for it. Its content is not a movie; the images come from the cached
        // reader.
        std::ofstream(path) << "footage";
        auto footage = std::make_unique<GradientReader>(start);
        // The mark has to equal the path stored in the shot, as that is how the waiting reader is
        // matched to it. It is set before the move, after which the cache owns the reader.
        footage->SetMark(RString(path.c_str()));
        GlobalReaderCache()->MoveToCache(std::move(footage));
        SetText(&app, path.c_str(), 1, shot, shotf::kFileName);
        return path;
    }
    void ShotInt(ShInt shot, int field, int v) { SetInt(&app, v, 1, shot, field); }
    // The pointer is borrowed: it stays valid only while some shared pointer holds the cache, and
    // a reload may drop the application's own.
    ShotCache* Cache(ShInt shot) const { return app.GetShotCache(shot).get(); }

    QvoI app{1, nullptr};
    int footageCount = 0;
};

TEST_F(Application, NewSceneWritesTheSceneRecord) {
    // Loaded from the same preferences as the scene, so that fields 86 to 92 can be compared with
    // what the loader itself yields instead of with fixed numbers.
    CleanupParams cleanup;
    cleanup.LoadFromPrefs();
    // The kind selects the check: kStr compares text, kTable wants type 1 with no entries, kAbsent
    // wants type 0, and the other kinds compare value. Integers pass through a double, which holds
    // any 32-bit integer exactly.
    enum Kind { kInt, kDbl, kStr, kTable, kRuid, kAbsent };
    const struct {
        int field;
        Kind kind;
        double value;
        const char* text;
    } kFields[] = {
        {0, kInt, 1, nullptr},
        {1, kInt, 0, nullptr},
        {2, kInt, -1, nullptr},
        {3, kInt, -1, nullptr},
        {4, kInt, static_cast<double>(PrefInt(4)), nullptr},
        {5, kAbsent, 0, nullptr},
        {6, kInt, 0, nullptr},
        {7, kInt, 0, nullptr},
        {8, kStr, 0, ""},
        {9, kStr, 0, ""},
        {10, kInt, -1, nullptr},
        {11, kInt, static_cast<double>(PrefInt(17)), nullptr},
        {12, kInt, -1, nullptr},
        {13, kDbl, 2026.12, nullptr},
        {14, kDbl, PrefDouble(34), nullptr},
        {18, kDbl, PrefDouble(38), nullptr},
        {21, kDbl, PrefDouble(41), nullptr},
        {22, kDbl, PrefDouble(42), nullptr},
        {23, kDbl, PrefDouble(48), nullptr},
        {25, kDbl, PrefDouble(50), nullptr},
        {26, kInt, static_cast<double>(PrefInt(51)), nullptr},
        {27, kInt, 2, nullptr},
        {30, kInt, 6, nullptr},
        {32, kInt, 0, nullptr},
        {33, kDbl, 0.3, nullptr},
        {34, kTable, 0, nullptr},
        {35, kStr, 0, "[[QUORVISTA_SCENE_INFO]]: "},
        {38, kTable, 0, nullptr},
        {39, kInt, 1, nullptr},  // the camera's spline changed the splines
        {41, kTable, 0, nullptr},
        {42, kStr, 0, "Quad"},
        {43, kAbsent, 0, nullptr},
        {53, kAbsent, 0, nullptr},
        {54, kInt, static_cast<double>(PrefInt(54)), nullptr},
        {55, kInt, static_cast<double>(PrefInt(55)), nullptr},
        {56, kDbl, PrefDouble(56), nullptr},
        {59, kDbl, PrefDouble(59), nullptr},
        {60, kDbl, PrefDouble(68), nullptr},
        {61, kDbl, PrefDouble(69), nullptr},
        {62, kInt, 0, nullptr},
        {64, kAbsent, 0, nullptr},
        {66, kInt, -1, nullptr},
        {67, kInt, -1, nullptr},
        {69, kTable, 0, nullptr},
        {70, kInt, 0, nullptr},  // the Summary room, found by the Summary panel
        {73, kTable, 0, nullptr},
        {74, kRuid, 0, nullptr},
        {75, kInt, 9, nullptr},
        {76, kStr, 0, ""},
        {77, kTable, 0, nullptr},
        {78, kRuid, 0, nullptr},
        {79, kInt, -1, nullptr},
        {80, kInt, 1, nullptr},
        {81, kInt, static_cast<double>(InterfaceColour(298)), nullptr},
        {82, kInt, 0, nullptr},
        {83, kInt, static_cast<double>(PrefInt(273)), nullptr},
        {84, kDbl, PrefDouble(274), nullptr},
        {85, kInt, static_cast<double>(PrefInt(275)), nullptr},
        {86, kDbl, cleanup.badFrameThreshold, nullptr},
        {87, kDbl, cleanup.badFramePercent, nullptr},
        {88, kDbl, cleanup.totalErrorThreshold, nullptr},
        {89, kInt, static_cast<double>(cleanup.minimumFrames), nullptr},
        {90, kDbl, cleanup.minimumShift, nullptr},
        {91, kInt, static_cast<double>(cleanup.itemsFixed), nullptr},
        {92, kInt, static_cast<double>(cleanup.itemsShown), nullptr},
        {93, kInt, 1, nullptr},
        {94, kInt, static_cast<double>(PrefInt(284)), nullptr},
        {95, kInt, static_cast<double>(PrefInt(81)), nullptr},
        {96, kInt, -1, nullptr},
        {97, kTable, 0, nullptr},
        {98, kInt, -1, nullptr},
        {101, kInt, static_cast<double>(InterfaceColour(84)), nullptr},
        {102, kInt, static_cast<double>(PrefInt(374)), nullptr},
        {103, kInt, static_cast<double>(PrefInt(375)), nullptr},
        {104, kDbl, PrefDouble(376), nullptr},
        {105, kInt, static_cast<double>(PrefInt(377)), nullptr},
        {106, kStr, 0, ""},
        {107, kInt, 1, nullptr},
        {108, kDbl, PrefDouble(491), nullptr},
        {109, kInt, static_cast<double>(PrefInt(492)), nullptr},
        {110, kStr, 0, ""},
        {111, kInt, static_cast<double>(PrefInt(6)), nullptr},
        {112, kStr, 0, ""},
        {113, kInt, 0, nullptr},
        {114, kStr, 0, ""},
        {115, kInt, 1, nullptr},
        {116, kDbl, 1.0, nullptr},
    };
    for (const auto& f : kFields) {
        SCOPED_TRACE(f.field);
        const int type = app.GetSafeType(0, f.field);
        switch (f.kind) {
            case kInt:
                EXPECT_EQ(type, DT_INT);
                EXPECT_EQ(app.GetI(0, f.field), f.value);
                break;
            case kDbl:
                EXPECT_EQ(type, DT_DBL);
                EXPECT_DOUBLE_EQ(app.GetD(0, f.field), f.value);
                break;
            case kStr: {
                EXPECT_EQ(type, DT_STR);
                RString text;
                app.GetRS(text, 0, f.field);
                EXPECT_STREQ(text.Text(), f.text);
                break;
            }
            case kTable:
                EXPECT_EQ(type, 1);
                EXPECT_EQ(app.GetCount(0, f.field), 0);
                break;
            case kRuid:
                EXPECT_EQ(type, DT_RUID);
                EXPECT_EQ(app.GetRUID(0, f.field), f.value);
                break;
            case kAbsent:
                EXPECT_EQ(type, 0);
                break;
        }
    }
    // Type 2 marks a list, unlike the tables above with type 1. Its count is 0, so the -1 read at
    // index 0 cannot be an entry; it is the prototype's value.
    EXPECT_EQ(app.GetSafeType(0, 63), 2) << "an empty list";
    EXPECT_EQ(app.GetCount(0, 63), 0);
    EXPECT_EQ(app.GetI(0, 63, 0), -1) << "its prototype";
    double up[3] = {};
    ASSERT_TRUE(ReadDatum(&app, 0, 65, -1, up, sizeof up));
    EXPECT_EQ(up[0], 0.0);
    EXPECT_EQ(up[1], 1.0);
    EXPECT_EQ(up[2], 1.0);
    EXPECT_NE(app.GetRUID(0, 71), 0);
    EXPECT_EQ(app.GetRUID(0, 72), app.GetRUID(0, 71));
    // Identities are expected to grow in the order they are handed out, so the smaller one was
    // taken first.
    EXPECT_LT(app.GetRUID(0, 71), app.GetRUID(1, 0, shotf::kIdentity)) << "made after the scene's";
    EXPECT_EQ(static_cast<uint64_t>(app.GetRUID(0, 99)), CreatorID());
    EXPECT_EQ(static_cast<uint64_t>(app.GetRUID(0, 100)), CreatorID());
    RString created, modified;
    app.GetRS(created, 0, 36);
    app.GetRS(modified, 0, 37);
    EXPECT_GT(created.Length(), 0);
    EXPECT_GT(modified.Length(), 0);
    // Committed steps and changes not yet accepted are added together, so a leftover of either
    // sort fails the check.
    EXPECT_EQ(app.undoStack.count + app.pending.count, 0) << "nothing of the set-up can be undone";

    // The identity is saved first because the second NewScene replaces the record it is read from.
    const RUID first = app.GetRUID(0, 71);
    app.NewScene();
    EXPECT_NE(app.GetRUID(0, 71), first) << "every new scene has its own identity";
}

TEST_F(Application, NewSceneSetsUpTheApplicationObject) {
    EXPECT_EQ(app.GetCount(1), 1);
    EXPECT_EQ(app.GetCount(3), 1);
    EXPECT_EQ(app.GetI(3, 0, objf::kShot), 0);
    // Values are widened to long long so that indices, sizes and identities fit in one table. The
    // width and height fields are still 0 here, although the shot's size is reported as 1920 by
    // 1080 below.
    const struct {
        const char* name;
        long long got, want;
    } kMembers[] = {
        {"active object", app.activeObject, 0},
        {"active shot", app.activeShot, 0},
        {"current frame", app.currentFrame, 0},
        {"range start", app.rangeStart, 0},
        {"range end", app.rangeEnd, 9},
        {"room index", app.roomIndex, 0},
        {"bias frame", gBiasFrameNum, PrefInt(16) != 0 ? 1 : 0},
        {"shot caches", static_cast<long long>(app.shotCaches.size()), 1},
        {"cache's shot", Cache(0)->shot, 0},
        {"cache's identity", static_cast<long long>(Cache(0)->shotIdentity),
         app.GetRUID(1, 0, shotf::kIdentity)},
        {"image width (field 139)", app.GetI(1, 0, shotf::kWidth), 0},
        {"image height (field 140)", app.GetI(1, 0, shotf::kHeight), 0},
    };
    for (const auto& m : kMembers) EXPECT_EQ(m.got, m.want) << m.name;
    EXPECT_STREQ(app.defaultCameraName.Text(), "Camera");
    EXPECT_NE(dynamic_cast<NullReader*>(Cache(0)->reader), nullptr) << "an empty shot reads placeholders";
    // A size is packed into 64 bits, with the height in the upper half and the width in the lower.
    EXPECT_EQ(app.GetShotDim(0), uint64_t{1080} << 32 | 1920);
    EXPECT_EQ(app.GetShotDim(1), uint64_t{1080} << 32 | 1920) << "a shot without a cache";
    for (int field : {shotf::kAspect, shotf::kSourceAspect, shotf::kBaseAspect})
        EXPECT_DOUBLE_EQ(app.GetD(1, 0, field), 16.0 / 9.0) << field;
}

TEST_F(Application, ReloadKeepsCachesByIdentityAndFile) {
    app.NewCamera();
    app.NewCamera();
    ASSERT_EQ(app.GetCount(1), 3);
    GiveFootage(1, 7);
    app.ReloadShots();
    ASSERT_EQ(app.shotCaches.size(), 3u);
    // The strong pointer keeps this cache alive, so a later equality check means the same object
    // and not a new one at a reused address. The weak pointer beside it does not keep its cache
    // alive and so can show that the reload released it.
    std::shared_ptr<ShotCache> footage = app.GetShotCache(1);
    std::weak_ptr<ShotCache> empty = app.GetShotCache(2);
    EXPECT_EQ(footage->HasReader(), 1);
    EXPECT_EQ(footage->GetDim(), uint64_t{kHeight} << 32 | kWidth);
    for (ShInt s = 0; s < 3; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(Cache(s)->shot, s);
        EXPECT_EQ(Cache(s)->shotIdentity, static_cast<uint64_t>(app.GetRUID(1, s, shotf::kIdentity)));
    }

    app.ReloadShots();
    EXPECT_EQ(app.GetShotCache(1), footage) << "same identity, same unchanged file";
    EXPECT_TRUE(empty.expired()) << "a shot without a file gets a new cache at every reload";

    // The arguments are a count, the table and the first index. Removing shot 0 moves the footage
    // shot from index 1 to 0, so a match by index alone would pair it with the wrong cache.
    app.Delete(1, 1, 0);
    app.ReloadShots();
    ASSERT_EQ(app.shotCaches.size(), 2u);
    EXPECT_EQ(app.GetShotCache(0), footage) << "found again at its new index";
    EXPECT_EQ(footage->shot, 0);

    // Two shots are left at this point, so the new camera's shot gets index 2.
    app.NewCamera();
    GiveFootage(2, 0);
    app.ReloadShots();
    std::shared_ptr<ShotCache> renamed = app.GetShotCache(2);
    ASSERT_EQ(renamed->HasReader(), 1);
    // With shot 1 gone, the shot at index 2 becomes index 1, and its file name is changed before
    // the reload. The identity still matches but the file does not, so the cache must be replaced.
    app.Delete(1, 1, 1);
    SetText(&app, "/nowhere/else.mov", 1, 1, shotf::kFileName);
    app.ReloadShots();
    EXPECT_EQ(app.GetShotCache(0), footage);
    EXPECT_NE(app.GetShotCache(1), renamed) << "the file name changed";
    EXPECT_EQ(renamed->shot, 1) << "the dropped cache's index was rewritten first";
    // The cache exists even though the file is missing; just its reader is null, and its size
    // falls back to 1920 by 1080.
    EXPECT_EQ(Cache(1)->reader, nullptr) << "no reader for a missing file";
    EXPECT_EQ(app.GetShotCache(1)->GetDim(), uint64_t{1080} << 32 | 1920);

    std::weak_ptr<ShotCache> last = app.GetShotCache(1);
    // Both remaining shots go. The cache known only through the weak pointer is freed by the
    // reload, while the one still held by footage survives outside the application.
    app.Delete(2, 1, 0);
    app.ReloadShots();
    EXPECT_TRUE(app.shotCaches.empty());
    EXPECT_TRUE(last.expired()) << "no shot took it";
    EXPECT_EQ(footage->shot, 0) << "held elsewhere, it lives on";
}

TEST_F(Application, ImageSizeAndBiasFrameComeFromTheShotsReader) {
    app.NewCamera();
    app.NewCamera();
    GiveFootage(1, 7);
    SetText(&app, "/nowhere/missing.mov", 1, 2, shotf::kFileName);
    app.ReloadShots();
    const int firstIsOne = PrefInt(16) != 0 ? 1 : 0;
    // With frame numbers matched, the bias is the reader's first frame: 7 for whole images, 7 * 2
    // = 14 when interlace 2 makes two frames of an image, and 7 again for interlace 3. Unmatched
    // footage takes 0 or 1 from preference 16. The placeholder and a missing reader give 0 even
    // when matching is on.
    const struct {
        const char* name;
        ShInt shot;
        int match, interlace;
        int width, height, bias;
    } kCases[] = {
        {"placeholder reader", 0, 1, 0, 1920, 1080, 0},
        {"footage", 1, 1, 0, kWidth, kHeight, 7},
        {"footage, two fields an image", 1, 1, 2, kWidth, kHeight, 14},
        {"footage, one field of each image", 1, 1, 3, kWidth, kHeight, 7},
        {"footage, frame numbers not matched", 1, 0, 0, kWidth, kHeight, firstIsOne},
        {"no reader", 2, 1, 1, 1920, 1080, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Several rows use shot 1 in turn, so both fields are written for each row; otherwise a
        // setting would carry over from the row before.
        ShotInt(c.shot, shotf::kMatchFrameNumbers, c.match);
        ShotInt(c.shot, shotf::kInterlace, c.interlace);
        app.RegenAspect(c.shot, 0);
        EXPECT_EQ(app.GetI(1, c.shot, shotf::kWidth), c.width);
        EXPECT_EQ(app.GetI(1, c.shot, shotf::kHeight), c.height);
        EXPECT_EQ(app.GetShotEffBiasFrame(c.shot), c.bias);
        // The per-shot value is copied into the global gBiasFrameNum, which holds the bias of one
        // shot at a time.
        app.SetgBiasFrameNum(c.shot);
        EXPECT_EQ(gBiasFrameNum, c.bias);
    }
    EXPECT_EQ(app.GetShotEffBiasFrame(3), 0) << "a shot index beyond the caches";
}

TEST_F(Application, RezImageFollowsTheShotsFilterAndMagnification) {
    GiveFootage(0, 0);
    app.ReloadShots();
    ShotCache* cache = Cache(0);
    ASSERT_EQ(cache->HasReader(), 1);
    using Member = SubImage* (ShotCache::*)(int, const QvRect&, int, int, int, SubImage*) const;
    // Each row names the ShotCache method that the filter in field 67 and the magnification in
    // field 7 should lead to. Magnification 5 has no such method here, so the result should equal
    // a plain copy of the rectangle.
    const struct {
        int filter, magnification;
        Member member;  // null: a plain copy
        int memberMagnification;
    } kCases[] = {
        {0, 4, &ShotCache::GetRezImage4, 4},  {0, 8, &ShotCache::GetRezImage8, 8},
        {1, 4, &ShotCache::GetRezImageL2, 4}, {2, 8, &ShotCache::GetRezImageL3, 8},
        {3, 4, &ShotCache::GetRezImageM2, 4}, {0, 5, nullptr, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.filter * 10 + c.magnification);
        ShotInt(0, 67, c.filter);
        ShotInt(0, 7, c.magnification);
        QvRect rect = {1, 1, 4, 4};
        SubImage* reuse = cache->GetSubImage(0, nullptr);
        // Ownership of reuse passes to this call, so it must not be released or read afterwards;
        // the returned image is the one to release.
        SubImage* got = app.GetRezImage(0, 0, rect, 0, 0, reuse);  // a reused record is filled or freed
        SubImage* want = c.member ? (cache->*c.member)(0, rect, c.memberMagnification, 0, 0, nullptr)
                                  : cache->GetSubImage(0, &rect);
        ASSERT_NE(got, nullptr);
        ASSERT_NE(want, nullptr);
        EXPECT_EQ(got->width, want->width);
        EXPECT_EQ(got->frameWidth, want->frameWidth);
        EXPECT_EQ(got->offset, want->offset);
        // Pixels are addressed by offset, stride and column because an image may be a window into
        // a larger buffer. The two strides may differ, so each side uses its own.
        for (int y = 0; y < got->height; ++y)
            for (int x = 0; x < got->width; ++x)
                EXPECT_EQ(got->pixels[got->offset + y * got->stride + x].c[1],
                          want->pixels[want->offset + y * want->stride + x].c[1]);
        ReleaseSubImage(got);
        ReleaseSubImage(want);
    }
}

TEST_F(Application, NewShotReloadsTheCachesAndUndoesThem) {
    const size_t before = app.shotCaches.size();
    // Accept closes whatever is pending into a step of its own, so the single UndoStep below takes
    // back the new shot and nothing before it.
    app.Accept("set-up");
    app.NewShot();
    EXPECT_EQ(app.shotCaches.size(), before + 1);
    app.Accept("new shot");
    ASSERT_EQ(app.UndoStep(), 1);
    EXPECT_EQ(app.GetCount(1), static_cast<int>(before));
    EXPECT_EQ(app.shotCaches.size(), before) << "rebuilt after the shot was taken back";
    ASSERT_EQ(app.RedoStep(), 1);
    EXPECT_EQ(app.shotCaches.size(), before + 1) << "rebuilt after the shot was made again";
}

TEST_F(Application, ReloadAllKeepsFrameAndRangeWithinTheActiveShot) {
    // The shot's frames run from 0 to 9. A frame outside is clamped, 50 to 9 and -5 to 0. A range
    // with an end outside is not clamped but reset to the whole shot: 3 to 12 becomes 0 to 9, not
    // 3 to 9.
    const struct {
        int frame, start, end;
        int wantFrame, wantStart, wantEnd;
    } kCases[] = {
        {50, 3, 7, 9, 3, 7},
        {-5, 3, 12, 0, 0, 9},
        {4, -1, 5, 4, 0, 9},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.frame);
        app.currentFrame = c.frame;
        app.rangeStart = c.start;
        app.rangeEnd = c.end;
        app.ReloadAll();
        EXPECT_EQ(app.currentFrame, c.wantFrame);
        EXPECT_EQ(app.rangeStart, c.wantStart);
        EXPECT_EQ(app.rangeEnd, c.wantEnd);
    }
}

// A new object, before any scene: only what construction makes. The second scene handed to it is released
// with it (the address sanitizer's build checks).
TEST_F(Application, ANewObjectHoldsWhatConstructionMade) {
    for (int nameCamera : {0, 1}) {
        SCOPED_TRACE(nameCamera);
        // Reading the clock on both sides brackets the two counters that the constructor sets, so
        // the checks need no exact time, just a clock that does not run backwards.
        const int64_t before = SolverClock();
        auto fresh = std::make_unique<QvoI>(nameCamera, nullptr);
        const int64_t after = SolverClock();
        EXPECT_EQ(fresh->GetSaveFile(), nullptr);
        EXPECT_EQ(fresh->GetActiveShot(), 0);
        EXPECT_EQ(fresh->GetActiveObject(), 0);
        // Built with 0, the object has a six-letter camera name at once; built with 1, the name is
        // empty. The fixture's object is built with 1 and has its name after NewScene.
        EXPECT_EQ(fresh->defaultCameraName.Length(), nameCamera ? 0 : 6);
        EXPECT_LE(before, fresh->startCount);
        EXPECT_LE(fresh->startCount, fresh->lapCount);
        EXPECT_LE(fresh->lapCount, after);
        ASSERT_NE(fresh->notifyEvent, nullptr);
        // A timeout of 0 polls the event without blocking, so WAIT_TIMEOUT means that it is not
        // signalled.
        EXPECT_EQ(WaitForSingleObject(fresh->notifyEvent, 0), WAIT_TIMEOUT) << "made unsignalled";
        EXPECT_EQ(fresh->solver, nullptr);
        EXPECT_EQ(fresh->otherScene, nullptr);
        fresh->otherScene = std::make_unique<Scene>();
    }
}

}  // namespace
