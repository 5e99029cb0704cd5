#include "Mave/Main/AdvConstraints/CylinderEst.h"

#include <cmath>

#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/AdvConstraints/AdvCnsOrientation.h"
#include "Mave/Main/numerics/VarMet.h"
#include "Mave/Main/numerics/VectorOps.h"
#include "Rin/CriticalSection.h"

using vecops::Cross;
using vecops::Dot;
using vecops::Length;
using vecops::Normalized;

namespace {

constexpr double kGoldenAngle = 2.399963229728653;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kNoFit = 1e30;
constexpr int kFitVariables = 6;

// The estimate's shared state: the points, the bounds of the fit variables, the seeds (each replaced
// by its fit) and the best fit so far, which the lock guards.
class CylinderEstImp {
  public:
    explicit CylinderEstImp(const std::vector<Vector>& pts) : points(pts) {
        InitializeCriticalSection(&lock);
        Vector lo{3.4028234663852886e38, 3.4028234663852886e38, 3.4028234663852886e38};
        Vector hi = -lo;
        for (const Vector& p : points)
            for (int k = 0; k < 3; ++k) {
                vecops::At(lo, k) = std::fmin(vecops::At(lo, k), vecops::At(p, k));
                vecops::At(hi, k) = std::fmax(vecops::At(hi, k), vecops::At(p, k));
            }
        const Vector b = 0.5 * (lo + hi);
        const double f = 6 * Length(hi - lo);
        for (int k = 0; k < 3; ++k) {
            lower[k] = vecops::At(b, k) - f;
            upper[k] = vecops::At(b, k) + f;
        }
        lower[3] = lower[4] = -1;
        upper[3] = upper[4] = 1;
        lower[5] = 0;
        upper[5] = f;
    }
    ~CylinderEstImp() { DeleteCriticalSection(&lock); }
    CylinderEstImp(const CylinderEstImp&) = delete;
    CylinderEstImp& operator=(const CylinderEstImp&) = delete;

    // Keeps fit i when it beats the best so far: a smaller figure of merit, or an equal one from a
    // lower seed index, so that the winner is the same whatever order the fits finish in.
    void Offer(int i, double fom) {
        EnterCriticalSection(&lock);
        if (fom < bestFom || (fom == bestFom && i < bestIndex)) {
            bestIndex = i;
            bestFom = fom;
            best = seeds[i];
        }
        LeaveCriticalSection(&lock);
    }

    std::vector<Vector> points;
    std::vector<CylinderEstData> seeds;
    double lower[kFitVariables];
    double upper[kFitVariables];
    int bestIndex = -1;
    double bestFom = kNoFit;
    CylinderEstData best;
    CRITICAL_SECTION lock;
};

// Makes the ten seeds of each of the 100 directions.
class CylinderSeedTask : public ParallelTask {
  public:
    CylinderSeedTask(const std::vector<Vector>& pts, std::vector<CylinderEstData>& out) : points(pts), seeds(out) {
        mean = {0, 0, 0};
        for (const Vector& p : points) mean = mean + p;
        mean = (1.0 / static_cast<double>(points.size())) * mean;
    }
    void Run(int first, int count, int) override {
        for (int i = first; i < first + count; ++i) RunOne(i);
    }
    void RunOne(int i) {
        const double z = 1 - 2.0 * i / (2.0 * kCylinderDirections - 2);
        const double phi = i * kGoldenAngle;
        const double t = std::sqrt(1 - z * z);
        const Vector d{t * std::cos(phi), t * std::sin(phi), z};
        const Vector X = Normalized(Cross(d, points[0] - mean));
        const Vector Y = Cross(X, d);
        double minY = 1e30, maxY = -1e30, minX = 1e30, maxX = -1e30;
        for (const Vector& p : points) {
            const double y = Dot(p - mean, Y), x = Dot(p - mean, X);
            minY = std::fmin(minY, y);
            maxY = std::fmax(maxY, y);
            minX = std::fmin(minX, x);
            maxX = std::fmax(maxX, x);
        }
        const double eY = maxY - minY, eX = maxX - minX;
        const double r0 = 0.5 * std::sqrt(eY * eY + eX * eX);
        for (int k = 0; k < kCylinderSeedsPerDirection; ++k) {
            Vector start = mean;
            if (k > 0) {
                const double theta = (k - 1) * kTwoPi / (kCylinderSeedsPerDirection - 1);
                start = mean + (3 * r0) * (std::sin(theta) * X + std::cos(theta) * Y);
            }
            seeds[kCylinderSeedsPerDirection * i + k] = {{start.x, start.y, start.z, d.x, d.y, d.z, r0, 0, 0}};
        }
    }

  private:
    const std::vector<Vector>& points;
    std::vector<CylinderEstData>& seeds;
    Vector mean;
};

// The figure of merit over the six fit variables: a point on the axis, two tilts of the axis away
// from the seed's direction and the radius.
class CylSearcher : public VarMet {
  public:
    CylSearcher(const CylinderEstImp& imp, const Vector& direction) : est(imp), points(imp.points), d(direction) {
        const double ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
        dominant = ax >= ay && ax >= az ? 0 : ay >= az ? 1 : 2;
    }
    double MinV(int i) override { return est.lower[i]; }
    double MaxV(int i) override { return est.upper[i]; }
    int Sides(int) override { return 2; }
    double FOM() override { return Merit(nullptr); }
    double DELTA() override { return 2.5e-7; }

    // The figure of merit at params: the squared distances of the points from the surface plus the
    // squared height of the reference point above the axis point; out, when given, receives the
    // cylinder.
    double Merit(CylinderEstData* out) const {
        const Vector C{params[0], params[1], params[2]};
        const Vector a = Axis(params[3], params[4]);
        const double r0 = params[5];
        const Vector& p0 = points[0];
        const Vector X = Normalized(Cross(a, C - p0));
        const Vector Y = Cross(X, a);
        if (out) {
            const double m[9] = {Y.x, Y.y, Y.z, X.x, X.y, X.z, a.x, a.y, a.z};
            const Vector angles = AdvCnsAngles(m);
            *out = {{C.x, C.y, C.z, angles.x, angles.y, angles.z, r0, 0, 0}};
        }
        double sum = 0;
        for (const Vector& p : points) {
            const double L = Dot(p - C, Y), Q = Dot(p - C, X);
            // (L − L·r0/ρ)² + (Q − Q·r0/ρ)², which stays finite on the axis (ρ = 0).
            const double e = std::sqrt(L * L + Q * Q) - r0;
            sum += e * e;
        }
        const double h0 = Dot(a, p0 - C);
        return sum + h0 * h0;
    }

  private:
    // d turned by alpha, then by beta, about the two coordinate axes other than the dominant one.
    Vector Axis(double alpha, double beta) const {
        const double ca = std::cos(alpha), sa = std::sin(alpha), cb = std::cos(beta), sb = std::sin(beta);
        Vector v = d;
        if (dominant == 0)
            v = {ca * v.x + sa * v.z, v.y, -sa * v.x + ca * v.z};  // about y
        else
            v = {v.x, ca * v.y - sa * v.z, sa * v.y + ca * v.z};  // about x
        if (dominant == 2) return {cb * v.x + sb * v.z, v.y, -sb * v.x + cb * v.z};  // about y
        return {cb * v.x - sb * v.y, sb * v.x + cb * v.y, v.z};                       // about z
    }

    const CylinderEstImp& est;
    std::vector<Vector> points;  // own copy: fits share nothing they write
    Vector d;
    int dominant;
};

// One fit per seed index.
class CylinderFitTask : public ParallelTask {
  public:
    explicit CylinderFitTask(CylinderEstImp& imp) : est(imp) {}
    void Run(int first, int count, int) override {
        for (int i = first; i < first + count; ++i) Fit(i);
    }

  private:
    void Fit(int i) {
        CylinderEstData& seed = est.seeds[i];
        CylSearcher search(est, {seed.v[3], seed.v[4], seed.v[5]});
        search.Setup(kFitVariables);
        const double x[kFitVariables] = {seed.v[0], seed.v[1], seed.v[2], 0, 0, seed.v[6]};
        double u[kFitVariables];
        for (int j = 0; j < kFitVariables; ++j)
            u[j] = search.halfRange[j] > 0 ? (x[j] - search.centre[j]) / search.halfRange[j] : 0;
        if (!search.Search(u)) return;
        // The fit is the search's final point, not whichever point it evaluated last.
        for (int j = 0; j < kFitVariables; ++j) search.params[j] = search.halfRange[j] * u[j] + search.centre[j];
        const double fom = search.Merit(&seed);
        if (fom >= 0 && fom < kNoFit) est.Offer(i, fom);
    }

    CylinderEstImp& est;
};

}  // namespace

std::vector<CylinderEstData> MakeCylinderSeeds(const std::vector<Vector>& points) {
    std::vector<CylinderEstData> seeds(kCylinderSeeds);
    if (points.empty()) return seeds;
    CylinderSeedTask task(points, seeds);
    if (ParallelServer::numThreads() != 0)
        RunParallelTask(&task, 0, kCylinderDirections, 16);
    else
        task.Run(0, kCylinderDirections, 0);
    return seeds;
}

bool EstimateCylinder(const std::vector<Vector>& points, CylinderEstData& best) {
    best = CylinderEstData();
    if (points.empty()) return false;
    CylinderEstImp est(points);
    est.seeds = MakeCylinderSeeds(points);
    CylinderFitTask task(est);
    if (ParallelServer::numThreads() != 0)
        RunParallelTask(&task, 0, kCylinderSeeds, 1);
    else
        task.Run(0, kCylinderSeeds, 0);
    if (est.bestIndex < 0) return false;
    best = est.best;
    return true;
}
