// The anamorphic distance compensation of mesh vertices seen by one object at one frame.

#include "Mave/Main/facets/AnamorphicDistanceCompensator.h"

#include <algorithm>
#include <cmath>

#include "Mave/Main/facets/FacetPrefs.h"
#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/QvoScene.h"
#include "Mave/Main/mesh/MeshRecord.h"

namespace {

constexpr int kSceneNearClip = 14;  // scene field: near-clip distance, 0 for none
constexpr int kPrefRelNearClip = 397;

Vector Map(const Vector& v, const Transform& t) {
    const Vector r = MapNoTrans(v, t);
    return {r.x + t.t[0], r.y + t.t[1], r.z + t.t[2]};
}

}  // namespace

AnamorphicDistanceCompensator::AnamorphicDistanceCompensator(QvoScene* scene, Pint object, Mint mesh,
                                                             Transform* extra, int frame, int scaled) {
    distance = scene->GetObjAnamorphDistance(object, frame);
    active = 0;
    if (distance == 0 || scene->GetI(kMeshRoot, mesh, kMeshPositionOnly) != 0) return;
    active = 1;

    double nearClip = scene->GetD(kMeshSceneRoot, kSceneNearClip);
    if (nearClip == 0) nearClip = PrefDouble(kPrefRelNearClip) * scene->GetD(3, object, objf::kWorldSize);
    limit = -std::max(nearClip, 3 * std::abs(distance));

    Transform meshToWorld;
    scene->GetMeshNetTrans(mesh, frame, meshToWorld);
    Transform m = meshToWorld * scene->GetObjTrans(object, frame).Inv();
    if (scaled) {
        // Row k of the 3x3 part meets coordinate k of the point: scaling it scales that coordinate first.
        double scale[3];
        if (!ReadDatum(scene, kMeshRoot, mesh, kMeshScale, scale, sizeof scale))
            scale[0] = scale[1] = scale[2] = 1;
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < 3; ++j) m.r[k][j] *= scale[k];
    }
    if (extra) m = *extra * m;
    forward = m;
    inverse = m.Inv();
}

Vector AnamorphicDistanceCompensator::Apply(const Vector& point) const {
    if (!active) return point;
    Vector u = Map(point, forward);
    if (u.z <= limit) u.y *= u.z / (u.z - distance);
    return Map(u, inverse);
}
