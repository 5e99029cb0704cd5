// Construction of the element tree from the scene, the camera and pose reads of a frame, and the locks.

#include "Mave/Main/hierarchy/JeoElement.h"

#include <cmath>
#include <cstdint>

#include "Mave/Main/facets/FacetPrefs.h"
#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/KeyAccessor.h"
#include "Mave/Main/facets/ObjectKeys.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/hierarchy/JeoValuesScratch.h"
#include "Mave/Main/lens/SolverLensEngine.h"
#include "Mave/Main/lens/SolverLensModel.h"
#include "Mave/Main/prefs/LivePrefs.h"

namespace {

constexpr int kSolveMode = 15;
constexpr int kHierarchyMode = 10;
constexpr int kTrackerList = 8;
constexpr int kRest = 67;
// The first of six consecutive fields, one per DOF: lower limits take 68 to 73, upper limits 74 to
// 79, and lock values start at 80. Code adds the DOF index to these constants, so the order of the
// DOFs must match values.
constexpr int kLower = 68;
constexpr int kUpper = 74;
constexpr int kLockValues = 80;
constexpr int kAttachedMeshes = 105;
constexpr int kPatchRotation = 113;
constexpr int kDeformerKind = 114;
constexpr int kRotationOrder = 271;
constexpr int kErrors = 103;
constexpr int kInfluenceVertices = 101;
constexpr int kExcluded = 137;
constexpr int kMeshVertices = 8;
constexpr int kMeshRoot = 4;
constexpr int kMeshScale = 3;
constexpr int kMeshTransform = 7;
constexpr int kShotAspect = 1;
constexpr int kShotChannel = 115;
constexpr int kTrackerLocks = 19;
constexpr int kTrackerSolved = 21;
constexpr int kSceneNearClip = 14;
constexpr int kRelNearClip = 397;

Transform IdentityTransform() {
    Transform t{};
    t.r[0][0] = t.r[1][1] = t.r[2][2] = 1;
    return t;
}

// The transform datum at (root, index, field); the identity when there is none.
Transform ReadTransform(const Scene* scene, int root, int index, int field) {
    Transform t;
    // A failed read replaces the whole transform, so callers can invert or multiply the result
    // without a check.
    if (!ReadDatum(scene, root, index, field, &t, sizeof t)) t = IdentityTransform();
    return t;
}

// Whether the DOF's lock channel has a key exactly at the frame.
bool LockKeyedAt(Scene* scene, Pint object, int dof, int frame) {
    const KeyAccessor channel(1, scene, 3, object, kLockValues + dof);
    // Only a key on this very frame counts; a value lying between two keys does not. A channel
    // without keys gives false.
    for (int k = 0; k < channel.keyCount; ++k)
        if (channel.keys[k].frame == frame) return true;
    return false;
}

// The pose transform of six DOF values in a rotation order.
Transform PoseOf(const double* values, int order) {
    Transform pose;
    // values holds the translation in 0 to 2 and the angles in 3 to 5. GetFromScene takes a pose
    // apart into the same layout and must use the same order.
    pose.fromRotation({values[3], values[4], values[5]}, order);
    for (int k = 0; k < 3; ++k) pose.t[k] = values[k];
    return pose;
}

}  // namespace

JeoElement::JeoElement(QvoI* context, Pint object, JeoElement* parent)
    : context(context), object(object), parent(parent) {
    const Scene* scene = context->GetScene();
    deformerKind = scene->GetI(3, object, kDeformerKind);
    patchRotation = scene->GetI(3, object, kPatchRotation);
    // Gives every transform a defined value before the first frame is read; rest is filled from
    // the scene further down.
    meshTransform = pose = boneSpace = net = cameraPose = worldToCamera = lensTransform = IdentityTransform();
    if (parent)
        SetCameraFromParent();
    else
        SetCameraFromScene();
    rest = ReadTransform(scene, 3, object, kRest);
    for (int i = 0; i < 6; ++i) {
        lower[i] = scene->GetD(3, object, kLower + i);
        upper[i] = scene->GetD(3, object, kUpper + i);
    }
    AddHybridTrackers();
    // Must come before the children are built: a child without a mesh copies this element's mesh
    // and scale in its own constructor. The camera fields are copied the same way.
    ChooseMesh();
    const int childCount = scene->GetCount(3, object, objf::kJeoChildren);
    for (int i = 0; i < childCount; ++i) {
        const Pint child = context->GetObjJeoChild(object, i);
        if (child < 0 || IsInTree(child)) continue;
        // The child's constructor builds its entire subtree before the child is added here, which
        // is why IsInTree also has to look at the elements on the way up.
        children.push_back(std::make_unique<JeoElement>(context, child, this));
    }
}

// Defined here because the header only forward-declares SolverLensEngine, and the unique_ptr needs
// the complete type to delete it.
JeoElement::~JeoElement() = default;

bool JeoElement::IsInTree(Pint candidate) {
    // While the tree is built, the path up from here holds the elements being made and their
    // finished children hold the rest.
    for (JeoElement* e = this; e; e = e->parent) {
        if (e->object == candidate) return true;
        for (auto& child : e->children)
            if (child->FindObj(candidate)) return true;
    }
    return false;
}

void JeoElement::SetCameraFromParent() {
    camera = parent->camera;
    shot = parent->shot;
    channel = parent->channel;
    width = parent->width;
    height = parent->height;
    worldSize = parent->worldSize;
    inverseWidth2 = parent->inverseWidth2;
    aspect = parent->aspect;
    lensEngine = parent->lensEngine;
    focalFactor = parent->focalFactor;
    for (int k = 0; k < 2; ++k) {
        halfSize[k] = parent->halfSize[k];
        halfSizeLess[k] = parent->halfSizeLess[k];
    }
}

void JeoElement::SetCameraFromScene() {
    const Scene* scene = context->GetScene();
    camera = TopCameraOf(scene, object);
    shot = scene->GetI(3, camera, objf::kShot);
    channel = scene->GetI(1, shot, kShotChannel);
    // One 64-bit value carries both sizes, width in the low half and height in the high half:
    // 0x0000043800000780 is 1920 by 1080.
    const uint64_t dim = context->GetShotDim(shot);
    width = static_cast<int>(static_cast<uint32_t>(dim));
    height = static_cast<int>(static_cast<uint32_t>(dim >> 32));
    worldSize = scene->GetD(3, camera, objf::kWorldSize);
    // A shot without width gives 0 instead of a division by zero; 2-D tracker errors are
    // multiplied by this factor.
    inverseWidth2 = width > 0 ? 1.0 / (double(width) * width) : 0.0;
    aspect = scene->GetD(1, shot, kShotAspect);
    halfSize[0] = width * 0.5;
    halfSize[1] = height * 0.5;
    for (int k = 0; k < 2; ++k) halfSizeLess[k] = halfSize[k] - 0.5;
}

void JeoElement::AddHybridTrackers() {
    const Scene* scene = context->GetScene();
    const int count = scene->GetCount(3, object, kTrackerList);
    trackers.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const int t = scene->GetI(3, object, kTrackerList, i);
        int solved3D;
        // The solved state is tested first, so a tracker that meets both conditions becomes a 3-D
        // target. The mask wants the three lowest bits set and the fourth clear: 7 and 23 pass, 15
        // does not.
        if (scene->GetI(2, t, kTrackerSolved) == 2)
            solved3D = 1;
        else if ((scene->GetI(2, t, kTrackerLocks) & 15) == 7)
            solved3D = 0;
        else
            continue;
        trackers.push_back({t, solved3D, 0, 1.0, {0, 0}, {0, 0, 0}});
    }
}

void JeoElement::ChooseMesh() {
    const Scene* scene = context->GetScene();
    const int attached = scene->GetCount(3, object, kAttachedMeshes);
    Mint own = -1;
    // A single attached mesh is taken without looking at its stamp. Among several, the first
    // stamped one wins, and if none is stamped the first in the list serves.
    for (int i = 0; i < attached && own < 0; ++i) {
        const Mint m = context->GetObjMesh(object, i);
        if (attached == 1 || context->IsObjJeoMeshStamp(object, m)) own = m;
    }
    if (own < 0 && attached > 1) own = context->GetObjMesh(object, 0);
    if (own >= 0) {
        mesh = own;
        double scale[3];
        if (ReadDatum(scene, kMeshRoot, own, kMeshScale, scale, sizeof scale))
            for (int k = 0; k < 3; ++k) meshScale[k] = scale[k];
        meshTransform = ReadTransform(scene, kMeshRoot, own, kMeshTransform);
    } else if (parent) {
        // Only the mesh and its scale are inherited. meshTransform stays the identity, and
        // SetBoneSpace uses the bone flag to go through the parent instead. A root without a mesh
        // keeps mesh at -1 and bone at 0.
        mesh = parent->mesh;
        for (int k = 0; k < 3; ++k) meshScale[k] = parent->meshScale[k];
        bone = 1;
    }
}

JeoElement* JeoElement::FindObj(Pint target) {
    if (object == target) return this;
    for (auto& child : children)
        if (JeoElement* found = child->FindObj(target)) return found;
    return nullptr;
}

int JeoElement::RotationOrder() const { return context->GetScene()->GetI(3, object, kRotationOrder); }

void JeoElement::SetBoneSpace(const Transform& local) {
    // A bone chains its local transform onto the parent's bone space, so the parent must be
    // updated first. An element with its own mesh ignores local, since the mesh moves along with
    // the object.
    if (bone || mesh < 0)
        boneSpace = parent ? local * parent->boneSpace : IdentityTransform();
    else
        boneSpace = meshTransform.Inv();
}

void JeoElement::UpdateNode(bool recurse) {
    // The transforms build on each other: values give pose, pose and rest give local, and local
    // with the parent's gives boneSpace and net. Children come last because they multiply by this
    // element's results.
    pose = PoseOf(values, RotationOrder());
    const Transform local = pose * rest;
    SetBoneSpace(local);
    net = parent ? local * parent->net : local;
    if (recurse)
        for (auto& child : children) child->UpdateNode(true);
}

void JeoElement::GetFromScene(int frame, bool recurse, bool fromLocks) {
    const Scene* scene = context->GetScene();
    const int order = RotationOrder();
    Transform n;
    if (fromLocks && scene->GetI(3, object, kSolveMode) == kHierarchyMode) {
        // Values an evaluation left on the object stand where no lock is keyed at this frame.
        Scene* tree = context->GetScene();
        const JeoValuesScratch* evaluated = FindJeoValues(tree, object);
        double locked[6];
        for (int i = 0; i < 6; ++i)
            locked[i] = evaluated && !LockKeyedAt(tree, object, i, frame)
                            ? evaluated->values[i]
                            : context->GetObjJeoLock(object, i, frame);
        n = PoseOf(locked, order) * rest;
        // The locks describe the pose relative to the parent, so the parent's net must already be
        // that of this frame.
        if (parent) n = n * parent->net;
    } else {
        n = context->GetObjTrans(object, frame);
    }
    // Solves n = pose * rest * parent net for pose. The inverses are multiplied on the right in
    // reverse order, parent net first and then rest.
    pose = parent ? n * parent->net.Inv() * rest.Inv() : n * rest.Inv();
    for (int k = 0; k < 3; ++k) values[k] = pose.t[k];
    Vector angles;
    pose.toRotation(angles, order);
    values[3] = angles.x;
    values[4] = angles.y;
    values[5] = angles.z;
    SetBoneSpace(pose * rest);
    // Keeps the transform as it was read rather than recomposing it from the values, which would
    // add rounding.
    net = n;
    // Children are read from their paths even when this element was composed from locks.
    if (recurse)
        for (auto& child : children) child->GetFromScene(frame, true, false);
}

double JeoElement::SetCamToFrame(int frame, bool recurse) {
    // A child copies the parent's frame state, so the parent must have been set to the same frame
    // before.
    if (parent) {
        cameraPose = parent->cameraPose;
        worldToCamera = parent->worldToCamera;
        lensEngine = parent->lensEngine;
        focalFactor = parent->focalFactor;
        lensTransform = parent->lensTransform;
        for (int k = 0; k < 3; ++k) lensDiagonal[k] = parent->lensDiagonal[k];
        nearLimit = parent->nearLimit;
    } else {
        const Scene* scene = context->GetScene();
        cameraPose = context->GetObjTrans(camera, frame);
        worldToCamera = cameraPose.Inv();
        context->GetLensTrans(camera, frame, lensTransform);
        double fov = 0;
        context->GetObjFOV(camera, frame, fov);
        SolverLensModel model;
        context->GetObjLensModel(camera, frame, model);
        // The former engine is destroyed here while the descendants still point to it. They need a
        // recursive call, or one of their own, before they use lensEngine again.
        ownedEngine = std::make_unique<SolverLensEngine>(model, aspect);
        lensEngine = ownedEngine.get();
        // fov is the full angle in radians: pi / 2 gives 1 / tan(pi / 4) = 1.
        focalFactor = 1.0 / std::tan(fov * 0.5);
        for (int k = 0; k < 3; ++k) lensDiagonal[k] = lensTransform.r[k][k];
        // A scene value of 0 selects the preference, which is relative and therefore multiplied by
        // the world size.
        double near = scene->GetD(0, kSceneNearClip);
        if (near == 0) near = PrefDouble(kRelNearClip) * worldSize;
        nearLimit = near * std::fabs(lensTransform.r[2][2]);
    }
    if (recurse)
        for (auto& child : children) child->SetCamToFrame(frame, true);
    return nearLimit;
}

void JeoElement::GetLocks(int frame, bool recurse) {
    freeMask = 0;
    for (int i = 0; i < 6; ++i) {
        if (!context->GetObjJeoLocked(object, i, frame)) freeMask |= 1 << i;
        // Clamped to the lower limit and then to the upper: a lock of 200 within -90 to 90 becomes
        // 90. If the limits cross, the upper one wins.
        lockValues[i] = std::fmin(upper[i], std::fmax(lower[i], context->GetObjJeoLock(object, i, frame)));
    }
    if (!context->GetObjJeoLocked(object, 6, frame)) freeMask |= 1 << 6;
    // The distance limit has no range to be clamped to.
    distanceLimit = context->GetObjJeoLock(object, 6, frame);
    // Keeps bit 6 alone, so a mask of 127 becomes 64: the six pose DOFs are locked and the
    // distance keeps its own state. This has to follow the loop that sets the bits.
    if (context->IsObjJeoKeyFrame(object, frame)) freeMask &= 1 << 6;
    if (recurse)
        for (auto& child : children) child->GetLocks(frame, true);
}

int JeoElement::EnforceLocks(bool recurse, int mode) {
    int changed = 0;
    for (int i = 0; i < 6; ++i) {
        if (freeMask & (1 << i)) continue;
        // A NaN value compares unequal to its lock and is replaced as well.
        if (!(values[i] == lockValues[i])) {
            values[i] = lockValues[i];
            changed = 1;
        }
    }
    // In mode 0 an element without a change returns here and its children are not visited. The
    // result tells of this element only, not of its children.
    if (mode == -1 || (mode != 1 && !changed)) return changed;
    UpdateNode(false);
    // After a change in mode 0 the children go on in mode 1: their nets depend on this one and
    // must be rebuilt even where none of their own locks changed a value.
    const int childMode = mode == 0 ? 1 : mode;
    if (recurse)
        for (auto& child : children) child->EnforceLocks(true, childMode);
    return changed;
}

void JeoElement::Zombie(int frame, bool recurse, bool refit) {
    SetCamToFrame(frame, false);
    GetLocks(frame, false);
    // Locks everything, the distance included, so the frame is left with no free DOF.
    freeMask = 0;
    for (int i = 0; i < 6; ++i) values[i] = lockValues[i];
    // Must run before net is tested and keyed below, and before the children build on it.
    UpdateNode(false);
    if (frame >= 0) {
        const float filled = 1.0f;
        context->GetScene()->Set(DT_FLT, &filled, sizeof filled, 3, object, kErrors, frame);
    }
    if (IsFiniteTransform(net)) {
        context->SetObjXFKey(object, frame, {net, 2, xfkey_default_keytype}, 0, -1);
        if (refit) context->CalcPathSpline(object, 0, 1);
    }
    // The calls above do not recurse because each child repeats the full sequence here, with its
    // parent already finished.
    if (recurse)
        for (auto& child : children) child->Zombie(frame, true, refit);
}

void JeoElement::CheckIfGeo(bool evaluate) {
    imageFlag = 0;
    if (mesh < 0 || !trackers.empty() || chainDofCount == 0 || evaluate) return;
    const Scene* scene = context->GetScene();
    // A bone counts only when the inherited mesh is stamped for its object and it has influence
    // vertices, otherwise no part of the mesh is its own.
    if (bone && parent)
        imageFlag =
            context->IsObjJeoMeshStamp(object, mesh) && scene->GetCount(3, object, kInfluenceVertices) > 0;
    else
        imageFlag = scene->GetCount(3, object, kExcluded) < scene->GetCount(kMeshRoot, mesh, kMeshVertices) &&
                    scene->GetI(3, object, kSolveMode) == kHierarchyMode;
}
