#pragma once
// The tracker facet of a scene: new trackers, and the run-time state that belongs to the tracker table as
// a whole: one TrackerCache per tracker (matched to trackers by identity), the selected trackers of the
// active object (rebuilt lazily), the order in which trackers were selected, and the lock under which
// tracking runs on worker threads write tracker data.
//
// The facet is a part of the application object, beside the scene it works on: that object constructs it
// with its own scene and supplies the active object by overriding GetActiveObject. Every operation here
// runs on the thread that owns the scene, and none may run while trackers are being tracked.

#include <cstdint>

#include "Mave/Base/Tab.h"
#include "Mave/Main/numerics/QvPoint.h"
#include "Mave/Main/numerics/Vector.h"
#include "Mave/Main/scene/DataType.h"
#include "Mave/Main/tracker/TrackerRecord.h"
#include "Rin/CriticalSection.h"

class ObjectAccess;
class QvoI;
class Scene;
class TrackerCache;
class TrackerFrameSource;
struct BulkTrackCache;
struct DRect;
struct LIPatternSums;
struct LowImage;
struct MFImage;
struct ZPlanarSearchResult;
struct QvRect;
struct SubImage;
struct TrackerImpArgs;
struct ZPImage;

class TrackerAccess {
  public:
    // Empty caches and selection, the selection stale, room for 16 selection-order entries.
    explicit TrackerAccess(Scene* scene);
    // Deletes every cache and the lock.
    virtual ~TrackerAccess();
    TrackerAccess(const TrackerAccess&) = delete;
    TrackerAccess& operator=(const TrackerAccess&) = delete;

    // The active camera or object, whose trackers the selection covers.
    virtual Pint GetActiveObject() const = 0;
    // What the per-frame operations need of the application object: its current frame, its object
    // facet over the same scene, and the frame size of a shot's prepared frames (width in the low 32
    // bits, height in the high 32 bits; 1920 x 1080 for a shot without frames).
    virtual int GetCurrentFrame() const = 0;
    virtual ObjectAccess& GetObjectAccess() = 0;
    virtual uint64_t GetShotDim(ShInt shot) = 0;

    // Appends a tracker with every default to root table 2 (creating the table when absent), numbered from
    // scene field 0 and identified by a new RUID larger than any issued before, adds it to object o's
    // tracker list (when o is an object), reloads the caches and returns its index; -1, with nothing
    // written, when root slot 2 holds something other than a table. Every write is an undoable edit.
    TkInt NewTracker(Pint o);
    // (Re)writes the planar fields 41 to 72 of tracker t with their defaults; field 58 copies field 16.
    // Nothing for a t that names no tracker (also in SetSelected).
    void InitPlanarPortion(TkInt t);

    // Brings caches in line with root table 2, keeping the cache of every tracker whose identity still
    // exists and deleting the rest; then ReloadSelection. A slot that holds no tracker table (a null
    // slot of a file) gets no cache: its entry is null.
    void ReloadTrackers();
    // Deletes every cache and makes a fresh one per tracker (null entries as for ReloadTrackers); marks
    // the selection stale.
    void FlushTrackers();
    // Rebuilds selected from the active object's tracker list and tracker field 12; clears selectionStale.
    void ReloadSelection();
    // Writes tracker t's selected flag, clears the scene's single selection, marks the selection stale
    // (also on undo and redo) and, when on and fewer than orderLimit are recorded, notes t's identity in
    // selectionOrder.
    void SetSelected(TkInt t, int on);
    // Deselects every tracker of the active object, empties scene list 63 and selectionOrder, clears the
    // single selection and marks the selection stale (also on undo and redo).
    void ClearSelection();
    // Rebuilds every object's tracker list from tracker field 13, in tracker index order.
    void ChangedTrackerList();
    // The tracker whose field 16 is id, by halving over the sorted table; -1 when none.
    TkInt GetTrackerByID(RUID id) const;

    // The number of trackers: the entity count of root table 2 (0 when it is not a table).
    int TrackerCount() const;

    // Per-frame data of one tracker. Three rules hold throughout. Bin lists (enable 1, offset 38,
    // hand animation 79) read forward or backward by field 9. Stored positions (history, keys) exclude
    // the offset (channel 37, where bins 38 are on); with raw 0 positions are shown ones, which
    // include it, else stored ones. A locked tracker (field 14) ignores SetTrackerEnable,
    // SetTrackerHistory and SetTrackerKey, and its status reads give the stored status. Reads past a
    // list's end give its prototype. Writes take no lock: tracking runs hold critical around them;
    // reads may run on several threads while nothing writes. Writes to a t that names no tracker, or
    // to a negative history frame, do nothing.

    // The shot of t's object.
    ShInt GetTrackerShot(TkInt t) const;
    // The enable state (1 on) at f; SetTrackerEnable keeps the bins minimal.
    int GetTrackerEnable(TkInt t, int f) const;
    void SetTrackerEnable(TkInt t, int f, int on);
    // History element f: the status (the stored one with bit 1 where t is enabled; at disabled frames
    // 64 for a valid position, else 0), the position (the offset added for a valid position with raw
    // 0) and the figure of merit.
    int GetTrackerHistory(TkInt t, int f, QvPoint& uv, double& fom, int raw) const;
    // Writes element f as {status, u, v, fom} in floats, the list growing with zero records; the offset
    // is removed from a valid position with raw 0.
    void SetTrackerHistory(TkInt t, int f, int status, const QvPoint& uv, double fom, int raw);
    int GetTrackerOutcome(TkInt t, int f) const;
    QvPoint GetTrackerPos(TkInt t, int f, int raw) const;
    // Sets or inserts the key at f (keys stay in ascending frames), then recomputes the hand-animated
    // stretches that touch f.
    void SetTrackerKey(TkInt t, int f, const QvPoint& uv, int raw);
    // 1 when a key lies exactly at f and t is enabled there.
    int HasTrackerKey(TkInt t, int f) const;
    // The position of key i ((0, 0) past the end; the offset of its frame added with raw 0).
    QvPoint GetTrackerKeyFromIdx(TkInt t, int i, int raw) const;
    int GetTrackerOffsetActive(TkInt t, int f) const;
    QvPoint GetTrackerOffset(TkInt t, int f) const;
    // Half-width and half-height of the tracker box, and half-extents of its search area, in u, v.
    QvPoint GetTrackerSizeUV(TkInt t, int f) const;
    QvPoint GetTrackerSearch(TkInt t, int f) const;
    // Pixel aspect of the box: max(1e-6, width x shot aspect / height).
    double GetTrackerAspect(TkInt t, int f) const;
    double GetTrackerWeight(TkInt t, int f) const;
    // Scales the weight keys that lie within t's shot; the locked flag does not stop it.
    void ChopTrackerWeight(TkInt t, double factor);
    // 1 when t is hand-animated at f (bins 79).
    int GetTrackerHandAnim(TkInt t, int f) const;
    // The world position of t's solved point at f: from the per-frame path (state 2; 0 where that
    // frame's element holds none), else field 20, offset by the object's path for far points or carried
    // by a moving object's transform. Returns 0, p untouched, for an unsolved tracker.
    int GetPointWorldPos(TkInt t, int f, Vector& p);
    // The image position of that point through the camera of t's object at f; 1 when there is a point
    // and it lies in front of the camera (uv untouched without a point).
    int GetPointPredUV(TkInt t, int f, QvPoint& uv);
    // The opposite-eye tracker of t: on the stereo partner of t's object, the tracker t links to, else
    // the first there that links to t; -1 when there is none. Axis locks play no part.
    TkInt OppiTracker(TkInt t);

    // Search prediction, for tracking t at frame f. Positions are shown ones (the offset included where
    // it is on); t counts as tracked at a frame whose history status has bit 4 (a valid position). Field
    // 9 gives the direction: forward, the frames already tracked lie before f. These only read the
    // scene, and the preferences each time they need them.

    // The predicted position: from the solved point (with searchFromSolved, solved state 1, no offset
    // bins, an object not solved live and keyed at f or without path keys), else by the prediction
    // mode of t's shot (field 8: 0 the key at f, else ParaFit; 2 HerdPredict; 3 the position recorded
    // at f), else the position at LastGood. Returns 1 with p. Returns 0 with p = (0, 0) when there is
    // no last good frame, and with p its position when that frame lies more than the stay-alive
    // preference (78; 0 no limit, nor any with shot field 106 set) away from f.
    int SearchPos(TkInt t, int f, QvPoint& p);
    // The previous position (frame f - 1 forward, f + 1 backward, inside the shot) moved as the other
    // trackers of t's object moved from that frame to f: their mean shift for fewer than 3 of them,
    // else a least-squares affine map (the mean shift when that is singular). Returns 1 with p; 0,
    // p untouched, without a previous position or a tracker tracked at both frames.
    int HerdPredict(TkInt t, int f, QvPoint& p) const;
    // The value at f of a parabola fitted by least squares to the nearest 8 tracked frames on the
    // side already tracked (a line through 2, the position of 1, the nearest position when the fit is
    // singular), clamped to [-2, 2]. Returns 1 with p; 0, p untouched, without a tracked frame, or
    // when the nearest one lies more than the stay-alive preference (78, 0 no limit) away.
    int ParaFit(TkInt t, int f, QvPoint& p) const;
    // f when t has a key there (planar kinds 4 and 6: a key of corner 0, field 44; others a key at
    // which t is enabled); else the nearest tracked frame on the side already tracked (back to the
    // shot's first frame forward, on to its last backward); planar kinds then also look the other way.
    // -1 when none.
    int LastGood(TkInt t, int f) const;
    // The frame that supplies t's pattern at f. Kinds 0, 4 and 6: f when a key (field 2) lies there, else
    // with ahead 0 the nearest key on the side already tracked, otherwise the nearest key in the tracking
    // direction; -1 when there is none. Other kinds carry no pattern of their own: LastGood.
    int TrackerSeedFrame(TkInt t, int f, int ahead) const;

    // Planar corners (kinds 4 and 6), in the planar order 0 (-x, -y), 1 (+x, -y), 2 (-x, +y), 3 (+x, +y).
    // Per-frame corners (fields 52 to 55) are (x, y, w), homogeneous when bit 0 of field 41 (3-D) is set;
    // key and search corners (fields 44 to 47, 48 to 51) are image positions. Key frames are those of
    // corner 0's keys.

    // Any output may be null: corners[i] the stored corner at f ((0, 0, 0) past the end), *is3D bit 0 of
    // field 41, uv[i] the image position ((x / w, y / w) for 3-D corners unless w is 0, else (x, y)).
    void GetPlanarCorners(TkInt t, int f, Vector* corners, int* is3D, QvPoint* uv) const;
    // Writes corners[0 .. 3] as element f of fields 52 to 55 (lists grow with zero vectors); ignores the
    // locked flag. Nothing for a negative f or a t that names no tracker.
    void SetPlanarCorners(TkInt t, int f, const Vector* corners);
    // Key corner i (0 .. 3) when a key lies exactly at f, else (0, 0); never interpolated.
    QvPoint GetPlanarKeyCorner(int i, TkInt t, int f) const;
    // Sets or inserts key corner i at f, unless t is locked.
    void SetPlanarKeyCorner(int i, TkInt t, int f, const QvPoint& p);
    // Search-area corner i when a key lies exactly at f, else (0, 0).
    QvPoint GetPlanarSearchCorner(int i, TkInt t, int f) const;
    // The key frame f is tracked from: f when keyed, else the nearest key on the side already tracked
    // (before f forward, after f backward), else the nearest on the other side; -1 without keys.
    int GetPlanarLastKeyFrame(TkInt t, int f) const;
    // The reference frame of f: the key frame, except that a kind-6 tracker not keyed at f uses its
    // neighbour on the side already tracked (f itself at the shot's end) when that holds a valid position.
    int GetPlanarRefFrame(TkInt t, int f) const;
    // Width over height of the tracked region, both in half frame widths: the box's aspect for other
    // kinds; the box's at the reference frame (field 66) for 3-D trackers with bit 6 of field 41; the
    // pose's for a 3-D kind-4 tracker whose reference corners give one; else from the mean edge lengths
    // of the reference corners (1 when one of them is 0).
    double GetPlanarRefAspect(TkInt t) const;

    // Planar masks: one-plane weight images (ZMaskOps.h) that the caller owns. Rectangles given are in
    // frame pixels, half-open; a mask made for one covers it (origin its top left, frame size the shot's).
    // Mask outline (fields 56, 57): points in the quad's unit square; flag bit 0 a corner point, bit 1
    // starts a new outline, bit 2 on an outline's first point: it removes area (on point 0: the mask
    // starts full).

    // The w x h mask of t's outline in the rectified reference (aspect GetPlanarRefAspect), box its closed
    // bounding box ({0, 0, w - 1, h - 1} when it starts full; empty, ZEmptyMaskBox, when nothing is
    // drawn). Null, with the full box, when t has no outline points or the mask cannot be made.
    ZPImage* GetPlanarMask(TkInt t, int w, int h, QvRect& box);
    // A mask over rect, 0 where tracker u's region at f covers it (the quad, or its outline within it),
    // 1 elsewhere; null when rect is empty or u's quad does not reach it. u's corners and outline are read
    // inside critical, as another thread may be tracking u.
    ZPImage* GetPlanarOccluding(TkInt u, int f, const QvRect& rect);
    // image with the occlusion of every planar tracker of t's object in front of t (layer order field 58
    // larger) with a valid position at f merged in (ZMaskMerge); a new mask when image is null; image
    // itself when nothing occludes. The outcomes of the others are read inside critical.
    ZPImage* GetPlanarOccluded(ZPImage* image, TkInt t, int f, QvRect& rect);
    // A mask over rect with shot s's enabled free-standing garbage splines at f removed; null when none
    // applies or there is no application object (GetApplication).
    ZPImage* GetPlanarGarbage(ShInt s, int f, const QvRect& rect);

    // Searches of one tracking step (request a: TrackerImpArgs.h). Results: 0 lost, 1 found
    // with a sub-pixel position, 2 found on the border of the search area (integer position); positions
    // in u, v, figures of merit lower-is-better. The fine stages work in the magnified frame of
    // magnification f (4 or 8; other values count as 1), whose pixel X shows frame column X / f. A tracker
    // is searched by one thread at a time (its TrackerCache has no lock); different trackers may be
    // searched at once.

    // The frames of shot, which the searches read; null when the shot has none (every search then fails).
    // Here: none.
    virtual TrackerFrameSource* GetFrameSource(ShInt shot);
    // The coarse stage on 8-bit images (or, for a light-invariant request, LIRunLow), then the fine stage
    // by kind (LIRunHigh for light-invariant patterns, else RunHigh), retried once with doubled margins
    // when it ends on the border. A pattern tracker at magnification 1 keeps the coarse result. -99,
    // with uv (0, 0), for kind 5, which has no matcher.
    int RunMulti(const TrackerImpArgs& a, QvPoint& uv, double& fom);
    // The fine search of one request on the magnified 16-bit frame.
    int RunHigh(const TrackerImpArgs& a, QvPoint& uv, double& fom);
    // The best offset, in search-image pixels, of a window of the pattern's (or box's) size inside the
    // search image: sums of absolute differences to the pattern; the darkest (sign 1) or brightest (sign
    // -1) disc-weighted window, the disc kept in cache (0 without one); the window most like itself turned
    // by 180 degrees.
    static int HighSearch(SubImage* search, SubImage* pattern, QvPoint& offset, double& fom);
    static int HighSearchBW(SubImage* search, const QvRect& box, QvPoint& offset, double& fom, double sign,
                            TrackerCache* cache);
    static int HighSearchSym(SubImage* search, const QvRect& box, QvPoint& offset, double& fom);
    // Reduce an image to the tracker's channel in place (1 red, 2 green, 3 blue, 4 (c0 + 2 c1 + c2) >> 2,
    // in all three colour elements; other channels leave it as it is) and return it.
    static LowImage* LowImgChan(LowImage* image, int channel);
    static SubImage* SubImgChan(SubImage* image, int channel);

    // Light-invariant matching on float images: each candidate window is fitted to the pattern as gain
    // times window plus offset, and scored by the residual. The coarse stage also returns the float
    // search image it cut (with the resampling kernel's margin), which the caller hands to LIRunHigh and
    // releases.
    int LIRunLow(const TrackerImpArgs& a, QvPoint& uv, double& fom, MFImage*& searchImage);
    int LIRunHigh(const TrackerImpArgs& a, QvPoint& uv, double& fom, MFImage* searchImage);
    // The float image of rect of a frame of shot: mono values for channels 0 and 4, red, green or blue
    // for 1 to 3, alpha / 255 for 5. Null when the frame cannot be had or rect does not lie inside it.
    MFImage* GetMFImage(ShInt shot, int width, int height, int frame, const QvRect& rect, int channel);
    // The best offset of the pattern's window in the search window; the figure of merit is the
    // root-mean-square residual. Candidates with a negative gain or a constant window never win. Every
    // candidate is screened over every screenStep-th row and column of the pattern (on the worker pool,
    // or inline when it is busy); the exact fit then walks from the screen's best to the local minimum of
    // its scores, which gives the offset, its parabola refinement and the figure of merit. A step above
    // 1 suits magnified images, which vary smoothly between source pixels. patternSums, when given, keeps
    // the pattern's sums (LIPatternSums) from one search to the next: made when they are not for this
    // step, used as they are otherwise, so the caller empties them when the pattern changes.
    static int LILowSearch(MFImage* search, MFImage* pattern, QvPoint& offset, double& fom,
                           int screenStep = 1, LIPatternSums* patternSums = nullptr);

    // The tracking run of t at frame f (TrackerRun.cpp). Positions are stored un-offset (raw), in u, v.
    // A locked t returns its stored status at f and nothing else happens; planar kinds (4, 6) go whole to
    // RunPlanarTracker. Otherwise the history at f is written, inside critical, with one status: 1 where
    // t is disabled (also when the predicted box comes within 1.5 pixels of the region of interest and
    // field 73 is clear: t is then disabled at f), 15 for a key at f (its position) or a position the key
    // interval (field 15) makes a key, 3 when nothing is found (no prediction, no seed frame, a failed
    // search), 7 for a found position and 23 for one that lay on the search border; hand-animated frames
    // are interpolated instead. Pattern trackers with a blend span (field 28) blend with the search seeded
    // from the key ahead. Keys the key interval makes add 1 to *keyCounter when it is given. Afterwards a
    // zero-weighted t (field 36) has its point re-solved. The frame size and region of interest come from
    // cache when given (for trackers of its other shot, the region of that shot and the size of the
    // tracker's own shot), else from the tracker's shot. depth selects the pattern slot (callers pass 0).
    // Returns the status recorded (for a hand-animated frame the one then read back). Safe from several
    // threads for different trackers: the prediction, which may read other trackers' histories, runs
    // inside critical too.
    int RunTracker(TkInt t, int f, int* keyCounter, BulkTrackCache* cache, int depth);
    // The planar tracker's run of t at f (TrackerPlanarRun.cpp), with RunTracker's arguments (cache and
    // depth unread). A locked t returns its stored outcome. Otherwise, inside critical: a disabled t gets
    // status 1; a planar key at f gives 15 with the key's corners (a 3D kind-4 key with a pose as its
    // homogeneous corners); else the 2D or 3D search from the reference frame gives 7 with the found
    // corners, or 15 and new key corners when the key interval (field 15) has elapsed since the last key
    // (adding 1 to *keyCounter when given); a failed search gives 1, the corners kept. A kind-6 quad that
    // reaches the shot's edge also disables t at f. Then a zero-weighted t is re-solved. Returns the
    // status written. Safe from several threads for different trackers.
    virtual int RunPlanarTracker(TkInt t, int f, int* keyCounter, BulkTrackCache* cache, int depth);
    // The application object, which the zero-weighted re-solve runs a phase on; here none.
    virtual QvoI* GetApplication();
    // The region of interest of shot's frame f as the centres of its first and last pixels, in u, v
    // (ShotCache::GetShotROI); here the whole frame of GetShotDim. Safe from several threads.
    virtual void GetShotROI(ShInt shot, int f, DRect& region);

    // Writes t's hand-animated positions into its history: mode 1 only frame f of its stretch, mode 0
    // the whole stretch holding f (or, when f is not hand-animated, the stretches next to it), mode -1
    // every stretch. The curve is a natural cubic spline through the tracked or keyed frames just
    // outside the stretch and the keys inside it at which t is enabled; without any, the stretch's
    // enabled frames are written lost (status 3, no position). Only frames of t's shot are written or
    // searched for anchors. Writes nothing for a locked t.
    void TrackerHandInterp(TkInt t, int f, int mode);

    Scene* scene;
    Tab<TrackerCache*> caches;  // element t belongs to tracker t, null for a slot without one; owned
    Tab<TkInt> selected;        // valid while selectionStale is 0
    int selectionStale;
    Tab<RUID> selectionOrder;  // identities, in selection order; not undone
    int orderLimit;
    CRITICAL_SECTION critical;  // taken by tracking runs around each write of tracker data
    int searchFromSolved;       // searches start from solved points; preference 82 when built

  private:
    // Whether t names a tracker, o an object: edits along a path through index -1 would end at the root
    // table and replace it.
    bool IsTracker(TkInt t) const;
    // Whether slot t of the trackers table holds a tracker's table.
    bool HoldsTracker(TkInt t) const;
    bool IsObject(Pint o) const;
    bool IsLocked(TkInt t) const;
    // The index of t's key at f (binary search of the ascending key list), or -1.
    int FindTrackerKey(TkInt t, int f) const;
    // The state at f of bin list field of t, in t's direction.
    int BinState(TkInt t, int field, int f) const;
    // Writes history element f of t as stored, unless t is locked.
    void WriteHistory(TkInt t, int f, const TrackerHistory& h);
    // t's cache, null when t has none.
    TrackerCache* CacheOf(TkInt t) const;
    // The 8-bit coarse stage.
    int RunLow(const TrackerImpArgs& a, QvPoint& uv, double& fom);
    // The fine stage after a coarse stage that found uv.
    int RunFine(const TrackerImpArgs& a, QvPoint& uv, double& fom, MFImage* searchImage);
    // Steps of RunTracker: the run of a tracker that is neither locked nor planar, before the re-solve;
    // the lost status written; the frame size and region of interest of shot at f; the blend of a found
    // position q with figure of merit m with the search seeded from the key ahead.
    int TrackAtFrame(TkInt t, int f, int kind, int* keyCounter, BulkTrackCache* cache, int depth);
    // Steps of RunPlanarTracker: a window of frame f over rect (clipped in place) with t's channel, alpha,
    // occlusion and garbage weights, null when it cannot be had; the search of t at f, 1 with result
    // filled, *outside set when a kind-6 quad reaches the shot's edge.
    ZPImage* SamplePlanarWindow(TkInt t, int f, QvRect& rect);
    int SearchPlanar(TkInt t, int f, int kind, ZPlanarSearchResult* result, bool* outside);
    int RecordLost(TkInt t, int f);
    // Whether frame f of shot can be read at all; a search that failed there lost the tracker to the
    // footage, not to the image.
    bool FrameReadable(ShInt shot, int f);
    // t's stored position at seed frame seed: the history's, or the key's where the history holds none.
    QvPoint SeedPosition(TkInt t, int seed) const;
    void FrameOf(ShInt shot, int f, const BulkTrackCache* cache, int* width, int* height, DRect* region);
    void BlendWithKeyAhead(const TrackerImpArgs& a, int found, int offsetActive, QvPoint& q, double& m);
    // Deletes every cache and empties caches.
    void DeleteCaches();
    // Pushes a ReloadSelectionUndo as a scene edit pushes its records.
    void KeepSelectionUndo();
};
