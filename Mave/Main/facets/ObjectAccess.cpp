// New cameras and moving objects with every default of the object record, object names, the
// coarse-tracking configuration and the soft-lock weights.

#include "Mave/Main/facets/ObjectAccess.h"

#include "Mave/Main/facets/FacetPrefs.h"
#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/KeyAccessor.h"
#include "Mave/Main/facets/ObjectKeys.h"
#include "Mave/Main/facets/ShotAccess.h"
#include "Mave/Main/prefs/ConfigDB.h"
#include "Mave/Main/prefs/LivePrefs.h"
#include "Mave/Main/scene/RUID.h"
#include "Mave/Main/scene/Scene.h"

// Items 0 to 6 are consecutive fields but item 7 jumps to 52, so look the field up here; 42 + item
// would give 49 for item 7.
const int lock_scene_map[8] = {42, 43, 44, 45, 46, 47, 48, 52};

namespace {

struct IntField {
    int field;
    int value;
};

}  // namespace

// If object 4 names 2 and 2 names itself, the walk goes 4, 2 and returns 2. If 1 and 2 name each
// other, the walk runs out of steps and returns the object it was given.
Pint TopCameraOf(const Scene* scene, Pint object) {
    const int count = scene->GetCount(3);
    Pint at = object;
    // A chain without a cycle visits at most count different objects, so this bound cannot cut off
    // a valid one.
    for (int step = 0; step <= count; ++step) {
        const Pint next = scene->GetI(3, at, objf::kCamera);
        if (next == at) return at;
        at = next;
    }
    return object;
}

namespace {

void SetHex(Scene* scene, Pint object, int field, int element, const HexKey& key) {
    scene->Set(DT_HEXKEY, &key, sizeof key, 3, object, field, element);
}

}  // namespace

// Ends because the objects are finite in number, provided the format puts n into the name. Each
// try scans the whole object table. The formats used here pad to two digits and simply widen after
// 99: Object01, Object99, Object100.
RString ObjectAccess::UniqueName(const char* format) const {
    RString name;
    for (int n = 1;; ++n) {
        name.SPrintf(format, n);
        if (!ObjectNameExists(name.Text())) return name;
    }
}

int ObjectAccess::ObjectNameExists(const char* name) const {
    const Scene* scene = GetScene();
    const int count = scene->GetCount(3);
    RString have;
    for (int p = 0; p < count; ++p) {
        scene->GetRS(have, 3, p, objf::kName);
        if (have.Cmp(name) == 0) return 1;
    }
    return 0;
}

// Appends an object with its defaults and returns its index. Lists and channels have to be made
// before they are keyed or splined, so the order below matters. With attach 0, the camera field is
// not written here; NewCamera fills it in.
Pint ObjectAccess::NewObj(int attach) {
    Scene* scene = GetScene();
    const Pint p = scene->GetCount(3);
    scene->Sprout(3, p);
    SetRUIDValue(scene, NewRUID(), 3, p, objf::kIdentity);
    SetText(scene, UniqueName("Object%02d").Text(), 3, p, objf::kName);
    // A provisional choice for cameras: NewCamera replaces it with the camera's own new shot.
    SetInt(scene, GetActiveShot(), 3, p, objf::kShot);
    SetInt(scene, 1, 3, p, 3);
    SetInt(scene, InterfaceColour(35), 3, p, objf::kColour);
    // Later objects take the size of the one before them: object 3 copies object 2. Only object 0
    // has no predecessor and uses the preference.
    SetDouble(scene, p == 0 ? PrefDouble(255) : scene->GetD(3, p - 1, objf::kWorldSize), 3, p,
              objf::kWorldSize);

    // Six zero axis values, then val 0, meaning the element has no value; 1 would mean filled in
    // and 2 a key.
    const HexKey noKey = {0, 0, 0, 0, 0, 0, 0, xfkey_default_keytype};
    MakeList(scene, DT_HEXKEY, &noKey, sizeof noKey, 3, p, objf::kSolvedPath);
    MakeList(scene, DT_HEXKEY, &noKey, sizeof noKey, 3, p, objf::kSeedPath);
    const int noIndex = -1;
    MakeList(scene, DT_INT, &noIndex, sizeof noIndex, 3, p, 8);
    const FovKey noFov = {0.0, 0, 1};
    MakeList(scene, DT_FOVKEY, &noFov, sizeof noFov, 3, p, objf::kSolvedFov);
    MakeList(scene, DT_FOVKEY, &noFov, sizeof noFov, 3, p, objf::kSeedFov);
    SetInt(scene, 1, 3, p, 11);
    // The model goes in before ResetObjAdvLensParms, which picks neutral coefficients by model.
    // The solve-mode list is made first too, since that reset clears it.
    SetInt(scene, LensModelPref(), 3, p, objf::kLensModel);
    const char noMode = 0;
    MakeList(scene, DT_CHAR, &noMode, 1, 3, p, objf::kAdvSolveModes);
    ResetLensDistortion(p, -1);
    ResetObjAdvLensParms(p, 1);

    const double centre[2] = {0.5, 0.5};
    MakeList(scene, DT_PNT, centre, sizeof centre, 3, p, 14);
    const IntField kSolver[] = {{15, 0}, {16, 0}, {17, 3}};
    for (const auto& v : kSolver) SetInt(scene, v.value, 3, p, v.field);
    SetDouble(scene, 0.0, 3, p, 18);
    const IntField kRange[] = {{19, 0}, {20, 1}, {21, 1}, {22, 0}, {23, 30}, {24, 0}};
    for (const auto& v : kRange) SetInt(scene, v.value, 3, p, v.field);
    SetInt(scene, PrefInt(378), 3, p, 49);
    SetInt(scene, 1, 3, p, 115);
    SetInt(scene, 0, 3, p, 116);

    // The container must exist before its children 0 to 2 are set. AdjustCoarseConfig may later
    // replace these three values from the configuration.
    scene->Sprout(3, p, objf::kCoarseParms);
    const unsigned char noEstimate[kMotestBytes] = {};
    MakeList(scene, DT_MOTEST, noEstimate, kMotestBytes, 3, p, 28);
    SetInt(scene, 12, 3, p, objf::kCoarseParms, 0);
    SetInt(scene, 12, 3, p, objf::kCoarseParms, 2);
    SetInt(scene, 120, 3, p, objf::kCoarseParms, 1);
    // Stores which configuration section applies; AdjustCoarseConfig uses this value as its lookup
    // section.
    SetInt(scene, config.GetI(FourCC("glob"), FourCC("dcor")), 3, p, objf::kCoarseConfig);

    SetDouble(scene, 0.0, 3, p, 30);
    const IntField kCoarse[] = {{31, 7}, {32, 4}, {33, 4}};
    for (const auto& v : kCoarse) SetInt(scene, v.value, 3, p, v.field);
    SetDouble(scene, 1.0, 3, p, 34);
    SetDouble(scene, 1.0, 3, p, 36);
    SetDouble(scene, 0.0, 3, p, 50);
    SetInt(scene, -1, 3, p, 51);
    // Solver thresholds, point counts and randomisations, in the order they are written.
    const struct {
        int field;
        int pref;
        // Chooses both the preference getter and the field type, so it has to agree with how the
        // field is read elsewhere.
        bool isInt;
    } kSolverPrefs[] = {{125, 355, false}, {126, 356, false}, {127, 357, false}, {128, 343, true},
                        {129, 28, true},   {130, 366, false}, {131, 367, false}, {136, 385, false},
                        {132, 368, false}, {133, 369, false}, {134, 370, false}, {135, 371, true}};
    for (const auto& v : kSolverPrefs) {
        if (v.isInt)
            SetInt(scene, PrefInt(v.pref), 3, p, v.field);
        else
            SetDouble(scene, PrefDouble(v.pref), 3, p, v.field);
    }

    const int noLock = 0;
    MakeList(scene, DT_INT, &noLock, sizeof noLock, 3, p, 41);
    ResetSoftWeights(p);
    MakeChannel(scene, 3, p, 55, {{0, 0, 0}, -1, 1});
    MakeChannel(scene, 3, p, 56, {{0, 0, 0}, -1, 1});
    // The path filter starts with real keys at frame 0, frequency 5 and strength 1, which take
    // over from the zero the channels were made with.
    KeyAccessor(1, scene, 3, p, 55).SetKeyDbl(0, 5.0);
    KeyAccessor(1, scene, 3, p, 56).SetKeyDbl(0, 1.0);
    SetInt(scene, 0, 3, p, 54);
    SetInt(scene, -1, 3, p, 38);
    MakeList(scene, DT_INT, &noLock, sizeof noLock, 3, p, 39);
    SetDouble(scene, 10.0, 3, p, 40);
    scene->Sprout(3, p, 57);

    SetInt(scene, PrefInt(209), 3, p, 59);
    SetInt(scene, PrefInt(210), 3, p, 60);
    SetInt(scene, PrefInt(211), 3, p, 61);
    // Stored with the opposite sign: a preference of 25 becomes -25.
    SetDouble(scene, -PrefDouble(212), 3, p, 62);
    SetRUIDValue(scene, 0, 3, p, 63);
    // All bits of -1 are set, which selects every field group.
    InitObjJeo(p, -1);

    if (attach) {
        // The active object may itself be a moving object, so the chain is followed to its camera
        // instead of storing the active index directly.
        SetInt(scene, TopCameraOf(scene, GetActiveObject()), 3, p, objf::kCamera);
        // Val 2 makes element 0 a true key. The spline call then has something to fill the
        // remaining frames of the seed path from.
        SetHex(scene, p, objf::kSeedPath, 0, {0, 0, 0, 0, 0, 0, 2, xfkey_default_keytype});
        CalcPathSpline(p, 1, 1);
    }
    MakeChannel(scene, 3, p, objf::kAnamorphDistance, {{0, 0, 0}, -1, 1});
    SetInt(scene, 0, 3, p, 269);
    MakeChannel(scene, 3, p, 270, {{0, 0, 0}, -1, 1});
    const RUID noConstraint = 0;
    MakeList(scene, DT_RUID, &noConstraint, sizeof noConstraint, 3, p, 273);
    return p;
}

// Builds on NewObj and overwrites what differs for a camera: name, shot, camera field, colour and
// seed values. The new object and shot must both exist before they are linked.
Pint ObjectAccess::NewCamera() {
    const Pint p = NewObj(0);
    const ShInt s = NewShot();
    AdjustCoarseConfig(p);
    Scene* scene = GetScene();
    // Replaces the ObjectNN name given by NewObj. Camera numbers are searched separately, so the
    // first camera can be Camera01 whatever the object names are.
    SetText(scene, UniqueName("Camera%02d").Text(), 3, p, objf::kName);
    SetInt(scene, s, 3, p, objf::kShot);
    // Naming itself is what makes the object a camera and where TopCameraOf stops.
    SetInt(scene, p, 3, p, objf::kCamera);
    SetInt(scene, 1, 3, p, 3);
    SetInt(scene, InterfaceColour(34), 3, p, objf::kColour);

    // The seed path starts with a key at frame 0 whose first three axes are 0, -100 and 10, and
    // the spline call spreads it over the other frames.
    SetHex(scene, p, objf::kSeedPath, 0, {0, -100, 10, 0, 0, 0, 2, xfkey_default_keytype});
    CalcPathSpline(p, 1, 1);
    FovKey seed;
    // Reads the element, changes two members and writes it back, so the remaining member keeps its
    // value.
    ReadElement(scene, 3, p, objf::kSeedFov, 0, &seed, sizeof seed);
    // pi/4 radians is 45 degrees. Status 2 marks a key, so CalcFOVSpline keeps it and fills the
    // other frames from it.
    seed.fov = kQuarterPi;
    seed.valid = 2;
    scene->Set(DT_FOVKEY, &seed, sizeof seed, 3, p, objf::kSeedFov, 0);
    CalcFOVSpline(p, 1, 1);
    AddCameraSpline(s, p);
    return p;
}

// Works from a table that pairs each configuration key with a destination. Within shot field 11
// the keys starting with s go to odd children and those starting with b to even ones: sthr to 3,
// bthr to 2.
void ObjectAccess::AdjustCoarseConfig(Pint object) {
    Scene* scene = GetScene();
    const int section = scene->GetI(3, object, objf::kCoarseConfig);
    const int shot = scene->GetI(3, object, objf::kShot);
    const struct {
        int32_t key;
        bool isInt;
        int root, entity, field, child;
    } kTargets[] = {
        {FourCC("mtkl"), true, 3, object, objf::kCoarseParms, 0},
        {FourCC("Mtkc"), true, 3, object, objf::kCoarseParms, 1},
        {FourCC("mcov"), true, 3, object, objf::kCoarseParms, 2},
        {FourCC("sbsz"), true, 1, shot, 11, 1},
        {FourCC("sthr"), false, 1, shot, 11, 3},
        {FourCC("sdns"), false, 1, shot, 11, 9},
        {FourCC("smat"), false, 1, shot, 11, 5},
        {FourCC("smar"), false, 1, shot, 11, 7},
        {FourCC("bbsz"), true, 1, shot, 11, 0},
        {FourCC("bthr"), false, 1, shot, 11, 2},
        {FourCC("bdns"), false, 1, shot, 11, 8},
        {FourCC("bmat"), false, 1, shot, 11, 4},
        {FourCC("bmar"), false, 1, shot, 11, 6},
    };
    for (const auto& t : kTargets) {
        const ConfigEntry* entry = config.Find(section, t.key);
        // An absent entry leaves the value already in the scene, so defaults must be written
        // before this runs.
        if (!entry) continue;
        // The flag selects an integer or double write; a wrong flag would store the field in the
        // other type.
        if (t.isInt)
            SetInt(scene, config.GetI(section, t.key), t.root, t.entity, t.field, t.child);
        else
            SetDouble(scene, entry->number, t.root, t.entity, t.field, t.child);
    }
}

void ObjectAccess::ResetSoftWeights(Pint object) {
    Scene* scene = GetScene();
    for (int field : lock_scene_map) MakeChannel(scene, 3, object, field, {{0, 0, 0}, -1, 1});
    // Runs after all eight channels have been made afresh, so each holds just this key.
    for (int field : lock_scene_map) KeyAccessor(1, scene, 3, object, field).SetKeyDbl(0, 0.0);
    // Overwrites the zero just keyed at frame 0 for item 7 (field 52); items 0 to 6 stay at 0.
    KeyAccessor(1, scene, 3, object, lock_scene_map[7]).SetKeyDbl(0, 60.0);
    // The prototype and the key both hold 20, so the starting value is the same should the key be
    // deleted.
    MakeChannel(scene, 3, object, objf::kDistanceConstraint, {{20, 0, 0}, -1, 1});
    KeyAccessor(1, scene, 3, object, objf::kDistanceConstraint).SetKeyDbl(0, 20.0);
}
