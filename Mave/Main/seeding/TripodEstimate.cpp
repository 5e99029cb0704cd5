/*
 * Finds the rotation of a camera fixed at the origin, and on request its focal length, from
 * trackers treated as pure directions. The constructor fills parallel lists of directions, image
 * points and weights; FindScale chooses two widely spaced entries and searches for the focal
 * length that gives their rays the right angle; SetRot aligns that same pair. SetRot reads the
 * pair and the rays, so it may run only after FindScale has returned 1.
 */
#include "Mave/Main/seeding/TripodEstimate.h"

#include <cmath>

#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/seeding/BuildFrameLens.h"
#include "Mave/Main/seeding/EstimIndex.h"
#include "Mave/Main/seeding/Inverse3.h"

namespace {

// Point y was already divided by the aspect, so a single focal length serves both axes.
Vector Ray(const QvPoint& p, double phi) { return vecops::Normalized({p.x / phi, -p.y / phi, -1}); }

// The index of the point farthest from `from` (earlier on ties, never at distance 0); -1 when none.
int Farthest(const std::vector<QvPoint>& points, const QvPoint& from) {
    int best = -1;
    double bestDistance = 0;
    for (int i = 0; i < static_cast<int>(points.size()); ++i) {
        const double d = std::hypot(points[i].x - from.x, points[i].y - from.y);
        if (d > bestDistance) bestDistance = d, best = i;
    }
    return best;
}

}  // namespace

TripodEstimate::TripodEstimate(Crank* run, int obj, int f, int focalUnknown)
    : crank(run), object(obj), frame(f), estimateFocal(focalUnknown) {
    const ObjTrace& o = *run->objects[obj];
    const LensTrace& lens = *o.lens;
    aspect = lens.aspect;
    inverseAspect = 1 / aspect;
    focal = lens.focalScale * lens.focal[frame];
    // With the focal length still to be found, undistortion is given 1 instead of the stored
    // value.
    const double removeFocal = estimateFocal ? 1 : focal;
    const SolverLensEngine engine = BuildFrameLens(lens, frame);
    directions.reserve(o.points.size());
    points.reserve(o.points.size());
    weights.reserve(o.points.size());
    for (const auto& p : o.points) {
        const PtTrace& t = *p;
        const double w = KnownWeight(t, frame);
        if (w == 0 || !t.wantFar) continue;
        const QvPoint q = Undistort(engine, {t.U(frame), t.V(frame)}, removeFocal);
        directions.push_back(vecops::Normalized(t.cur));
        points.push_back({q.x, q.y * inverseAspect});
        weights.push_back(w);
    }
    count = static_cast<int>(points.size());
}

double TripodEstimate::RayCosine(double phi) const {
    return vecops::Dot(Ray(points[first], phi), Ray(points[second], phi));
}

// Two linear scans, first from the weighted centroid and then from the point found, stand in for
// comparing every pair. Coinciding points leave no pair and give 0.
int TripodEstimate::FindScale() {
    QvPoint g{0, 0};
    double total = 0;
    for (int i = 0; i < count; ++i) {
        g = {g.x + weights[i] * points[i].x, g.y + weights[i] * points[i].y};
        total += weights[i];
    }
    if (total == 0) return 0;
    g = {g.x / total, g.y / total};
    first = Farthest(points, g);
    if (first < 0) return 0;
    second = Farthest(points, points[first]);
    if (second < 0) return 0;
    // The search matches cosines, taking a longer focal length to bring the rays together. For
    // points at x = -1 and 1, y = 0, the cosine is 0.923 at 5 and 0.991 at 15, so a target of 0.95
    // stops the ladder at 15 and the bisection closes near 6.24.
    const double m = vecops::Dot(directions[first], directions[second]);
    static constexpr double kLadder[] = {5, 15, 45, 135, 405, 1215, 3645, 10935, 32805, 98415};
    double hi = 295245;
    for (double rung : kLadder) {
        if (m <= RayCosine(rung)) {
            hi = rung;
            break;
        }
    }
    double lo = 0.5;
    // A true angle wider than the rays' angle at 0.5 lies below 0.5: the bracket stays ordered so that
    // the bisection closes on it.
    if (m < RayCosine(0.5)) {
        // Must be computed before hi is overwritten: from hi = 5 it gives about 5.1e-7.
        lo = hi * std::pow(0.2, 10);
        hi = 0.5;
    }
    for (int i = 0; i < 31; ++i) {
        const double phi = (lo + hi) / 2, c = RayCosine(phi);
        if (std::fabs(c - m) < 1e-6) {
            // A known focal length is kept and builds the rays, yet the search must still converge
            // for the estimate to succeed.
            if (estimateFocal) focal = phi;
            rays.clear();
            for (const QvPoint& p : points) rays.push_back(Ray(p, focal));
            return 1;
        }
        if (m > c)
            lo = phi;
        else
            hi = phi;
    }
    return 0;
}

// Builds a right-angled triad from the pair on each side, rays as the rows of C and directions as
// the rows of W. The inverse of C times W then carries the first direction exactly onto its ray.
// The second lands in the right plane, and on its ray when the two angles agree.
int TripodEstimate::SetRot() {
    const Vector c1 = vecops::Normalized(rays[first]),
                 nc = vecops::Normalized(vecops::Cross(rays[first], rays[second])),
                 c2 = vecops::Normalized(vecops::Cross(nc, c1));
    const Vector w1 = vecops::Normalized(directions[first]),
                 nw = vecops::Normalized(vecops::Cross(w1, directions[second])),
                 w2 = vecops::Normalized(vecops::Cross(nw, w1));
    const double C[9] = {c1.x, c1.y, c1.z, c2.x, c2.y, c2.z, nc.x, nc.y, nc.z};
    const double W[9] = {w1.x, w1.y, w1.z, w2.x, w2.y, w2.z, nw.x, nw.y, nw.z};
    double Ci[9] = {};
    Invert3(C, Ci);
    ObjTrace& o = *crank->objects[object];
    Rot3& R = o.rot[frame];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            R.m[i][j] = Ci[3 * i] * W[j] + Ci[3 * i + 1] * W[3 + j] + Ci[3 * i + 2] * W[6 + j];
    o.pos[frame] = {0, 0, 0};
    // Undoes the scaling applied in the constructor: a focal of 3 with a scale of 1.5 is stored as
    // 2.
    if (estimateFocal) o.lens->focal[frame] = focal / o.lens->focalScale;
    return 1;
}

// Needs two usable far trackers. The pose and lens are written in SetRot alone, so a return of 0
// leaves them as they were.
int Crank::EstimTrip(int obj, int frame, int estimateFocal) {
    if (!FrameObjectAt(*this, obj, frame)) return 0;
    TripodEstimate estimate(this, obj, frame, estimateFocal);
    if (estimate.count > 1 && estimate.FindScale()) return estimate.SetRot();
    return 0;
}
