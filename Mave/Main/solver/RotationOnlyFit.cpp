#include "Mave/Main/solver/RotationOnlyFit.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Mave/Main/numerics/SVDdecompose.h"
#include "Mave/Main/solver/Crank.h"

namespace {

constexpr int kLeastShared = 6;
constexpr size_t kMostShared = 64;
constexpr int kPairs = 6;
constexpr int kUndistortSteps = 8;
constexpr double kLeastSlope = 0.2;
constexpr int kMostMoves = 2000;
constexpr double kDegree = M_PI / 180;

struct Match {
    double u0, v0, u1, v1;  // the tracker on the two frames, in the solver's image coordinates
};

// The observation of p on solver frame k, when it has weight.
bool Seen(const PtTrace& p, int k) { return p.obs[3 * static_cast<size_t>(k) + 2] > 0; }

std::vector<Match> Shared(const ObjTrace& o, int a, int b) {
    std::vector<Match> matches;
    for (const auto& p : o.points) {
        if (!p->active || p->wantFar || p->isFiller || !Seen(*p, a) || !Seen(*p, b)) continue;
        const float* oa = &p->obs[3 * static_cast<size_t>(a)];
        const float* ob = &p->obs[3 * static_cast<size_t>(b)];
        matches.push_back({oa[0], oa[1], ob[0], ob[1]});
        if (matches.size() == kMostShared) break;
    }
    return matches;
}

// The ray of an image point with the classic distortion k removed, for the focal f in half widths, and
// the factor by which the distortion scales the point about the centre; false beyond the distortion's
// fold, where it has no inverse.
bool Ray(double u, double v, double aspect, double k, double f, double ray[3], double* scale) {
    const double distorted = std::sqrt(aspect * aspect * u * u + v * v);
    double r = distorted;
    for (int i = 0; i < kUndistortSteps; ++i) {
        const double slope = 1 + 3 * k * r * r;
        if (slope < kLeastSlope) return false;
        r -= (r + k * r * r * r - distorted) / slope;
    }
    *scale = distorted > 0 ? distorted / r : 1;
    const double x = u / *scale, y = v / *scale / aspect;
    const double n = std::sqrt(x * x + y * y + f * f);
    ray[0] = x / n;
    ray[1] = y / n;
    ray[2] = f / n;
    return true;
}

// The root-mean-square miss, in half widths at the focal distance, of the best rotation from the first
// frame's rays onto the second's.
double Miss(const std::vector<Match>& matches, double aspect, double k, double f) {
    std::vector<double> a(3 * matches.size()), b(3 * matches.size()), scale(matches.size());
    double m[9] = {0};
    for (size_t i = 0; i < matches.size(); ++i) {
        double first = 1;
        if (!Ray(matches[i].u0, matches[i].v0, aspect, k, f, &a[3 * i], &first) ||
            !Ray(matches[i].u1, matches[i].v1, aspect, k, f, &b[3 * i], &scale[i]))
            return INFINITY;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) m[3 * r + c] += b[3 * i + r] * a[3 * i + c];
    }
    double v[9], w[3];
    if (SVDdecompose(m, v, 3, 3, w, nullptr) != -1) return INFINITY;
    // R = U·Vᵀ, with the sign of its last column pair flipped when that makes a reflection.
    double rot[9];
    for (int pass = 0; pass < 2; ++pass) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                rot[3 * r + c] = 0;
                for (int j = 0; j < 3; ++j) rot[3 * r + c] += m[3 * r + j] * v[3 * c + j];
            }
        const double det = rot[0] * (rot[4] * rot[8] - rot[5] * rot[7]) - rot[1] * (rot[3] * rot[8] - rot[5] * rot[6]) +
                           rot[2] * (rot[3] * rot[7] - rot[4] * rot[6]);
        if (det > 0) break;
        const int least = static_cast<int>(std::min_element(w, w + 3) - w);
        for (int r = 0; r < 3; ++r) m[3 * r + least] = -m[3 * r + least];
    }
    // Each turned ray is projected into the second frame; its miss is taken back into the image through
    // the distortion's scale at the point.
    double sum = 0;
    for (size_t i = 0; i < matches.size(); ++i) {
        double turned[3] = {0, 0, 0};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) turned[r] += rot[3 * r + c] * a[3 * i + c];
        if (turned[2] <= 0) return INFINITY;
        const double dx = f * (turned[0] / turned[2] - b[3 * i] / b[3 * i + 2]);
        const double dy = f * (turned[1] / turned[2] - b[3 * i + 1] / b[3 * i + 2]);
        sum += (dx * dx + dy * dy) * scale[i] * scale[i];
    }
    return std::sqrt(sum / static_cast<double>(matches.size()));
}

// The smallest miss over fields of view from 5 to 170 degrees and distortions from -0.4 to 0.4: a grid,
// then halving steps about its best point.
double LeastMiss(const std::vector<Match>& matches, double aspect) {
    double bestFov = 0, bestK = 0, best = INFINITY;
    for (double fov = 5 * kDegree; fov <= 170 * kDegree; fov += 5 * kDegree)
        for (double k = -0.4; k <= 0.4001; k += 0.05) {
            const double miss = Miss(matches, aspect, k, 1 / std::tan(fov / 2));
            if (miss < best) best = miss, bestFov = fov, bestK = k;
        }
    // A step size is kept while it still finds a better point (the valley between the field of view and
    // the distortion runs across the grid).
    int moves = 0;
    for (double step = 2.5 * kDegree, kStep = 0.025; step > 1e-8 && moves < kMostMoves;) {
        bool moved = false;
        for (const double dFov : {-step, 0.0, step})
            for (const double dK : {-kStep, 0.0, kStep}) {
                const double fov = bestFov + dFov, k = bestK + dK;
                if (fov <= 0 || fov >= M_PI) continue;
                const double miss = Miss(matches, aspect, k, 1 / std::tan(fov / 2));
                if (miss < best) best = miss, bestFov = fov, bestK = k, moved = true;
            }
        ++moves;
        if (!moved) step /= 2, kStep /= 2;
    }
    return best;
}

}  // namespace

double RotationOnlyMiss(const ObjTrace& o) {
    if (!o.lens || o.nFrames < 2) return -1;
    const double aspect = o.lens->aspect > 0 ? o.lens->aspect : 1;
    const double halfWidth = o.lens->imgW / 2.0;
    double worst = -1;
    const int stride = std::max(1, o.nFrames / kPairs);
    for (int a = 0; a < o.nFrames; a += stride) {
        for (int b = o.nFrames - 1; b > a; --b) {
            const std::vector<Match> matches = Shared(o, a, b);
            if (static_cast<int>(matches.size()) < kLeastShared) continue;
            worst = std::max(worst, LeastMiss(matches, aspect) * halfWidth);
            break;
        }
    }
    return worst;
}
