// What an element feeds into the hash of its tree.

#include "Mave/Base/Hasher64.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/hierarchy/JeoElement.h"
#include "Mave/Main/lens/SolverLensEngine.h"
#include "Mave/Main/tracker/TrackerRecord.h"

namespace {

constexpr int kMeshRoot = 4;
constexpr int kMeshIdentity = 53;
constexpr int kShotIdentity = 105;

// Hashes the raw bytes of the value, so T must be plain data: a pointer or padding inside it could
// give different hashes for equal contents.
template <class T>
void Feed(Util::Hasher64& hasher, const T& value) {
    hasher.add(&value, sizeof value);
}

// A model whose type is outside 1 to 12 adds nothing, so all such models hash alike.
void FeedLens(Util::Hasher64& hasher, const SolverLensModel& model) {
    if (model.type < 1 || model.type > 12) return;
    Feed(hasher, model.type);
    for (double c : {model.k, model.cubic, model.quartic, model.centerX, model.centerY, model.eccentricity,
                     model.anamorphicDistance, model.squeeze})
        Feed(hasher, c);
    Feed(hasher, model.focalRelative);
    Feed(hasher, model.adv);
}

}  // namespace

// The element's identity and its trackers go in for any kind; setup and camera values depend on
// it. Records are fed by identity instead of index. The order of the feeds is part of the result,
// so reordering them changes the hashes.
void JeoElement::Hash(Util::Hasher64& hasher, JeoHashType kind) const {
    const Scene* scene = context->GetScene();
    Feed(hasher, scene->GetRUID(3, object, objf::kIdentity));
    if (kind == kJeoHashSetup || kind == kJeoHashAll) {
        // A missing mesh feeds a zero identity, keeping the sequence of values the same length.
        Feed(hasher, mesh >= 0 ? scene->GetRUID(kMeshRoot, mesh, kMeshIdentity) : RUID(0));
        for (int v : {affectsParent, patchRotation, bone, deformerKind, freeMask, width, height})
            Feed(hasher, v);
        Feed(hasher, meshScale);
        Feed(hasher, meshTransform);
        Feed(hasher, rest);
        Feed(hasher, lockValues);
        Feed(hasher, distanceLimit);
        Feed(hasher, lower);
        Feed(hasher, upper);
        Feed(hasher, scene->GetRUID(3, camera, objf::kIdentity));
        Feed(hasher, scene->GetRUID(1, shot, kShotIdentity));
    }
    // Tracker order counts: the same trackers in another order give another hash.
    for (const HybridTracker& h : trackers) {
        Feed(hasher, scene->GetRUID(kTrkTrackerRoot, h.tracker, kTrkId));
        Feed(hasher, h.solved3D);
        Feed(hasher, h.state);
        Feed(hasher, h.weight);
        Feed(hasher, h.target2D);
        Feed(hasher, h.target3D);
    }
    if (kind == kJeoHashCamera || kind == kJeoHashAll) {
        Feed(hasher, cameraPose);
        Feed(hasher, lensTransform);
        Feed(hasher, aspect);
        Feed(hasher, focalFactor);
        if (lensEngine) FeedLens(hasher, lensEngine->model);
    }
}
