// The tracker record's defaults: a new tracker and its planar portion.

#include <cfloat>
#include <cstdio>
#include <cstring>

#include "Mave/Main/scene/RUID.h"
#include "Mave/Main/scene/Scene.h"
#include "Mave/Main/tracker/TrackerAccess.h"
#include "Mave/Main/tracker/TrackerPrefs.h"

namespace {

// Preferences of new trackers.
enum : int {
    kPrefCrosshairWidth = 257,
    kPrefCrosshairHeight = 258,
    kPrefNeuralMinAmplitude = 418,
    kPrefNeuralSearchFraction = 420,
    kPrefNeuralSpotReduction = 421,
    kPrefDefaultTrackerType = 422,
};

// Writes the fields of one tracker.
struct RecordWriter {
    Scene* scene;
    TkInt t;

    // The type tag and byte count passed to Set must agree with the value behind the pointer, here
    // 4 bytes for DT_INT; the other writers pair theirs the same way.
    void Int(int field, int32_t value) const { scene->Set(DT_INT, &value, 4, kTrkTrackerRoot, t, field); }
    void Dbl(int field, double value) const { scene->Set(DT_DBL, &value, 8, kTrkTrackerRoot, t, field); }
    void Vec(int field, double x, double y, double z) const {
        const double v[3] = {x, y, z};
        scene->Set(DT_VEC, v, sizeof v, kTrkTrackerRoot, t, field);
    }
    void Pnt(int field, double x, double y) const {
        const double p[2] = {x, y};
        scene->Set(DT_PNT, p, sizeof p, kTrkTrackerRoot, t, field);
    }
    void Id(int field, RUID id) const { scene->Set(DT_RUID, &id, 8, kTrkTrackerRoot, t, field); }
    // The length includes the terminating zero, so an empty string is still written as one byte.
    void Str(int field, const char* text) const {
        scene->Set(DT_STR, text, static_cast<int>(std::strlen(text)) + 1, kTrkTrackerRoot, t, field);
    }
    // An empty list with the prototype.
    void List(int field, int type, const void* prototype, int size) const {
        scene->SetList(type, prototype, size, kTrkTrackerRoot, t, field);
    }
    // An empty keyed channel whose prototype key is {v0, v1, 0; frame -1; hard}.
    void Channel(int field, double v0, double v1) const {
        const GenKey prototype = {{v0, v1, 0}, -1, 1};
        List(field, DT_GENKEY, &prototype, kGenKeyBytes);
    }
    // An empty bin list; its prototype is the all-ones word (frame 0x7fffffff, on).
    void Bins(int field) const {
        const uint32_t prototype = 0xFFFFFFFFu;
        List(field, DT_ENAKEY, &prototype, kEnaKeyBytes);
    }
};

constexpr double kRotationRange = 0.04363323129985824;  // 2.5 degrees in radians
constexpr int32_t kDefaultColour = 0x818283;

}  // namespace

// Appends a tracker record for object o, fills in its defaults and returns its index, or -1 when
// the record could not be made. The index is the tracker count before the call.
TkInt TrackerAccess::NewTracker(Pint o) {
    // The tracker root may not exist yet, and the record is sprouted beneath it.
    if (scene->GetSafeType(kTrkTrackerRoot) == DT_NUL) scene->Sprout(kTrkTrackerRoot);
    const TkInt a = TrackerCount();
    scene->Sprout(kTrkTrackerRoot, a);
    // Success is judged by reading the node's type back. Leaving here comes before the name
    // counter is advanced, so a failed call uses up no number.
    if (scene->GetSafeType(kTrkTrackerRoot, a) != DT_NOD) return -1;
    const RecordWriter w{scene, a};

    const TrackerKey noKey = {-1, 0, 0};
    const TrackerHistory noHistory = {0, 0, 0, 0};
    w.Bins(kTrkEnableBins);
    w.List(kTrkKeys, DT_SN_KEY, &noKey, sizeof noKey);
    w.List(kTrkHistory, DT_SN_HIST, &noHistory, sizeof noHistory);

    // Names follow a counter in the scene, not the index: with the counter at 5 and three trackers
    // present, the new one is Tracker5 and the counter becomes 6. The first record (index 0) does
    // not read the counter and restarts the numbering at 1.
    const int number = a == 0 ? 1 : scene->GetI(kTrkSceneRoot, kSceneNextTracker);
    const int32_t next = number + 1;
    scene->Set(DT_INT, &next, 4, kTrkSceneRoot, kSceneNextTracker);
    char name[256];
    std::snprintf(name, sizeof name, "Tracker%d", number);
    w.Str(kTrkName, name);

    w.Int(kTrkKind, TrackerPrefI(kPrefDefaultTrackerType));

    w.Channel(kTrkSizeChannel, 0.02, 0.01125);
    w.Channel(kTrkSearchChannel, 0.015, 0.02);
    w.Int(kTrkDirection, 0);
    w.Dbl(10, 1.0);
    w.Dbl(11, 0.0);
    w.Int(kTrkSelected, 0);
    w.Int(kTrkObject, o);
    w.Int(kTrkLocked, 0);
    w.Int(kTrkKeyInterval, 0);

    // Must be written before InitPlanarPortion below, which reads this id back for the layer
    // order.
    w.Id(kTrkId, NewRUID());

    w.Vec(kTrkSeedPosition, 0, 0, 0);
    w.Int(kTrkSeedFlag, 0);
    w.Int(kTrkLockBits, 0);
    w.Vec(kTrkSolvedPosition, 0, 0, 0);
    w.Int(kTrkSolvedState, 0);
    w.Int(kTrkFarRequested, 0);
    w.Dbl(kTrkSolveError, 0.0);
    w.Int(kTrkLinked, -1);
    w.Dbl(kTrkDistance, 0.0);
    w.Int(kTrkFlags, -1);
    w.Int(27, -1);
    w.Int(kTrkBlendSpan, 0);
    w.Int(kTrkFar, 0);
    w.Channel(kTrkWeightChannel, 1.0, 0);
    const GenKey unitWeight = {{1.0, 0, 0}, 0, 1};
    // Unlike the other channels set up here, the weight channel gets a real key: value 1.0 at
    // frame 0, stored at index 0. The list has to be created first, by the Channel call above.
    scene->Set(DT_GENKEY, &unitWeight, kGenKeyBytes, kTrkTrackerRoot, a, kTrkWeightChannel, 0);
    w.Int(30, 1);
    const TrackerPathPoint noPoint = {0, 0, 0, 0};
    w.List(kTrkIndividualPath, DT_INDIV, &noPoint, sizeof noPoint);
    w.Int(kTrkColour, kDefaultColour);
    w.Int(33, 1);
    w.Int(kTrkAxisPolarity, 0);
    w.Int(kTrkZeroWeighted, 0);
    w.Channel(kTrkOffsetChannel, 0, 0);
    w.Bins(kTrkOffsetBins);
    w.Bins(kTrkHandBins);
    w.Int(kTrkSecondColour, kDefaultColour);

    scene->Sprout(kTrkTrackerRoot, a, kTrkSubTable);
    InitPlanarPortion(a);

    w.Dbl(85, 90.0);
    w.Int(86, 1);
    w.Int(87, 5);
    w.Dbl(88, 0.0);
    // The prototype is an array of doubles whose ninth value is DBL_MAX and the rest zero;
    // kDriftEditBytes has to cover at least these nine.
    const double noDrift[kDriftEditBytes / 8] = {0, 0, 0, 0, 0, 0, 0, 0, DBL_MAX};
    w.List(kTrkDriftEdits, DT_DBL, noDrift, kDriftEditBytes);
    w.Int(kTrkEdgeRule, 0);
    // Width goes in the first component of its channel and height in the second component of its
    // own, with the unused component zero.
    w.Channel(kTrkCrosshairWidth, TrackerPref(kPrefCrosshairWidth), 0);
    w.Channel(kTrkCrosshairHeight, 0, TrackerPref(kPrefCrosshairHeight));
    for (int field = 76; field <= 78; ++field) w.Channel(field, 1.0, 0);
    w.Str(80, "");
    w.Dbl(kTrkNeuralMinAmplitude, TrackerPref(kPrefNeuralMinAmplitude));
    w.Dbl(kTrkNeuralSetting, 0.0);
    w.Dbl(kTrkNeuralSearchFraction, TrackerPref(kPrefNeuralSearchFraction));
    w.Dbl(kTrkNeuralSpotReduction, TrackerPref(kPrefNeuralSpotReduction));

    if (IsObject(o)) {
        const int32_t entry = a;
        // Writing at the index equal to the list's count puts the tracker at the end of the
        // object's list. When o is not a valid object the tracker is still created and keeps o in
        // its object field, but no list refers to it.
        scene->Set(DT_INT, &entry, 4, kTrkObjectRoot, o, kObjectTrackerList,
                   scene->GetCount(kTrkObjectRoot, o, kObjectTrackerList));
    }
    // Comes last, once the record is filled in and entered in its object's list.
    ReloadTrackers();
    return a;
}

// Resets the planar fields of tracker t to their defaults; an index that is no tracker is ignored.
// The tracker's id must already be set.
void TrackerAccess::InitPlanarPortion(TkInt t) {
    if (!IsTracker(t)) return;
    const RecordWriter w{scene, t};
    w.Int(kTrkPlanarFlags, 1);
    w.Int(kTrkPlanarChannel, 0);
    w.Int(kTrkRefinement, 0);
    w.Int(kTrkMatchMethod, 0);
    w.Pnt(kTrkReferencePoint, 0.5, 0.5);
    w.Int(kTrkMaskFrame, 0);
    w.Int(kTrkAlphaMode, 0);
    for (int corner = 0; corner < 4; ++corner) {
        // The corner number is added to the field number, so each set of four corner fields has to
        // be consecutive.
        w.Channel(kTrkKeyCorners + corner, 0, 0);
        w.Channel(kTrkSearchCorners + corner, 0, 0);
    }
    const double origin[3] = {0, 0, 0};
    for (int corner = 0; corner < 4; ++corner) w.List(kTrkCorners + corner, DT_VEC, origin, sizeof origin);
    // Mask points are two-dimensional, so only the first two zeros of origin serve as the
    // prototype.
    w.List(kTrkMaskPoints, DT_PNT, origin, 2 * sizeof(double));
    const char noFlag = 0;
    w.List(kTrkMaskFlags, DT_CHAR, &noFlag, 1);
    // The layer order starts out as the tracker's own id, which gives each new tracker a distinct
    // value without looking at the others.
    w.Id(kTrkLayerOrder, scene->GetRUID(kTrkTrackerRoot, t, kTrkId));
    w.Dbl(kTrkRotationRange, kRotationRange);
    w.Dbl(kTrkScaleRange, 0.015);
    w.Dbl(kTrkAspectRange, 0.015);
    w.Int(62, 4);
    w.Int(63, 4);
    w.Int(kTrkAutoMaskMode, 0);
    w.Dbl(kTrkAutoMaskThreshold, 0.12);
    w.Dbl(kTrkAutoMaskSmoothed, 0.5);
    w.Dbl(kTrkAutoMaskGrowth, 0.02);
    w.Dbl(72, 0.0);
}
