#pragma once
// Figures of merit of candidate quads for the planar searches: the current window warped through a
// candidate's corners into the rectified reference's patch and compared with it over a rectangle (patch
// pixels, inclusive). Lower is better; 1000 means nothing could be compared.
//
// Match methods: 0 the warp figure of merit (ZWarpFOM.h); otherwise the candidate is warped whole and the
// masked difference taken, after lighting compensation (ZMatchUniform) for method 1.

#include <cstdint>
#include <functional>
#include <memory>

#include "Mave/Main/numerics/QvRect.h"
#include "Mave/Main/numerics/Vector.h"
#include "Mave/Main/planar/ZBiLinSampler.h"

// What the candidates of one level are compared with.
struct ZPlanarMatch {
    ZPImage const* reference = nullptr;     // rectified reference, weight plane first
    ResampleData const* current = nullptr;  // current window
    QvRect rect = {};                       // comparison rectangle
    int perspective = 0;                    // corners are homogeneous
    int method = 0;                         // tracker match method
};

// The weighted mean absolute difference per colour plane of warped against reference over rect (columns
// in blocks of 8 from left rounded down to a multiple of 8); the two share one layout. An empty rectangle
// (left >= right or top >= bottom) or a total weight of 0 gives 1000.
double ZPlanarMaskedDifference(ZPImage const* warped, ZPImage const* reference, QvRect const& rect);

// A candidate generator: writes candidate j's corners and returns false to skip it. Called from several
// threads at once.
using ZPlanarCandidateFn = std::function<bool(int64_t j, Vector corners[4])>;

// Scores candidates 0 .. count - 1 on task_server in chunks of one (inline without a pool, while it is busy,
// or for a single candidate) and returns the index of the best (lowest finite figure of merit below 1e10;
// ties to the lower index, so the answer does not depend on the threads), or -1 when none scored or count
// is above INT32_MAX; bestFom receives its figure of merit. Call from outside the pool's tasks. The
// middle candidate is scored first and then outwards; with match method 0 a comparison stops once the
// candidate is certain to score above the lowest figure of merit found so far, which changes nothing
// in the answer.
int64_t ZRunPlanarGrid(ZPlanarMatch const& match, int64_t count, ZPlanarCandidateFn const& candidate,
                       double* bestFom);

// The figure of merit of a refinement, computed with the pool inside each evaluation. Owns its scratch.
// The last few candidates' figures are kept: a minimiser evaluates its accepted point again as the centre
// of its next gradient, and a candidate with the same corners, bit for bit, gets the same figure.
class ZPlanarRefineFOM {
  public:
    explicit ZPlanarRefineFOM(ZPlanarMatch const& match);
    ~ZPlanarRefineFOM();
    ZPlanarRefineFOM(const ZPlanarRefineFOM&) = delete;
    ZPlanarRefineFOM& operator=(const ZPlanarRefineFOM&) = delete;
    double operator()(Vector const corners[4]);
    // The figures of merit of count candidates (four corners each, one after another), side by side on the
    // pool with match method 0: out[k] is what (*this)(corners + 4 * k) gives.
    void Several(Vector const* corners, int count, double* out);

  private:
    struct Kept {
        Vector corners[4];
        double fom;
    };
    static constexpr int kKept = 8;

    double Evaluate(Vector const corners[4]);
    bool Recall(Vector const corners[4], double* fom) const;
    void Keep(Vector const corners[4], double fom);

    ZPlanarMatch match_;
    std::unique_ptr<ZPImage> scratch_;
    Kept kept_[kKept] = {};
    int keptCount_ = 0, nextKept_ = 0;
};
