// One pass of the individual-tracker solve: every group triangulated at every reference frame.

#include <cmath>

#include "Mave/Main/numerics/Matrix.h"
#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/seeding/Individualize.h"

namespace {

constexpr double kTolerance = -1e-6;

struct IndyRay {
    IndyTracker* tracker;
    Vector origin;
    Vector direction;
    double weight;
    // Kept as observed, lens distortion included, because AddError compares in the distorted
    // image.
    QvPoint sample;
};

// The world ray of the tracker's sample through its camera's placed pose.
IndyRay MakeRay(IndyTracker* t, const QvPoint& sample) {
    const IndyCam& cam = *t->camera;
    const QvPoint p = cam.lens->identity ? sample : cam.lens->Remove(sample, cam.focal, nullptr);
    // Inverts the camera model at depth 1 with d = 0: c0 = u / f and c1 = -v / (f·aspect).
    // Triangulate relies on the unit length.
    const Vector ray = vecops::Normalized({p.x / cam.focal, -p.y / (cam.focal * cam.aspect), -1});
    return {t, {cam.pose.t[0], cam.pose.t[1], cam.pose.t[2]}, MapNoTrans(ray, cam.pose), cam.weight, sample};
}

// Least squares over the point and one distance per ray: the normal equations of
// Σ w·|X - o - s·d|². True, with X, only when no singular value is dropped.
bool Triangulate(const std::vector<IndyRay>& rays, Vector& X) {
    // Two rays give 5 unknowns: the three coordinates of X and a distance along each ray.
    const int n = 3 + static_cast<int>(rays.size());
    Matrix A, b, x;
    A.SetSize(n, n);
    b.SetSize(n, 1);
    x.SetSize(n, 1);
    for (int i = 0; i < n * n; ++i) A.data[i] = 0;
    for (int i = 0; i < n; ++i) b.data[i] = 0;
    for (size_t l = 0; l < rays.size(); ++l) {
        const IndyRay& r = rays[l];
        const int row = 3 + static_cast<int>(l);
        for (int k = 0; k < 3; ++k) {
            const double d = vecops::At(r.direction, k);
            A.data[k * n + k] += r.weight;
            A.data[k * n + row] = -r.weight * d;
            b.data[k] += r.weight * vecops::At(r.origin, k);
            A.data[row * n + k] = r.weight * d;
        }
        // Row of the distance s: w·d·X - w·s = w·d·o. The coefficient of s is plain -w because d·d
        // = 1.
        A.data[row * n + row] = -r.weight;
        b.data[row] = r.weight * vecops::Dot(r.direction, r.origin);
    }
    // Parallel rays, for instance, leave the depth open: X and the distances can slide together
    // without changing the sum.
    if (A.Axb(x, b, kTolerance, nullptr) != 0) return false;
    X = {x.data[0], x.data[1], x.data[2]};
    return true;
}

// Adds the squared weighted reprojection error of X to the ray's tracker and to the sums.
void AddError(const IndyRay& r, const Vector& X, double& errors, double& weights) {
    const IndyCam& cam = *r.tracker->camera;
    const Transform& P = cam.projection;
    const Vector s = vecops::Add(MapNoTrans(X, P), {P.t[0], P.t[1], P.t[2]});
    const double z = s.z;
    // A point at or behind the camera adds neither error nor weight.
    if (z <= 0 || z + cam.anamorph <= 0) return;
    QvPoint p = {s.x / z, s.y / (z + cam.anamorph)};
    if (!cam.lens->identity) p = cam.lens->Apply(p, cam.focal, nullptr);
    const double dx = r.weight * (p.x - r.sample.x);
    // The model scales v by aspect, so dividing it out puts dy in the same units as dx.
    const double dy = r.weight * (p.y - r.sample.y) * cam.inverseAspect;
    const double e = dx * dx + dy * dy;
    r.tracker->errorSum += e;
    r.tracker->weightSum += r.weight * r.weight;
    errors += e;
    weights += r.weight * r.weight;
}

}  // namespace

double Individualize::Eval(double* weightSum) {
    const IndyCam& reference = *cameras[0];
    double errors = 0, weights = 0;
    std::vector<IndyRay> rays;
    for (int v = 0; v < reference.frameCount; ++v) {
        const double t = v * reference.frameTime + reference.offset;
        // The cameras are placed before the groups are handled, since MakeRay, Sample and AddError
        // read the placed state.
        for (auto& cam : cameras) cam->PlaceAt(t, reference);
        for (auto& group : groups) {
            rays.clear();
            for (IndyTracker* member : group->members) {
                QvPoint sample;
                if (member->camera->valid && member->camera->Sample(*member, sample))
                    rays.push_back(MakeRay(member, sample));
            }
            // Leaves path and pathSolved as an earlier pass set them, which is why SolveTiming
            // clears both before its final pass.
            if (rays.size() < 2) continue;
            Vector X = {0, 0, 0};
            const bool solved = Triangulate(rays, X);
            for (IndyTracker* member : group->members) {
                // Path entries are numbered by the member camera's own frames; frame v is the
                // reference's moment v only under equal timing, and this shot may be shorter.
                if (!member->camera->TimedAs(reference) || v >= member->camera->frameCount) continue;
                member->path[v] = solved ? X : member->path[v];
                member->pathSolved[v] = solved;
            }
            if (!solved) continue;
            for (const IndyRay& r : rays) AddError(r, X, errors, weights);
        }
    }
    *weightSum += weights;
    return errors;
}
