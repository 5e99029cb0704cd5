/*
 * Makes sample points straight from mesh facets, without a grid and without testing whether other
 * geometry is in front. The constructor fixes the camera position, the frame and the pixel scale;
 * FindSamples then brings each facet to world space, drops those turned away or nearly edge-on,
 * and covers the rest with a lattice whose density follows the facet's size in the image. Points
 * from all the object's meshes go into one list. VerifySample uses none of this state.
 */
#include "Mave/Main/hierarchy/JeoVisibleStandIn.h"

#include <algorithm>
#include <cmath>

#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/mesh/GMCache.h"
#include "Mave/Main/mesh/MeshRecord.h"

namespace {

Vector Apply(const Transform& t, const Vector& p) {
    const Vector r = MapNoTrans(p, t);
    return {r.x + t.t[0], r.y + t.t[1], r.z + t.t[2]};
}
Vector Sub(const Vector& a, const Vector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double Dot(const Vector& a, const Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vector Cross(const Vector& a, const Vector& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Length(const Vector& a) { return std::sqrt(Dot(a, a)); }

}  // namespace

JeoVisible::JeoVisible(QvoI* context, int step, int camera, int frame)
    : context_(context),
      step_(std::max(step, 1)),
      frame_(frame),
      camera_(context->GetObjTrans(camera, frame)) {
    double fov = 0;
    context->GetObjFOV(camera, frame, fov);
    const int width = context->FlexShotWidth(context->GetI(3, camera, 2));
    // A 90 degree view of 1920 pixels gives 1920 / 2 = 960. Without a positive angle the scale
    // stays 0, and each accepted facet gets a single point.
    if (fov > 0) pixelPerDepth_ = width / (2 * std::tan(fov / 2));
}

void JeoVisible::FindSamples(int object, Tab<Vector>& out) {
    out.count = 0;
    const Vector eye = {camera_.t[0], camera_.t[1], camera_.t[2]};
    // The first negative mesh index ends the list; a mesh that fails to load is skipped and the
    // next one tried.
    for (int i = 0;; ++i) {
        const Mint m = context_->GetObjMesh(object, i);
        if (m < 0) break;
        GMCache cache(context_, m, frame_);
        const MeshFace* facets = cache.Facets();
        if (!cache.LoadVertices(0) || !facets) continue;
        Transform place;
        context_->GetMeshNetTrans(m, frame_, place);
        auto vertex = [&](int k) {
            const Vector v =
                cache.verticesD
                    ? Vector{cache.verticesD[3 * k], cache.verticesD[3 * k + 1], cache.verticesD[3 * k + 2]}
                    : Vector{cache.verticesF[3 * k], cache.verticesF[3 * k + 1], cache.verticesF[3 * k + 2]};
            return Apply(place, v);
        };
        for (int f = 0; f < cache.facetCount; ++f) {
            if (!cache.FacetIsSound(facets[f])) continue;
            const Vector a = vertex(facets[f].v[0]), b = vertex(facets[f].v[1]), c = vertex(facets[f].v[2]);
            const Vector ab = Sub(b, a), ac = Sub(c, a), normal = Cross(ab, ac);
            const Vector centre = {(a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3, (a.z + b.z + c.z) / 3};
            const Vector toEye = Sub(eye, centre);
            // The cross product's length is twice the facet's area, which cancels in the test
            // below: the cosine between normal and eye direction must reach 0.3, an angle of up to
            // about 72 degrees.
            const double area = Length(normal), distance = Length(toEye);
            // Facing the camera and not grazing it.
            if (area == 0 || distance == 0 || Dot(normal, toEye) < 0.3 * area * distance) continue;
            // Takes the longest edge as if seen square-on from the facet's centre: length 0.5 at
            // distance 4 and scale 960 is 120 pixels, so step 8 gives n = 15 and 15 * 16 / 2 = 120
            // points.
            const double pixels =
                std::max({Length(ab), Length(ac), Length(Sub(c, b))}) * pixelPerDepth_ / distance;
            const int n = std::clamp(int(std::ceil(pixels / step_)), 1, 1000);
            for (int i0 = 0; i0 < n; ++i0)
                for (int j0 = 0; i0 + j0 < n; ++j0) {
                    // The offset of a third keeps points off the edges: s + t is at most (n - 1 /
                    // 3) / n, below 1. With n = 1 the point is the centroid.
                    const double s = (i0 + 1.0 / 3) / n, t = (j0 + 1.0 / 3) / n;
                    out.Append(
                        {a.x + s * ab.x + t * ac.x, a.y + s * ab.y + t * ac.y, a.z + s * ab.z + t * ac.z},
                        128);
                }
        }
    }
}

int JeoVisible::VerifySample(int, double, double) const { return 1; }
