#pragma once
// The object facet: cameras and moving objects are the children of root table 3, object p at (3, p),
// field n at (3, p, n). A camera's field 1 names itself; a moving object's names its camera. Keyed
// channels are DT_GENKEY lists read and edited through KeyAccessor. Every edit is an undoable tree
// edit; no operation closes an undo step (the caller's Scene::Accept does). Given an index that names no
// object (-1, the "none" of the lookups, included) or a coefficient or DOF number out of range, an
// operation writes nothing and returns its failure value. One thread at a time uses a scene.

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "Mave/Base/RString.h"
#include "Mave/Main/facets/ISceneAccessor.h"
#include "Mave/Main/facets/SceneIndex.h"

class Scene;
template <class T>
struct Tab;
struct HexKey;
struct OldTransformKey;
struct SolverLensModel;
struct Transform;
struct Vector;
struct Vector3f;
class JeoElement;
enum JeoHashType : int;

// Object fields the facets and their callers name.
namespace objf {
enum : int {
    kName = 0,
    kCamera = 1,
    kShot = 2,
    kColour = 4,
    kWorldSize = 5,
    kSolvedPath = 6,
    kSeedPath = 7,
    kSolvedFov = 9,
    kSeedFov = 10,
    kDistort = 12,
    kLensFlags = 13,  // bit 8: the classic distortion follows the field of view
    kCoarseParms = 27,
    kCoarseConfig = 35,
    kDistanceConstraint = 53,
    kIdentity = 58,
    kJeoParent = 65,
    kJeoKeyFrames = 104,
    kJeoChildren = 106,
    kCubic = 117,
    kQuartic = 118,
    kCentre = 119,
    kEccentricity = 120,  // signed; the lens uses e * abs(e)
    kSquashFov = 121,
    kSquashSlope = 122,
    kLensModel = 138,
    kAdvSolveModes = 139,
    kAdvLens = 140,  // 140 + n: advanced lens coefficient n
    kAnamorphDistance = 268,
};
}

// The object fields of the soft-lock weights of lock items 0 to 7.
extern const int lock_scene_map[8];

// The camera of an object: follow field 1 until an object names itself. A chain that never gets there
// (a damaged scene) stops after as many steps as there are objects and gives the object.
Pint TopCameraOf(const Scene* scene, Pint object);

class ObjectAccess : public ISceneAccessor {
  public:
    // What the facet needs of the application object and of its sibling facets.
    virtual ShInt GetActiveShot() const = 0;
    virtual Pint GetActiveObject() const = 0;
    // The new-shot set-up; returns the new shot.
    virtual ShInt NewShot() = 0;
    // Re-solves the object's zero-weighted trackers (after its path or field of view changed).
    virtual void UpdateZWT(Pint object) = 0;
    // Gives the shot a full-frame roto spline owned by the camera.
    virtual void AddCameraSpline(ShInt shot, Pint camera) = 0;

    // New objects. NewCamera appends a camera with a new shot of its own and returns its index;
    // NewObj appends an object (attach non-zero: a moving object of the active object's camera).
    Pint NewCamera();
    Pint NewObj(int attach);
    // 1 when some object's name equals name byte for byte, else 0.
    int ObjectNameExists(const char* name) const;
    // Copies the coarse-tracking parameters of the object's configuration section (field 35) from
    // the built-in configuration into the object and its shot; absent entries change nothing.
    void AdjustCoarseConfig(Pint object);
    // Recreates the eight soft-lock weight channels (key 0 at frame 0, item 7 60) and the distance
    // constraint (key 20 at frame 0).
    void ResetSoftWeights(Pint object);

    // Hierarchy fields. Writes the defaults of every field group whose bit is set in flags.
    void InitObjJeo(Pint object, int flags);
    // The hierarchy parent, or the j-th hierarchy child, by identity; -1 when none is found.
    Pint GetObjJeoParent(Pint object) const;
    Pint GetObjJeoChild(Pint object, int j) const;
    // 1 when the frame is one of the object's hierarchy key frames, else 0.
    int IsObjJeoKeyFrame(Pint object, int frame) const;
    // The i-th attached mesh by identity (field 105 against mesh field 53); -1 when none is found.
    Mint GetObjMesh(Pint object, int i) const;
    // The lock value of DOF 0 to 6 at the frame (keyed channel 80 + dof; without keys 0, or 100 for
    // DOF 6). Setting it keys the channel at the frame, unless the edit lock (field 64) is on.
    double GetObjJeoLock(Pint object, int dof, int frame);
    void SetObjJeoLock(Pint object, int dof, int frame, double value);
    // Whether DOF 0 to 5 is locked at the frame (its lock bins read off) or DOF 6 is (they read on).
    // Bin lists read backward when scene field 82 is non-zero.
    bool GetObjJeoLocked(Pint object, int dof, int frame) const;
    // Whether the object is solved together with its parent at the frame (bin list 66).
    bool GetObjJeoAffectParent(Pint object, int frame) const;
    // Adds the frame to, or removes it from, the ascending key-frame list, unless the edit lock is on.
    void SetObjJeoKeyFrame(Pint object, int frame, bool on);
    // Whether the influence lists (fields 100 to 102) were made for mesh m: always when they are all
    // empty; otherwise when the stamp (fields 97 to 99) holds m's identity, vertex and facet counts.
    // false for m < 0.
    bool IsObjJeoMeshStamp(Pint object, Mint m) const;
    // Field 18 = the root mean square of the non-negative per-frame errors (field 103) over the
    // object's shot; 0 when there are none.
    void UpdateObjJeoTotalError(Pint object);
    // Inserts mesh m's identity into, or deletes it from, the ascending attached-mesh list; an edit
    // that would change nothing does nothing.
    void InternalAddMesh(Pint object, Mint m);
    void InternalDropMesh(Pint object, Mint m);
    // Whether mesh m is deformed by its owner's hierarchy: some child object of the owner has no
    // attached mesh. false for m < 0 or a mesh without an owner.
    bool IsDeformed(Mint m) const;
    // The element tree of the object's hierarchy, built from its top (followed up through the parent
    // fields); returns the object's element and hands the root to *root (when root is given), which the
    // caller destroys. Null, with *root null and nothing left to destroy, when the facet is not part of
    // an application object, the parent fields form a cycle or the top's children lists do not reach
    // the object.
    JeoElement* JeoBuild(Pint object, JeoElement** root);
    // Deforms the n vertices of mesh m (scaled mesh coordinates) by the poses its owner's hierarchy
    // has in the scene at the frame, with the owner's deformer kind (object field 114: 1 bones,
    // 2 overlapping, other general). 0 for a mesh without an owner, else 1, also when nothing moved.
    int DeformMesh(int flags, Mint m, int frame, Vector* v, int n);
    int DeformMesh(int flags, Mint m, int frame, Vector3f* v, int n);

    // The field of view (radians) at the frame from the solved list, or the seed list while the
    // solved list is empty (frames past the end read the last element, negative frames the first);
    // returns the element's status: 0 no value, 1 filled in, 2 key.
    int GetObjFOV(Pint object, int frame, double& fov) const;

    // Refills the seed list (seed non-zero, field 10) or the solved list (field 9) from its keys over
    // the larger of the shot's frame count and the list's length: per-frame values between keys by
    // natural cubic splines, a hard key ending one spline and starting the next; keys stay as they
    // are. A seed list without keys becomes pi/4 filled in; a solved list without keys, or an empty
    // list, is left alone. zwt non-zero then calls UpdateZWT (not after a list without keys).
    void CalcFOVSpline(Pint object, int seed, int zwt);

    // The projection transform at the frame: diagonal 1/tan(fov/2), -aspect/tan(fov/2), -1 (aspect
    // from shot field 1), zero translation.
    void GetLensTrans(Pint object, int frame, Transform& out) const;

    // Path keys. Mode 1 chooses the seed path (field 7); modes 2 and 3 the solved path (field 6)
    // while it has elements, else the seed path (mode 3 takes the application's view flag 0x20000 as
    // clear until the flags exist); any other mode the solved path. Reading in mode 2, a solved
    // element without a value gives way to the seed element of the frame. Frames past a list's end
    // read its last element, an empty list its prototype, negative frames element 0. Returns the
    // key's val (0 none, 1 filled in, 2 key). For an object solved live (it or a hierarchy ancestor has
    // field 272 set) a mode that chooses the solved path gets the key of its hierarchy solved in
    // evaluate mode at the frame instead (val 2, keytypes 63); the last solved tree of each hierarchy is
    // kept, under its root's identity, for requests it still fits. Callable from several threads: one
    // live solve runs at a time, and nothing it calls may ask for a live key.
    int GetObjHex(Pint object, int frame, HexKey& out, int mode) const;
    // The val of the key GetObjHex reads.
    int GetObjHexKeyed(Pint object, int frame, int mode) const;
    // Whether the object, or an object below it in its hierarchy (children by field 106), is solved
    // live: solving mode 10 (field 15) with the live-solve flag (field 272) set. false for an index that
    // names no object.
    bool ObjOrDescendantIsLiveSolve(Pint object) const;
    // Writes the key as element frame of the mode's list (negative frames write nothing); a shorter
    // list grows with copies of its prototype.
    void SetObjHex(Pint object, int frame, const HexKey& key, int mode);
    // The key in transform form (the identity when it has no value); returns its val.
    int GetObjXFKey(Pint object, int frame, OldTransformKey& out, int mode) const;
    // Writes a key given in transform form. Its angles are made continuous with a reference key: with
    // reference -1 the nearest earlier frame that has a value, otherwise the key at frame reference
    // when it has one (none found: the angles as they come).
    void SetObjXFKey(Pint object, int frame, const OldTransformKey& key, int mode, int reference);
    // The object-to-world transform at the frame from the mode-2 key (camera or object convention by
    // field 1); the identity when the key has no value. Returns the key's val, also through val.
    int GetObjTrans(Pint object, int frame, Transform& out, int* val) const;
    Transform GetObjTrans(Pint object, int frame) const;
    // The same from the solved path (mode 0), and from the seed path.
    int GetObjSolveTrans(Pint object, int frame, Transform& out, int* val) const;
    int GetObjSeedTrans(Pint object, int frame, Transform& out, int* val) const;

    // Refills the seed path (seed non-zero, field 7) or the solved path (field 6) from its keys over
    // the larger of the shot's frame count and the path's length, axis by axis (CalcAxisSpline).
    // Elements without a value, and keys that key no axis, become filled in; only elements that
    // change are written. A seed path without keys becomes zeros filled in; a solved path without
    // keys is left alone. zwt non-zero then calls UpdateZWT (not after a path without keys).
    void CalcPathSpline(Pint object, int seed, int zwt);
    // Fills out (one element per frame from 0, sized by the caller) with axis 0 to 5 of the keys at
    // frames (ascending) with values: keys whose keytypes has bit 8 + axis set are left out; a key
    // with bit axis set ends one natural cubic spline and starts the next. Frames outside the keys
    // hold the nearest end key's value; an axis without keys is 0 everywhere. Key counts beyond the
    // shortest of the three tables are ignored.
    static void CalcAxisSpline(int axis, const Tab<int>& keytypes, const Tab<double>& frames,
                               const Tab<double>& values, Tab<double>& out);

    // The object's stereo partner: for a camera of a stereo shot the camera of the other eye's shot,
    // for a moving object in one its field 51; -1 outside stereo shots.
    Pint OtherStereo(Pint object) const;
    // Whichever of the object and its stereo partner is on the dominant eye (the right eye when the
    // pair's left shot has dominance 1 or 3, else the left); -1 without a partner.
    Pint DominantStereo(Pint object) const;

    // Solve settings. The axis locks over the object's shot (list 41, bits 0 to 11 per frame): bits 0
    // to 11 set for locks on at least one frame of the shot, bits 12 to 23 for locks on some frames
    // but not all; 0 for an empty list. Frames before the list's start read as no locks.
    int GetSolverAxisLockStatus(Pint object) const;
    // The soft-lock weight of lock item 0 to 7 (0 for other items), the distance constraint (field 53)
    // and the path filter's frequency (55) and strength (56) at the frame; negative values read 0.
    double GetSoftLockWeight(int item, Pint object, int frame);
    double GetObjDistanceConstraint(Pint object, int frame);
    double GetObjFilterFrequency(Pint object, int frame);
    double GetObjFilterStrength(Pint object, int frame);

    // Lens settings. Fills the lens record at the frame (a frame of the object's shot): the classic
    // lens from plain fields, or the advanced coefficients of the model at the frame; adv[23] is the
    // shot's pixel aspect for every model. A model outside 1 to 12 gives the initial record with the
    // type stored.
    void GetObjLensModel(Pint object, int frame, SolverLensModel& out);
    // Advanced coefficient n (0 to 23) at the frame; setting its key at the frame; the frame of its key
    // k (the prototype's frame, -1 for channels the core makes, for k outside the keys).
    double GetObjAdvLensParm(int n, Pint object, int frame);
    void SetObjAdvLensParm(int n, Pint object, int frame, double value);
    int ObjAdvLensParmKeyFrame(int n, Pint object, int k);
    // The anamorphic distance channel, likewise.
    double GetObjAnamorphDistance(Pint object, int frame);
    void SetObjAnamorphDistance(Pint object, int frame, double value);
    int ObjAnamorphDistanceKeyFrame(Pint object, int k);
    // 0 no anamorphic distance, 1 a constant non-zero one, 2 one that changes between its keys.
    int ObjHasAnamorphDistance(Pint object);
    // 1 when the lens changes over the object's shot: for the classic model, when the field of view
    // differs between frames (unless the zoom flag is clear and the squash slope is 0); for the others
    // when an advanced coefficient channel holds keys of different values.
    int ObjHasAnimatedLensDistortion(Pint object);
    int ObjHasAnimatedAdvLensDistortion(Pint object);
    // Resets the classic lens fields chosen by the flag bits (-1: all of them).
    void ResetLensDistortion(Pint object, int flags);
    // Resets the advanced coefficients: kind 1 makes every channel afresh with its neutral value and
    // clears the solve modes; kind 3 resets keys by solve mode (1 deletes them, 2 and 3 set them
    // neutral) and returns how many mode-2 or mode-3 channels had keys; other kinds pass to the
    // coefficient set-up. Returns the number of channels changed.
    int ResetObjAdvLensParms(Pint object, int kind);
    // Makes advanced coefficient channel n afresh: no keys, its neutral value for the object's model.
    // 1 when the channel is there afterwards, else 0 (also for n outside 0 to 23).
    int ResetObjAdvLensParm(int n, Pint object);

    // A solved hierarchy tree kept for live keys, with its set-up fingerprint taken after the solve.
    struct CacheEntry {
        CacheEntry(std::unique_ptr<JeoElement> tree, uint64_t hash);
        CacheEntry(CacheEntry&&) noexcept;
        CacheEntry& operator=(CacheEntry&&) noexcept;
        ~CacheEntry();
        std::unique_ptr<JeoElement> tree;
        uint64_t hash;
    };
    // The fingerprint of a tree at a frame: its elements breadth-first from the root, then the frame.
    static uint64_t HashJeoTree(const JeoElement* root, int frame, JeoHashType kind);
    // Forgets every kept tree (the new-scene set-up).
    void ClearLiveSolves();
    // The tree kept for the hierarchy whose root has the identity, or null.
    const JeoElement* KeptLiveTree(uint64_t rootIdentity) const;

  protected:
    ~ObjectAccess();

  private:
    // format with the first n from 1 that gives a name no object has.
    RString UniqueName(const char* format) const;
    // Frame of key k of the channel at field, or its prototype's frame outside the keys.
    int ChannelKeyFrame(Pint object, int field, int k) const;
    // Whether the object or a hierarchy ancestor has the live-solve flag.
    bool IsLiveSolved(Pint object) const;
    // The live key of the object at the frame.
    int LiveHex(Pint object, int frame, HexKey& out) const;

    mutable std::unordered_map<uint64_t, CacheEntry> liveTrees;
    mutable std::mutex liveLock;
};
