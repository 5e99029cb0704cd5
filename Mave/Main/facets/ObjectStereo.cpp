// The stereo partner of a camera or moving object, and the one of the pair on the dominant eye.

#include "Mave/Main/facets/ObjectAccess.h"
#include "Mave/Main/facets/ShotAccess.h"
#include "Mave/Main/scene/Scene.h"

namespace {

// Finds the counterpart of a camera or moving object in the other shot of a stereo pair, then
// picks the one seen by the dominant eye. DominantStereo relies on OtherStereo, and both read the
// pairing through a temporary SceneShots.
constexpr int kStereoPartner = 51;
constexpr int kLeftEye = 1;
constexpr int kRightEye = 2;

// The shot facet's stereo pairing over the object facet's scene.
class SceneShots : public ShotAccess {
  public:
    SceneShots(const Scene* scene, const ObjectAccess& objects) : scene(scene), objects(objects) {}
    const Scene* GetScene() const override { return scene; }
    // Shot methods that edit need a scene from here, so only reading ones may be called through
    // this class.
    Scene* GetScene() override { return nullptr; }  // reads only
    const ObjectAccess& GetObjectFacet() const override { return objects; }

  private:
    const Scene* scene;
    const ObjectAccess& objects;
};

}  // namespace

Pint ObjectAccess::OtherStereo(Pint p) const {
    const Scene* scene = GetScene();
    const ShInt shot = scene->GetI(3, p, objf::kShot);
    const SceneShots shots(scene, *this);
    if (!shots.InStereoShot(shot)) return -1;
    // A camera names itself in its camera field. Anything else stores its partner directly, while
    // a camera's partner is searched for as the first camera on the opposite shot.
    if (scene->GetI(3, p, objf::kCamera) != p) return scene->GetI(3, p, kStereoPartner);
    const ShInt left = shots.StereoLeftShot(shot);
    const ShInt other = shot == left ? shots.StereoRightShot(shot) : left;
    const int objects = scene->GetCount(3);
    for (Pint j = 0; j < objects; ++j)
        if (scene->GetI(3, j, objf::kShot) == other && scene->GetI(3, j, objf::kCamera) == j) return j;
    return -1;
}

Pint ObjectAccess::DominantStereo(Pint p) const {
    const Pint q = OtherStereo(p);
    if (q < 0) return -1;
    const Scene* scene = GetScene();
    const ShInt shot = scene->GetI(3, p, objf::kShot);
    // Dominance is read from the left shot whichever side p is on. With dominance 3 the right eye
    // counts, so a p on the left shot yields q.
    const int dominance = scene->GetI(1, SceneShots(scene, *this).StereoLeftShot(shot), shotf::kDominance);
    const int eye = dominance == 1 || dominance == 3 ? kRightEye : kLeftEye;
    return scene->GetI(1, shot, shotf::kStereoEye) == eye ? p : q;
}
