#pragma once
// The tracker record: entity t of root table 2 is a table whose slot n holds field n. The record is part of
// the scene file, so its field numbers, data types and element layouts (below, little-endian, packed) are a
// file format. Root table 2 is kept in ascending order of field 16, the tracker's identity.
//
// Positions u, v are normalised image coordinates: u = 2(x + 0.5)/W - 1 for pixel column x of a frame W
// pixels wide, v likewise over the height.

#include <cstdint>

// Indexes of trackers (root table 2), of cameras and objects (root table 3) and of shots (root table 1).
typedef int TkInt;
typedef int Pint;
typedef int ShInt;

// Root tables, and the fields of other records that the tracker code keeps.
enum TrackerPaths : int {
    kTrkSceneRoot = 0,
    kTrkShotRoot = 1,
    kTrkTrackerRoot = 2,
    kTrkObjectRoot = 3,
    kSceneNextTracker = 0,    // scene field: the number the next new tracker takes in its name
    kSceneSelectedList = 63,  // scene field: list of selected things (DT_INT)
    kObjectTrackerList = 8,   // object field: the object's trackers (DT_INT), in creation order
};

// Tracker fields that have a meaning in the core; the others are created with their defaults only.
enum TrackerField : int {
    kTrkName = 0,           // DT_STR
    kTrkEnableBins = 1,     // DT_ENAKEY list
    kTrkKeys = 2,           // DT_SN_KEY list, one key per frame, ascending frames
    kTrkHistory = 3,        // DT_SN_HIST list, element index = frame
    kTrkKind = 4,           // TrackerKind
    kTrkSizeChannel = 5,    // DT_GENKEY: half-width and half-height in u, v
    kTrkSearchChannel = 7,  // DT_GENKEY: half-extents of the search area in u, v
    kTrkDirection = 9,      // 0 forward, else backward (bin lists)
    kTrkSelected = 12,
    kTrkObject = 13,  // Pint
    kTrkLocked = 14,  // non-zero refuses edits of keys, history, bins and planar key corners
    kTrkKeyInterval = 15,
    kTrkId = 16,  // DT_RUID
    kTrkSeedPosition = 17,
    kTrkSeedFlag = 18,
    kTrkLockBits = 19,  // bits 0 to 3 axis locks, bit 4 pegged
    kTrkSolvedPosition = 20,
    kTrkSolvedState = 21,  // 0 not solved, 2 solved per frame (field 31), else solved to field 20
    kTrkFarRequested = 22,
    kTrkSolveError = 23,
    kTrkLinked = 24,  // TkInt, -1 none
    kTrkDistance = 25,
    kTrkFlags = 26,  // bit 31 golden tracker
    kTrkBlendSpan = 28,
    kTrkWeightChannel = 29,   // DT_GENKEY
    kTrkIndividualPath = 31,  // DT_INDIV list, element index = frame
    kTrkColour = 32,
    kTrkAxisPolarity = 34,
    kTrkFar = 35,
    kTrkZeroWeighted = 36,
    kTrkOffsetChannel = 37,  // DT_GENKEY: u, v added to stored positions
    kTrkOffsetBins = 38,     // DT_ENAKEY: where the offset is active
    kTrkSecondColour = 39,
    kTrkSubTable = 40,
    kTrkPlanarFlags = 41,
    kTrkPlanarChannel = 42,
    kTrkReferencePoint = 43,  // DT_PNT
    kTrkKeyCorners = 44,      // 44 to 47: DT_GENKEY
    kTrkSearchCorners = 48,   // 48 to 51: DT_GENKEY
    kTrkCorners = 52,         // 52 to 55: DT_VEC lists, element index = frame
    kTrkMaskPoints = 56,      // DT_PNT list
    kTrkMaskFlags = 57,       // DT_CHAR list
    kTrkLayerOrder = 58,      // DT_RUID: a planar tracker with a larger value lies in front
    kTrkRotationRange = 59,
    kTrkScaleRange = 60,
    kTrkAspectRange = 61,
    kTrkRefinement = 64,
    kTrkMatchMethod = 65,
    kTrkMaskFrame = 66,
    kTrkAlphaMode = 67,
    kTrkAutoMaskMode = 68,
    kTrkAutoMaskThreshold = 69,
    kTrkAutoMaskSmoothed = 70,
    kTrkAutoMaskGrowth = 71,
    kTrkEdgeRule = 73,
    kTrkCrosshairWidth = 74,   // DT_GENKEY
    kTrkCrosshairHeight = 75,  // DT_GENKEY
    kTrkHandBins = 79,         // DT_ENAKEY: hand-animated stretches
    kTrkNeuralMinAmplitude = 81,
    kTrkNeuralSetting = 82,
    kTrkNeuralSearchFraction = 83,
    kTrkNeuralSpotReduction = 84,
    kTrkDriftEdits = 89,  // 72-byte records, element index = frame
};

// Field 4.
enum TrackerKind : int {
    kTrackerPattern = 0,
    kTrackerBlackSpot = 1,
    kTrackerWhiteSpot = 2,
    kTrackerSymmetric = 3,
    kTrackerPlanar = 4,
    kTrackerNeural = 5,
    kTrackerTulmo = 6,
};

// A key (DT_SN_KEY, 12 bytes).
struct TrackerKey {
    int32_t frame;
    float u;
    float v;
};
static_assert(sizeof(TrackerKey) == 12, "DT_SN_KEY layout");

// A history entry (DT_SN_HIST, 16 bytes). Status bits: 1 processed, 2 enabled, 4 valid position, 8 key,
// 16 match on the search border.
struct TrackerHistory {
    int32_t status;
    float u;
    float v;
    float fom;
};
static_assert(sizeof(TrackerHistory) == 16, "DT_SN_HIST layout");

// A point of the per-frame solved path (DT_INDIV, 16 bytes): state 2 solved, 1 interpolated, 0 none.
struct TrackerPathPoint {
    int32_t state;
    float x;
    float y;
    float z;
};
static_assert(sizeof(TrackerPathPoint) == 16, "DT_INDIV layout");

// A drift edit of the planar tracker: nine doubles (list type DT_DBL).
constexpr int kDriftEditBytes = 72;
