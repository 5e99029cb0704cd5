/*
 * Checks the cache kept for each tracker, the selection and its order, the objects' tracker lists
 * and the lookup by ID, all through a TrackedScene. The cache tests fill depth 0 by hand, change
 * the trackers table and then compare pointers, IDs and frames. The selection tests write flags
 * with SetSelected and read them through Selected, which reloads a stale list first. Trackers sit
 * in table 2, where field 12 is the selected flag, 13 the object and 16 the ID; object o's own
 * list is at 3, o, 8.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "Mave/Main/image/SubImage.h"
#include "Mave/Main/tracker/MFImage.h"
#include "Mave/Main/tracker/TrackerCache.h"
#include "TrackedScene.h"

namespace {

// The reload depends on the stale flag alone, so an edit that failed to raise it would show up
// here as an outdated list. The result is a copy and stays valid across later reloads.
std::vector<int> Selected(TrackedScene& scene) {
    if (scene.selectionStale) scene.ReloadSelection();
    return std::vector<int>(scene.selected.data, scene.selected.data + scene.selected.count);
}

// Puts one image of every kind into depth 0 of the cache, as the searches do.
void FillCache(TrackerCache* cache, int frame) {
    cache->coarseFrame[0] = cache->fineFrame[0] = frame;
    cache->coarseChannel[0] = cache->fineChannel[0] = 0;
    // The byte, pixel and disc buffers come from malloc and the float one from _aligned_malloc, so
    // the cache must release each with the matching call.
    cache->coarsePattern[0] = new LowImage{static_cast<uint8_t*>(std::malloc(48)), 4, 4, 4, 0, 0, 4, 4};
    cache->finePattern[0] =
        new SubImage{static_cast<Pixel*>(std::malloc(8 * 16 + 16)), 4, 4, 4, 0, 16, 0, 0, 4, 4, 4, 4};
    cache->coarseFloatPattern[0] = new MFImage{
        static_cast<float*>(_aligned_malloc(64 * 4, 64)), 4, 4, 16, {0, 0, 4, 4}, {0, 0, 4, 4}, 4, 4, 0};
    cache->discWidth = cache->discHeight = 3;
    cache->discStride = 8;
    // Two bytes a sample, a stride of 8 samples and 3 rows: 48 bytes.
    cache->disc = static_cast<uint16_t*>(std::malloc(2 * 8 * 3));
}

TEST(TrackerCache, StartsEmptyWithTheTrackersIdentity) {
    TrackedScene scene;
    scene.NewTracker(0);
    const TrackerCache cache(&scene, 0);
    EXPECT_EQ(cache.id, scene.GetRUID(2, 0, 16));
    EXPECT_EQ(cache.tracker, 0);
    // Empty is -1 and not 0, because 0 is a real frame and a real channel, as FillCache uses them.
    for (int d = 0; d < kTrackerCacheDepths; ++d) {
        EXPECT_EQ(cache.coarseFrame[d], -1);
        EXPECT_EQ(cache.coarseChannel[d], -1);
        EXPECT_EQ(cache.fineFrame[d], -1);
        EXPECT_EQ(cache.fineChannel[d], -1);
        EXPECT_EQ(cache.coarsePattern[d], nullptr);
        EXPECT_EQ(cache.coarseFloatPattern[d], nullptr);
        EXPECT_EQ(cache.finePattern[d], nullptr);
        EXPECT_EQ(cache.fineFloatPattern[d], nullptr);
    }
    EXPECT_EQ(cache.discWidth, -1);
    EXPECT_EQ(cache.discHeight, -1);
    EXPECT_EQ(cache.disc, nullptr);
    // The scene has one tracker, so index 5 names none and its ID reads as 0.
    EXPECT_EQ(TrackerCache(&scene, 5).id, 0);
}

TEST(TrackerCache, ReleasingASlotEmptiesIt) {
    TrackedScene scene;
    scene.NewTracker(0);
    TrackerCache cache(&scene, 0);
    FillCache(&cache, 12);
    // A coarse slot owns both the byte and the float pattern; releasing it must drop the two
    // together and put the frame back to -1, or a later lookup could match a frame whose pattern
    // is gone.
    cache.ReleaseCoarse(0);
    EXPECT_EQ(cache.coarsePattern[0], nullptr);
    EXPECT_EQ(cache.coarseFloatPattern[0], nullptr);
    EXPECT_EQ(cache.coarseFrame[0], -1);
    EXPECT_NE(cache.finePattern[0], nullptr);  // the destructor releases the rest
    cache.ReleaseDisc();
    EXPECT_EQ(cache.disc, nullptr);
    EXPECT_EQ(cache.discWidth, -1);
}

TEST(TrackerAccess, ReloadKeepsTheCachesOfTrackersThatRemain) {
    TrackedScene scene;
    for (int i = 0; i < 10; ++i) scene.NewTracker(0);
    ASSERT_EQ(scene.caches.count, 10);
    std::vector<TrackerCache*> before(scene.caches.data, scene.caches.data + 10);
    // The frame number tags each cache with its tracker's index before the deletion, so a cache
    // that was rebuilt or swapped can be told from one that was kept.
    for (int t = 0; t < 10; ++t) FillCache(before[t], 100 + t);

    // Removes one tracker at index 3, which moves trackers 4 to 9 down to 3 to 8. Index 5 must
    // then hold the cache that was at 6, still tagged 106, with its tracker index rewritten to 5.
    scene.Delete(1, 2, 3);
    scene.ReloadTrackers();
    ASSERT_EQ(scene.caches.count, 9);
    for (int t = 0; t < 9; ++t) {
        SCOPED_TRACE(t);
        TrackerCache* cache = scene.caches[t];
        EXPECT_EQ(cache, before[t < 3 ? t : t + 1]);
        EXPECT_EQ(cache->tracker, t);
        EXPECT_EQ(cache->id, scene.GetRUID(2, t, 16));
        EXPECT_EQ(cache->coarseFrame[0], 100 + (t < 3 ? t : t + 1));
    }
}

TEST(TrackerAccess, FlushMakesFreshCaches) {
    TrackedScene scene;
    for (int i = 0; i < 3; ++i) scene.NewTracker(0);
    for (int t = 0; t < 3; ++t) FillCache(scene.caches[t], 7);
    // Brings the selection up to date first, so that the flag seen after the flush is the flush's
    // own doing.
    Selected(scene);
    scene.FlushTrackers();
    ASSERT_EQ(scene.caches.count, 3);
    for (int t = 0; t < 3; ++t) {
        EXPECT_EQ(scene.caches[t]->coarseFrame[0], -1);
        EXPECT_EQ(scene.caches[t]->id, scene.GetRUID(2, t, 16));
    }
    EXPECT_EQ(scene.selectionStale, 1);

    // Without a trackers table the flush must cope and leave no caches.
    TrackedScene fresh;
    fresh.FlushTrackers();
    EXPECT_EQ(fresh.caches.count, 0);
}

// A file may leave slots of the trackers table null, or hold something else there.
TEST(TrackerAccess, OnlyTrackersGetCaches) {
    TrackedScene scene;
    scene.NewTracker(0);
    scene.NewTracker(0);
    const RUID second = scene.GetRUID(2, 1, 16);
    const int kEmpty = 100000;
    // Opens 100000 null slots at index 1, so the second tracker moves to 100001 and the table
    // counts 100002. Its ID was read beforehand because the old index no longer finds it.
    scene.Insert(kEmpty, 2, 1);
    const int32_t value = 5;
    // Puts a plain integer where a tracker would be; slot 7 must get no cache.
    scene.Set(DT_INT, &value, 4, 2, 7);
    for (bool flush : {true, false}) {
        SCOPED_TRACE(flush ? "flush" : "reload");
        if (flush)
            scene.FlushTrackers();
        else
            scene.ReloadTrackers();
        ASSERT_EQ(scene.caches.count, kEmpty + 2);
        int made = 0;
        // Null entries stand for the slots without a tracker, so the cache list stays index for
        // index with the table.
        for (int t = 0; t < scene.caches.count; ++t) made += scene.caches[t] != nullptr;
        EXPECT_EQ(made, 2);
        ASSERT_NE(scene.caches[kEmpty + 1], nullptr);
        EXPECT_EQ(scene.caches[kEmpty + 1]->id, second);
        EXPECT_EQ(scene.caches[kEmpty + 1]->tracker, kEmpty + 1);
    }
}

TEST(TrackerAccess, SelectionOrderHoldsSixteen) {
    TrackedScene scene;
    for (int i = 0; i < 20; ++i) scene.NewTracker(0);
    scene.NewTracker(1);  // another object's tracker stays out of the selection
    // Selected first, tracker 20 takes entry 0 of the order although the active object's selection
    // leaves it out. Trackers 0 to 14 fill the other 15 entries; 15 to 19 are selected but find no
    // room in the order.
    scene.SetSelected(20, 1);
    for (int t = 0; t < 20; ++t) scene.SetSelected(t, 1);
    std::vector<int> all;
    for (int t = 0; t < 20; ++t) all.push_back(t);
    EXPECT_EQ(Selected(scene), all);
    ASSERT_EQ(scene.selectionOrder.count, 16);
    EXPECT_EQ(scene.selectionOrder[0], scene.GetRUID(2, 20, 16));
    for (int i = 1; i < 16; ++i) EXPECT_EQ(scene.selectionOrder[i], scene.GetRUID(2, i - 1, 16));

    scene.selectionOrder.Clear();
    scene.SetSelected(4, 1);
    scene.SetSelected(4, 0);
    EXPECT_EQ(scene.selectionOrder.count, 1);  // deselecting keeps the entry
    all.erase(all.begin() + 4);
    EXPECT_EQ(Selected(scene), all);
}

TEST(TrackerAccess, SelectingClearsTheSingleSelection) {
    TrackedScene scene;
    scene.NewTracker(0);
    // Any values other than -1 will do here: selecting a tracker must put both fields back to -1.
    const int32_t kind = 4, index = 2;
    scene.Set(DT_INT, &kind, 4, 0, 2);
    scene.Set(DT_INT, &index, 4, 0, 3);
    scene.SetSelected(0, 1);
    EXPECT_EQ(scene.GetI(0, 2), -1);
    EXPECT_EQ(scene.GetI(0, 3), -1);
    EXPECT_EQ(scene.GetI(2, 0, 12), 1);
}

TEST(TrackerAccess, UndoMarksTheSelectionStale) {
    TrackedScene scene;
    for (int i = 0; i < 3; ++i) scene.NewTracker(0);
    // Closes the creation as its own step, so the undo below takes back the selection and not the
    // trackers.
    scene.Accept("new");
    scene.SetSelected(1, 1);
    scene.Accept("select");
    EXPECT_EQ(Selected(scene), std::vector<int>({1}));

    ASSERT_EQ(scene.UndoStep(), 1);
    EXPECT_EQ(scene.selectionStale, 1);
    EXPECT_EQ(Selected(scene), std::vector<int>());
    ASSERT_EQ(scene.RedoStep(), 1);
    EXPECT_EQ(scene.selectionStale, 1);
    EXPECT_EQ(Selected(scene), std::vector<int>({1}));

    scene.ClearSelection();
    scene.Accept("clear");
    EXPECT_EQ(Selected(scene), std::vector<int>());
    ASSERT_EQ(scene.UndoStep(), 1);
    EXPECT_EQ(Selected(scene), std::vector<int>({1}));

    // With recording off the record is dropped at once.
    ++scene.undoSuppress;
    scene.SetSelected(2, 1);
    scene.ClearSelection();
    --scene.undoSuppress;
    EXPECT_EQ(scene.pending.count, 0);
}

TEST(TrackerAccess, ClearSelectionCoversTheActiveObject) {
    TrackedScene scene;
    // Trackers 0 and 2 go to object 0, trackers 1 and 3 to object 1.
    for (int i = 0; i < 4; ++i) scene.NewTracker(i % 2);
    for (int t = 0; t < 4; ++t) scene.SetSelected(t, 1);
    const int32_t thing = 3;
    ++scene.undoSuppress;
    scene.SetList(DT_INT, &thing, 4, 0, 63);
    --scene.undoSuppress;
    for (int i = 0; i < 2; ++i) scene.Set(DT_INT, &thing, 4, 0, 63, i);
    ASSERT_EQ(scene.GetCount(0, 63), 2);

    scene.ClearSelection();
    EXPECT_EQ(scene.GetI(2, 0, 12), 0);
    EXPECT_EQ(scene.GetI(2, 2, 12), 0);
    EXPECT_EQ(scene.GetI(2, 1, 12), 1);  // object 1 is not active
    EXPECT_EQ(scene.GetI(2, 3, 12), 1);
    EXPECT_EQ(scene.GetCount(0, 63), 0);
    // The order is emptied as a whole, though object 1's trackers keep their flags.
    EXPECT_EQ(scene.selectionOrder.count, 0);
    // Assigning this field raises no flag; the stale flag must still be up from the edits above
    // for the list to follow the new object.
    scene.activeObject = 1;
    EXPECT_EQ(Selected(scene), std::vector<int>({1, 3}));
}

TEST(TrackerAccess, SelectionOfMissingTrackersOrObjects) {
    TrackedScene scene;
    scene.NewTracker(0);
    // Edits through tracker -1 would end at root table 2 and replace it.
    scene.SetSelected(-1, 1);
    scene.SetSelected(1, 1);
    EXPECT_EQ(scene.GetSafeType(2), DT_NOD);
    EXPECT_EQ(scene.GetCount(2), 1);
    EXPECT_EQ(scene.selectionOrder.count, 0);
    // A damaged object list naming trackers that do not exist.
    const int32_t bad[] = {-1, 7};
    // Written behind the valid entry 0, giving the list 0, -1, 7. Both the reload and the clearing
    // must skip the last two without growing the trackers table.
    for (int i = 0; i < 2; ++i) scene.Set(DT_INT, &bad[i], 4, 3, 0, 8, 1 + i);
    scene.SetSelected(0, 1);
    EXPECT_EQ(Selected(scene), std::vector<int>({0}));
    scene.ClearSelection();
    EXPECT_EQ(scene.GetCount(2), 1);
    // Neither index names one of the scene's two objects: the selection is empty and clearing it
    // must do no harm.
    for (Pint active : {-1, 5}) {
        scene.activeObject = active;
        EXPECT_EQ(Selected(scene), std::vector<int>());
        scene.ClearSelection();
    }
}

TEST(TrackerAccess, ChangedTrackerListFollowsTheObjectField) {
    TrackedScene scene(3);
    for (int i = 0; i < 6; ++i) scene.NewTracker(0);
    // Owners -1 and 9 name no object, so trackers 4 and 5 end up in no list, and 9 must not grow
    // the objects table.
    const int32_t owners[] = {2, 0, 2, 1, -1, 9};
    for (int t = 0; t < 6; ++t) scene.Set(DT_INT, &owners[t], 4, 2, t, 13);
    // Writing field 13 leaves the lists as they were; this call rebuilds them from it, in tracker
    // order.
    scene.ChangedTrackerList();
    EXPECT_EQ(scene.TrackerList(0), std::vector<int>({1}));
    EXPECT_EQ(scene.TrackerList(1), std::vector<int>({3}));
    EXPECT_EQ(scene.TrackerList(2), std::vector<int>({0, 2}));
    EXPECT_EQ(scene.GetCount(3), 3);
}

TEST(TrackerAccess, GetTrackerByIDHalvesTheSortedTable) {
    TrackedScene scene;
    EXPECT_EQ(scene.GetTrackerByID(5), -1);
    ++scene.undoSuppress;
    scene.Sprout(2);
    EXPECT_EQ(scene.GetTrackerByID(5), -1);
    // The IDs must ascend for the halving to work. Of the values looked up, 10 falls in a gap, 0
    // and 4 lie below the first and 13 above the last.
    const RUID ids[] = {5, 9, 12};
    for (int t = 0; t < 3; ++t) {
        scene.Sprout(2, t);
        scene.Set(DT_RUID, &ids[t], 8, 2, t, 16);
    }
    const struct {
        RUID id;
        TkInt expected;
    } kCases[] = {{5, 0}, {9, 1}, {12, 2}, {10, -1}, {4, -1}, {13, -1}, {0, -1}};
    for (const auto& c : kCases) EXPECT_EQ(scene.GetTrackerByID(c.id), c.expected) << c.id;
}

}  // namespace
