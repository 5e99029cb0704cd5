/*
 * Runs whole trackers over drawn frames in which the motion of the feature is known. AddTracker
 * keys a tracker at frame 0, and RunTracker then goes through the frames in order, because a
 * search starts from what earlier frames recorded. The tests compare the returned status, the
 * stored history and the distance from the true position. The last ones send the same work through
 * RunTrackerTask, serially and on a pool, and one checks that the two agree byte for byte.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/facets/BinAccessor.h"
#include "Mave/Main/tracker/RunTrackerTask.h"
#include "Mave/Main/tracker/TrackerCache.h"
#include "tests/Mave/Main/numerics/PoolRuns.h"
#include "tests/Mave/Main/tracker/RunScene.h"

namespace {

constexpr int kW = 96, kH = 80, kFrames = 12;
// Both coordinates fall between pixels, so the pattern is not cut on whole pixels.
constexpr double kX = 46.3, kY = 37.6;  // the feature keyed at frame 0

// History element f of t as stored (zeros past the end).
TrackerHistory History(const RunScene& scene, TkInt t, int f) {
    // The record is copied out, so a test can hold the state before a run and compare it with the
    // state after.
    const void* stored = scene.GetQuickListPtr(DT_SN_HIST, sizeof(TrackerHistory), 2, t, kTrkHistory, f);
    TrackerHistory h{};
    if (stored) std::memcpy(&h, stored, sizeof h);
    return h;
}

// Tracks t forward from its key at frame 0 to last; the statuses of frames 1 to last.
std::vector<int> TrackForward(RunScene& scene, TkInt t, int last, int* keys = nullptr) {
    // Frame 0 carries the key and must give 15 before the search has anything to start from. The
    // returned list starts at frame 1, so frame f is at index f - 1.
    EXPECT_EQ(scene.RunTracker(t, 0, keys, nullptr, 0), 15);
    std::vector<int> statuses;
    for (int f = 1; f <= last; ++f) statuses.push_back(scene.RunTracker(t, f, keys, nullptr, 0));
    return statuses;
}

TEST(TrackerRun, FollowsAFeatureMovedBySubPixelSteps) {
    for (int bits : {8, 16}) {
        SCOPED_TRACE(bits);
        std::vector<double> errors;
        // Four seeds with 11 tracked frames each give 44 errors per bit depth, and the limits
        // apply to these together, so a single poor frame does not fail the test by itself.
        for (unsigned seed = 1; seed <= 4; ++seed) {
            RunScene scene(kW, kH, bits, kFrames, seed);
            const TkInt t = scene.AddTracker(kX, kY);
            for (int status : TrackForward(scene, t, kFrames - 1)) EXPECT_EQ(status, 7);
            for (int f = 1; f < kFrames; ++f) errors.push_back(scene.Error(t, kX, kY, f));
        }
        const ErrorStats stats = StatsOf(errors);
        EXPECT_LT(stats.mean, 0.05);
        EXPECT_LT(stats.p95, 0.15);
    }
}

// Each case gets a fresh scene, changed by setUp, and the frames before the one under test are run
// first. The status must come back from the call and also stand in the history; check, where
// given, looks at the side effects.
TEST(TrackerRun, EachCaseOfAFrameRecordsItsStatus) {
    const QvPoint key{0.1, -0.2};
    const struct {
        const char* name;
        std::function<void(RunScene&, TkInt)> setUp;
        int frame;
        int status;
        std::function<void(RunScene&, TkInt)> check;
    } kCases[] = {
        {"a key at the frame is copied without a search, even without frames",
         [&](RunScene& s, TkInt t) {
             s.SetTrackerKey(t, 3, key, 1);
             // Takes the image away as well, so a 15 here proves that a keyed frame needs no
             // pixels.
             s.frames.Forget(3);
         },
         3, 15,
         [&](RunScene& s, TkInt t) {
             const TrackerHistory h = History(s, t, 3);
             EXPECT_FLOAT_EQ(h.u, 0.1f);
             EXPECT_FLOAT_EQ(h.v, -0.2f);
             EXPECT_EQ(h.fom, 0.0f);
         }},
        {"a disabled frame wins over its key",
         [&](RunScene& s, TkInt t) {
             s.SetTrackerKey(t, 3, key, 1);
             s.SetTrackerEnable(t, 3, 0);
         },
         3, 1,
         [](RunScene& s, TkInt t) {
             QvPoint uv;
             double fom;
             s.GetTrackerHistory(t, 3, uv, fom, 1);
             EXPECT_EQ(uv.x, 0.0);
             EXPECT_EQ(uv.y, 0.0);
         }},
        {"forward with the only key ahead: no seed frame, lost",
         [&](RunScene& s, TkInt t) {
             // Removes the key that AddTracker put at frame 0, leaving frame 6 as the only one.
             // Running forward, frame 3 then has no earlier frame to start from.
             s.Delete(1, 2, t, kTrkKeys, 0);
             s.SetTrackerKey(t, 6, key, 1);
         },
         3, 3, nullptr},
        {"a neural tracker has no matcher: lost, not found at the origin",
         [](RunScene& s, TkInt t) { s.SetTrackerInt(t, kTrkKind, kTrackerNeural); }, 1, 3, nullptr},
        {"a frame that cannot be read is lost, the tracker stays enabled",
         [](RunScene& s, TkInt) { s.frames.Forget(1); }, 1, 3,
         [](RunScene& s, TkInt t) { EXPECT_EQ(s.GetTrackerEnable(t, 1), 1); }},
        {"a box within 1.5 pixels of the edge disables the tracker there",
         [](RunScene& s, TkInt t) { s.SetTrackerKey(t, 0, s.Uv(kW - 10.4, kY), 1); }, 1, 1,
         [](RunScene& s, TkInt t) {
             EXPECT_EQ(s.GetTrackerEnable(t, 1), 0);
             // The disabling starts at the frame where it happened and carries on to the later
             // ones.
             EXPECT_EQ(s.GetTrackerEnable(t, 2), 0);
         }},
        {"with the edge rule off, the box at the edge is still searched",
         [](RunScene& s, TkInt t) {
             s.SetTrackerKey(t, 0, s.Uv(kW - 10.4, kY), 1);
             s.SetTrackerInt(t, kTrkEdgeRule, 1);
         },
         1, 7, nullptr},
        {"a hand-animated frame is interpolated between its keys",
         [&](RunScene& s, TkInt t) {
             s.SetTrackerKey(t, 4, key, 1);
             // These bins switch hand animation on at 1 and off at 4, so frames 1 to 3 lie between
             // the keys at 0 and 4.
             BinAccessor(&s, 2, t, kTrkHandBins).SetBin(1, 1, 0);
             BinAccessor(&s, 2, t, kTrkHandBins).SetBin(4, 0, 0);
         },
         2, 7,
         [&](RunScene& s, TkInt t) {
             const QvPoint at = s.GetTrackerPos(t, 2, 1), from = s.Uv(kX, kY);
             EXPECT_GT(at.x, std::min(from.x, key.x));
             EXPECT_LT(at.x, std::max(from.x, key.x));
         }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        RunScene scene(kW, kH, 16, kFrames, 3);
        const TkInt t = scene.AddTracker(kX, kY);
        c.setUp(scene, t);
        // The frames are run in order, since a search builds on the history of the ones before it.
        for (int f = 0; f < c.frame; ++f) scene.RunTracker(t, f, nullptr, nullptr, 0);
        EXPECT_EQ(scene.RunTracker(t, c.frame, nullptr, nullptr, 0), c.status);
        EXPECT_EQ(History(scene, t, c.frame).status, c.status);
        if (c.check) c.check(scene, t);
    }
}

TEST(TrackerRun, AStretchOfUnreadableFramesDoesNotMoveThePrediction) {
    // A feature drifting a pixel a frame to the right, then resting one step on, behind a stretch of
    // frames that cannot be read, longer than the stay-alive limit of 10: the prediction neither
    // extrapolates over the stretch nor gives up, and the tracker picks the feature up after it.
    constexpr int kFirstGap = 6, kLastGap = 20, kLast = 26;
    const auto drift = [](RunScene& scene) {
        for (int f = 0; f <= kLast; ++f) {
            // The offset grows by one pixel a frame to 5 at frame 5 and rests at 6 from frame 6
            // on. After the gap the feature is thus one pixel from where it was last seen; a
            // prediction that kept moving over the 15 missing frames would be far off.
            scene.path[f] = {double(f < kFirstGap ? f : kFirstGap), 0.0};
            scene.DrawFrame(f);
        }
    };
    RunScene scene(kW, kH, 16, kLast + 1, 4);
    drift(scene);
    // This has to follow the drawing, which would otherwise bring the frames back.
    for (int f = kFirstGap; f <= kLastGap; ++f) scene.frames.Forget(f);
    const TkInt t = scene.AddTracker(kX, kY);
    const std::vector<int> statuses = TrackForward(scene, t, kLast);
    for (int f = 1; f <= kLast; ++f) {
        const bool unreadable = f >= kFirstGap && f <= kLastGap;
        EXPECT_EQ(statuses[f - 1], unreadable ? 3 : 7) << f;
        // An unreadable frame is recorded as lost but must not switch the tracker off.
        EXPECT_EQ(scene.GetTrackerEnable(t, f), 1) << f;
        if (!unreadable) {
            EXPECT_LT(scene.Error(t, kX, kY, f), 0.15) << f;
        }
    }
    // A search lost on a readable frame counts for the motion as before: the same run with the feature
    // gone from frame 6 on (a blank frame) stays lost once the stay-alive limit is passed.
    RunScene blank(kW, kH, 16, kLast + 1, 4);
    drift(blank);
    // These frames can be read but are a flat 0.5, so the search itself fails. From frame 21 the
    // feature is back, yet the last status is still 3, because 15 failed searches exceed the limit
    // of 10.
    for (int f = kFirstGap; f <= kLastGap; ++f) blank.frames.Draw(f, [](double, double) { return 0.5; });
    const TkInt b = blank.AddTracker(kX, kY);
    EXPECT_EQ(TrackForward(blank, b, kLast).back(), 3);
}

TEST(TrackerRun, LockedTrackerReturnsItsStoredStatusAndWritesNothing) {
    RunScene scene(kW, kH, 8, kFrames, 5);
    const TkInt t = scene.AddTracker(kX, kY);
    scene.SetTrackerHistory(t, 2, 23, {0.3, 0.4}, 0.5, 1);
    // The lock comes after the history write, since a locked tracker takes no more writes.
    scene.SetTrackerInt(t, kTrkLocked, 1);
    // Frame 2 holds the status written above and the others a zero record or none; whichever it
    // is, the call must return it and leave the bytes unchanged.
    for (int f : {0, 1, 2, 3}) {
        const TrackerHistory before = History(scene, t, f);
        EXPECT_EQ(scene.RunTracker(t, f, nullptr, nullptr, 0), before.status);
        const TrackerHistory after = History(scene, t, f);
        EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    }
}

TEST(TrackerRun, KeyIntervalTurnsTheTrackedPositionIntoAKey) {
    RunScene scene(kW, kH, 16, kFrames, 6);
    const TkInt t = scene.AddTracker(kX, kY);
    scene.SetTrackerInt(t, kTrkKeyInterval, 5);
    int keys = 0;
    const std::vector<int> statuses = TrackForward(scene, t, 7, &keys);
    // The key at 0 and an interval of 5 make frame 5, the fifth entry, a new key with 15. Frames 6
    // and 7 are too close to it for another, so the counter stops at 1.
    EXPECT_EQ(statuses, (std::vector<int>{7, 7, 7, 7, 15, 7, 7}));
    EXPECT_EQ(keys, 1);
    EXPECT_EQ(scene.HasTrackerKey(t, 5), 1);
    EXPECT_EQ(History(scene, t, 5).fom, 0.0f);
    EXPECT_LT(scene.Error(t, kX, kY, 5), 0.15);
    // Frames after the new key are seeded from it.
    EXPECT_EQ(scene.TrackerSeedFrame(t, 6, 0), 5);
}

TEST(TrackerRun, KeyBlendSearchesFromTheKeyAheadToo) {
    const int ahead = kFrames - 1;
    std::vector<TrackerHistory> first;
    // A span past the keys' distance blends alike, up to the largest.
    for (const int span : {ahead, INT_MAX}) {
        SCOPED_TRACE(span);
        RunScene scene(kW, kH, 16, kFrames, 8);
        const TkInt t = scene.AddTracker(kX, kY);
        // The drawn motion tells where the feature is at the last frame, so the second key sits on
        // the feature and both searches agree.
        const QvPoint there = scene.Truth(kX, kY, ahead);
        scene.SetTrackerKey(t, ahead, scene.Uv(there.x, there.y), 1);
        scene.SetTrackerInt(t, kTrkBlendSpan, span);
        // The key ahead has no history yet: its pattern is cut at the key.
        for (int status : TrackForward(scene, t, ahead - 1)) EXPECT_EQ(status, 7);
        for (int f = 1; f < ahead; ++f) {
            EXPECT_LT(scene.Error(t, kX, kY, f), 0.15) << f;
            const TrackerHistory h = History(scene, t, f);
            if (span == ahead) {
                first.push_back(h);
            } else {
                EXPECT_EQ(h.u, first[f - 1].u) << f;
                EXPECT_EQ(h.v, first[f - 1].v) << f;
            }
        }
        // Both patterns stay cached side by side: the key behind at depth 0, the key ahead at depth 1.
        EXPECT_EQ(scene.caches[t]->coarseFrame[0], 0);
        EXPECT_EQ(scene.caches[t]->coarseFrame[1], ahead);
    }
}

TEST(TrackerRun, TrackersOfTheOtherShotKeepTheirOwnFrameSize) {
    RunScene scene(kW, kH, 16, kFrames, 10);
    const TkInt t = scene.AddTracker(kX, kY);
    // The bulk cache describes an active shot twice as large; the tracker's shot is its other shot.
    BulkTrackCache cache;
    // Set to 192 by 160 while the tracker's own frames are 96 by 80. Using these sizes would turn
    // its positions into the wrong pixels, and the error limit below would catch it.
    cache.width = 2 * kW;
    cache.height = 2 * kH;
    cache.region = {-1, -1, 1, 1};
    cache.otherShot = 0;
    scene.GetShotROI(0, 0, cache.otherRegion);
    for (int f = 0; f < kFrames; ++f) scene.RunTracker(t, f, nullptr, &cache, 0);
    for (int f = 1; f < kFrames; ++f) EXPECT_LT(scene.Error(t, kX, kY, f), 0.15) << f;
}

// Records the planar hand-over.
class PlanarScene : public RunScene {
  public:
    PlanarScene() : RunScene(kW, kH, 8, kFrames, 9) {}
    int RunPlanarTracker(TkInt t, int f, int* keyCounter, BulkTrackCache* cache, int depth) override {
        handed = {t, f, depth};
        handedCounter = keyCounter;
        handedCache = cache;
        // 77 is a status the other cases don't expect, so getting it back from RunTracker shows
        // that the result is passed on unchanged.
        return 77;
    }
    std::vector<int> handed;
    int* handedCounter = nullptr;
    BulkTrackCache* handedCache = nullptr;
};

TEST(TrackerRun, PlanarKindsGoWholeToThePlanarRun) {
    for (int kind : {kTrackerPlanar, kTrackerTulmo}) {
        PlanarScene scene;
        const TkInt t = scene.AddTracker(kX, kY);
        scene.SetTrackerInt(t, kTrkKind, kind);
        int counter = 0;
        BulkTrackCache cache;
        EXPECT_EQ(scene.RunTracker(t, 4, &counter, &cache, 1), 77);
        EXPECT_EQ(scene.handed, (std::vector<int>{t, 4, 1}));
        EXPECT_EQ(scene.handedCounter, &counter);
        EXPECT_EQ(scene.handedCache, &cache);
        EXPECT_EQ(History(scene, t, 4).status, 0);
    }
}

// n trackers over the frame's middle, rows of 8 staggered so that no three lie on a line.
std::vector<TkInt> GridTrackers(RunScene& scene, int n) {
    std::vector<TkInt> trackers;
    // Columns are 24 pixels apart and rows 30, and the square of i modulo 7 shifts each point down
    // by up to 4. Tracker 9 lands at x = 64.3 and y = 30.7 + 30 + 4 = 64.7.
    for (int i = 0; i < n; ++i)
        trackers.push_back(scene.AddTracker(40.3 + 24 * (i % 8), 30.7 + 30 * (i / 8) + (i * i % 7)));
    return trackers;
}

TEST(TrackerRun, PooledRunGivesTheSerialResult) {
    // The pool is shared by the tests and is set up only where none exists yet.
    if (!task_server) task_server = TestPool(PoolKind::kMany);
    constexpr int kTrackers = 24, kW2 = 240, kH2 = 120;
    // The same size, depth and seed give both scenes the same images, so a difference in the
    // results can only come from how the work was run.
    RunScene serial(kW2, kH2, 8, 8, 11), pooled(kW2, kH2, 8, 8, 11);
    Tab<TkInt> serialList, pooledList;
    for (TkInt t : GridTrackers(serial, kTrackers)) serialList.Append(t);
    for (TkInt t : GridTrackers(pooled, kTrackers)) pooledList.Append(t);
    // With an interval of 4 and frames 0 to 7, tracker 3 makes one key, at frame 4. Both scenes
    // need the same setting.
    pooled.SetTrackerInt(3, kTrkKeyInterval, 4);
    serial.SetTrackerInt(3, kTrkKeyInterval, 4);
    int serialKeys = 0, pooledKeys = 0;
    for (int f = 0; f < 8; ++f) {
        RunTrackerTask one(&serial, -1, f, serialList);
        one.Run(0, serialList.count, 0);
        RunTrackerTask many(&pooled, -1, f, pooledList);
        // The call for one frame must finish before the next frame starts, because the next
        // searches read this frame's history.
        task_server->Run(&many, 0, pooledList.count, 1);
        // The task counts new keys in several places, so only their sum can be compared with the
        // serial run.
        for (int k : one.keysMade) serialKeys += k;
        for (int k : many.keysMade) pooledKeys += k;
    }
    EXPECT_EQ(serialKeys, 1);
    EXPECT_EQ(pooledKeys, 1);
    for (int t = 0; t < kTrackers; ++t)
        for (int f = 0; f < 8; ++f) {
            const TrackerHistory a = History(serial, t, f), b = History(pooled, t, f);
            ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "tracker " << t << " frame " << f;
            // The bit of value 4 is set in both 7 and 15, so a tracked frame and a keyed one both
            // pass.
            EXPECT_TRUE(a.status & 4) << "tracker " << t << " frame " << f;
        }
}

TEST(TrackerRun, HerdPredictionOnThePoolReadsHistoriesSafely) {
    if (!task_server) task_server = TestPool(PoolKind::kMany);
    RunScene scene(240, 120, 8, 6, 13);
    // Switches the shot to the mode under test. There is no serial run to compare with here; the
    // test asks that all 16 trackers are found on all 6 frames while the pool runs them together.
    scene.SetShotInt(8, 2);
    Tab<TkInt> list;
    for (TkInt t : GridTrackers(scene, 16)) list.Append(t);
    for (int f = 0; f < 6; ++f) {
        RunTrackerTask task(&scene, -1, f, list);
        task_server->Run(&task, 0, list.count, 1);
    }
    for (int i = 0; i < list.count; ++i)
        for (int f = 0; f < 6; ++f) EXPECT_TRUE(History(scene, list[i], f).status & 4) << i << " " << f;
}

TEST(TrackerRun, ResolveModeTouchesNoHistory) {
    RunScene scene(kW, kH, 8, kFrames, 12);
    Tab<TkInt> list;
    for (TkInt t : GridTrackers(scene, 2)) {
        scene.SetTrackerInt(t, kTrkZeroWeighted, 1);
        list.Append(t);
    }
    // A frame of -1 puts the task into its other mode, in which it builds no caches.
    RunTrackerTask task(&scene, -1, -1, list);
    EXPECT_TRUE(task.caches.empty());
    RunParallelTask(&task, 0, list.count, 1);
    // The trackers have never been run, so their histories start empty and must still be empty
    // after the task.
    for (int i = 0; i < list.count; ++i) EXPECT_EQ(scene.GetCount(2, list[i], kTrkHistory), 0);
}

}  // namespace
