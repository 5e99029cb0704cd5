#pragma once
// One object of a hierarchy while it is deformed, evaluated or tracked. A tree of elements mirrors the
// hierarchy: the root is the top object and each element owns its children, in the order of the
// object's children list (field 106). An element keeps the object's mesh and rest placement, its DOF
// limits, its locks at a frame, its DOF values (translation x, y, z, then the angles about X, Y, Z in the
// object's rotation order) and the transforms made from them, and the camera and lens state of the
// frame. Elements are set up parent before child. One thread at a time uses a tree.

#include <memory>
#include <vector>

#include "Mave/Main/facets/SceneIndex.h"
#include "Mave/Main/hierarchy/BoneVtxList.h"
#include "Mave/Main/hierarchy/SOAVector.h"
#include "Mave/Main/numerics/Transform.h"

class QvoI;
struct SolverLensEngine;
namespace Util {
class Hasher64;
}
struct Vector;
struct Vector3f;

// What a tree hash covers: 0 the solve set-up (mesh, flags, placement, locks, limits, camera and shot
// identities), 1 the camera and lens state, 2 both; the hybrid trackers always.
enum JeoHashType : int { kJeoHashSetup = 0, kJeoHashCamera = 1, kJeoHashAll = 2 };

// Why a tracking solve left the frame of its elements unsolved.
enum class JeoFault : int {
    kNone = 0,
    kNoStart,        // no neighbouring frame with a pose or no reference key frame: filled from the locks
    kNoEvidence,     // free DOFs that neither samples nor trackers of the element or its subtree constrain
    kNothingScored,  // every sample was lost at the solved pose
    kOffImage,       // samples left the image at the solved pose
    kNotFinite,      // the solved pose is no finite transform; it is not keyed
};

class JeoElement {
  public:
    // A tracker of the object that the element follows.
    struct HybridTracker {
        int tracker;
        int solved3D;  // 1: the tracker is solved per frame (a 3-D target)
        int state;     // 0 position from the history, 1 tracked at this frame, 2 a 3-D target
        double weight;
        double target2D[2];
        double target3D[3];
    };

    // Builds the element of the object and, below it, the elements of its children. A child reference
    // that names no object, or names an object the tree already holds (a damaged scene: a cycle or a
    // repeat), is skipped, so every object appears at most once.
    JeoElement(QvoI* context, Pint object, JeoElement* parent);
    ~JeoElement();
    JeoElement(const JeoElement&) = delete;
    JeoElement& operator=(const JeoElement&) = delete;

    // The element of the object in this subtree (depth first, pre-order), or null.
    JeoElement* FindObj(Pint object);

    // The camera and lens state of the frame; returns the near depth limit.
    double SetCamToFrame(int frame, bool recurse);
    // The pose of the frame from the scene and the DOF values made from it. fromLocks on a hierarchy
    // object (solving mode 10) composes the pose from its lock channels; otherwise the object's path is read.
    void GetFromScene(int frame, bool recurse, bool fromLocks);
    // The transforms from the DOF values.
    void UpdateNode(bool recurse);
    // The free-DOF mask, the lock values (clamped to the limits) and the distance limit of the frame;
    // on a key frame of the object the six pose DOFs are all locked.
    void GetLocks(int frame, bool recurse);
    // Maps samples first to end - 1 into frame pixels (x, y) with a validity word (z: all ones valid, 0.0
    // invalid) and widens the mapped box by the valid ones. The block form takes a multiple of 64
    // samples; for a sample in front of the near limit it keeps the undistorted position, where the
    // single form stores (0, 0).
    void MapAVXSamples(int first, int end);
    void MapSingleSamples(int first, int end);

    // Sets the values of locked DOFs to their lock values; non-zero when one changed. Mode -1 leaves the
    // transforms stale, 1 always updates them (and the children's), any other mode only after a change.
    int EnforceLocks(bool recurse, int mode);

    // Fills a frame that cannot be solved from the locks: the values become the lock values, the
    // object gets error 1 at the frame (field 103) and a path key of the net transform (none when it is
    // not finite); refit also refits the path spline.
    void Zombie(int frame, bool recurse, bool refit);
    // The hybrid trackers' targets at the frame: 3-D ones from their per-frame solved path, 2-D ones
    // from their history, tracked first when they have no position there (not while the object or an
    // ancestor is solved live). A tracker without a target is dropped for the element's life. The
    // sample points become the trackers' seed positions.
    void FetchTrackerData(int frame);
    // Keys the trackers tracked at this frame where the current transforms put their seed points and
    // tracks them again from there.
    void KeyHybridTrackers(int frame);
    // Trackers not yet solved take their seed position as solved position.
    void MarkTrackersSolved();
    // Sets the image flag: the element adds an image figure of merit.
    void CheckIfGeo(bool evaluate);
    // Solves, each with a solver of its own and after this element, the children below it that do not
    // affect their parents (through children that do); true when every such solve succeeded.
    bool SolveUnaffecting(int frame, int direction, int refit, bool evaluate);
    // Feeds the element into a tree hash.
    void Hash(Util::Hasher64& hasher, JeoHashType kind) const;

    // Deformers of the n vertices of this element's mesh (mesh coordinates) by the current poses of
    // the elements below it that deform the same mesh. Influence lists that do not belong to the mesh
    // contribute nothing; listed indices outside the array are passed over.
    // Bones: each vertex becomes the weighted mean of its bones' transformed positions, descendants
    // taking priority over ancestors; weights below 1 keep the rest of the vertex where it was.
    void ApplyBones(Vector* v, int n);
    void ApplyBones(Vector3f* v, int n);
    // Overlapping: every element adds its weighted displacement of the rest positions.
    void ApplyOverlapping(Vector* v, int n);
    void ApplyOverlapping(Vector3f* v, int n);
    // General: every element, parent first, moves its listed vertices by its pose in bone space;
    // flag 2 skips this element's own move (not its children's).
    void ApplyDeformation(int flags, Vector* v, int n);
    void ApplyDeformation(int flags, Vector3f* v, int n);
    // The bone contributions of this element and its subtree, with toMesh its rest-to-mesh transform.
    BoneVtxList BoneChanges(const Vector* rest, int n, const Transform& toMesh);

    QvoI* context;
    Pint object;
    Mint mesh = -1;
    int affectsParent = 0;
    int patchRotation = 0;
    int bone = 0;  // no mesh of its own: moves the parent's mesh
    int deformerKind = 0;
    int imageFlag = 0;
    int freeDofCount = 0;
    int chainDofCount = 0;
    JeoElement* parent;
    std::vector<std::unique_ptr<JeoElement>> children;
    double meshScale[3] = {1, 1, 1};
    Transform meshTransform;
    Transform rest;
    int freeMask = 0;  // bit i: DOF i (0 to 6) is not locked at the frame
    double lockValues[6] = {};
    double distanceLimit = 0;
    double lower[6] = {};
    double upper[6] = {};
    double values[6] = {};
    Transform pose;
    Transform boneSpace;  // posed local coordinates to mesh coordinates
    Transform net;        // object to world
    Pint camera = -1;
    ShInt shot = -1;
    int channel = 0;
    int width = 0, height = 0;
    double worldSize = 0;
    double inverseWidth2 = 0;
    Transform cameraPose;
    Transform worldToCamera;
    Transform lensTransform;
    double lensDiagonal[3] = {};
    double aspect = 1;
    double nearLimit = 0;
    double halfSize[2] = {};
    double halfSizeLess[2] = {};             // half size minus half a pixel
    SolverLensEngine* lensEngine = nullptr;  // owned by the root
    double focalFactor = 0;
    int sampleCount = 0;
    SOAVector samples;                                 // object coordinates
    SOAVector mapped;                                  // pixels and validity
    double mappedBox[4] = {1e30, 1e30, -1e30, -1e30};  // min x, min y, max x, max y of valid samples
    int borderMargin = 12;
    std::vector<HybridTracker> trackers;
    int trackersTrackedNow = 0;
    JeoFault fault = JeoFault::kNone;  // of the last tracking solve that varied this element

  private:
    bool IsInTree(Pint candidate);
    void SetCameraFromParent();
    void SetCameraFromScene();
    void ChooseMesh();
    void AddHybridTrackers();
    void SetBoneSpace(const Transform& local);
    int RotationOrder() const;
    bool DeformsSameMesh(const JeoElement& child) const;
    template <class V>
    void Bones(V* v, int n);
    template <class V>
    void OverlappingAll(V* v, int n);
    template <class V>
    void Overlapping(const Vector* rest, V* out, int n, const Transform& toMesh);
    template <class V>
    void Deformation(int flags, V* v, int n);

    std::unique_ptr<SolverLensEngine> ownedEngine;
};
