// Projection of an element's sample points into the frame: object to camera through the net, world-to-
// camera and lens transforms, the depth test, the lens distortion, pixels and the border test.

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "Mave/Main/hierarchy/JeoElement.h"
#include "Mave/Main/lens/SolverLensEngine.h"

namespace {

// The radius r(1 + k r²) stops growing where 1 + 3 k r² = 0, so k r² = -1/3 and the factor there
// is 2/3. Beyond it, points further out would fold back inwards.
constexpr double kFoldLimit = 0.6666666666666666;

// All bits set, the same pattern an AVX comparison gives for true. Read as a double it is a NaN,
// so it can be tested against 0 but not used in arithmetic.
double ValidWord() {
    const uint64_t ones = ~uint64_t(0);
    double word;
    std::memcpy(&word, &ones, sizeof word);
    return word;
}

// What one call needs of the element.
struct Projection {
    // Points are row vectors, so the product applies the net first and the lens transform last.
    // The limits are inclusive pixel positions: width 1920 with margin 12 allows 12 to 1907.
    explicit Projection(const JeoElement& e)
        : m(e.net * e.worldToCamera * e.lensTransform), near(e.nearLimit), aspect(e.aspect),
          focal(e.focalFactor), engine(e.lensEngine), halfW(e.halfSize[0]), halfH(e.halfSize[1]),
          offW(e.halfSizeLess[0]), offH(e.halfSizeLess[1]), lowX(e.borderMargin), lowY(e.borderMargin),
          highX(e.width - 1 - e.borderMargin), highY(e.height - 1 - e.borderMargin) {
        // An identity engine is treated as quadratic with k = 0, which skips both the correction
        // and the engine call. Other engines go through Apply.
        const bool simpleClassic = engine && !engine->notClassic && engine->simple;
        quadratic = engine && (engine->identity || simpleClassic);
        k = simpleClassic ? engine->model.k : 0.0;
    }

    // The quadratic correction of (u, v); false in the fold-over region.
    bool Correct(double& u, double& v) const {
        if (k == 0) return true;
        const double au = u * aspect;
        const double g = 1 + k * (au * au + v * v);
        u *= g;
        v *= g;
        return !(k < 0 && g < kFoldLimit);
    }

    // Distortion of a sample in front of the near limit, then pixels, the border test and the stores.
    void Finish(JeoElement& e, int i, double u, double v, bool valid, double* box) const {
        if (quadratic) {
            valid = Correct(u, v) && valid;
        } else if (engine) {
            int inside = 1;
            const QvPoint d = engine->Apply({u, v}, focal, &inside);
            u = d.x;
            v = d.y;
            valid = valid && inside != 0;
        }
        Store(e, i, u, v, valid, box);
    }

    // Position is stored for invalid samples too, but only valid ones widen the box. A NaN
    // position fails the comparisons and so becomes invalid.
    void Store(JeoElement& e, int i, double u, double v, bool valid, double* box) const {
        const double px = u * halfW + offW, py = v * halfH + offH;
        valid = valid && px >= lowX && px <= highX && py >= lowY && py <= highY;
        e.mapped.x[i] = px;
        e.mapped.y[i] = py;
        e.mapped.z[i] = valid ? ValidWord() : 0.0;
        if (!valid) return;
        if (px < box[0]) box[0] = px;
        if (py < box[1]) box[1] = py;
        if (px > box[2]) box[2] = px;
        if (py > box[3]) box[3] = py;
    }

    Transform m;
    double near, aspect, focal;
    const SolverLensEngine* engine;
    double halfW, halfH, offW, offH;
    double lowX, lowY, highX, highY;
    bool quadratic = false;
    double k = 0;
};

// Each mapping call gathers its own box and merges it at the end, so the AVX and single runs add
// up in mappedBox.
void MergeBox(double* into, const double* box) {
    if (box[0] < into[0]) into[0] = box[0];
    if (box[1] < into[1]) into[1] = box[1];
    if (box[2] > into[2]) into[2] = box[2];
    if (box[3] > into[3]) into[3] = box[3];
}

}  // namespace

void JeoElement::MapSingleSamples(int first, int end) {
    const Projection pr(*this);
    double box[4] = {1e30, 1e30, -1e30, -1e30};
    for (int i = first; i < end; ++i) {
        const double x = samples.x[i], y = samples.y[i], z = samples.z[i];
        const double cx = x * pr.m.r[0][0] + y * pr.m.r[1][0] + z * pr.m.r[2][0] + pr.m.t[0];
        const double cy = x * pr.m.r[0][1] + y * pr.m.r[1][1] + z * pr.m.r[2][1] + pr.m.t[1];
        const double cz = x * pr.m.r[0][2] + y * pr.m.r[1][2] + z * pr.m.r[2][2] + pr.m.t[2];
        // Negated so that a NaN depth is rejected as well. These samples get zeros and don't touch
        // the box.
        if (!(cz > pr.near)) {
            mapped.x[i] = mapped.y[i] = mapped.z[i] = 0.0;
            continue;
        }
        const double d = cz == 0 ? 1.0 : cz;
        pr.Finish(*this, i, cx / d, cy / d, true, box);
    }
    MergeBox(mappedBox, box);
}

// Works in fours with aligned loads: the sample arrays must be 32-byte aligned, first a multiple
// of 4 and the range a whole number of fours. JeoMapAllSamples passes multiples of 64.
void JeoElement::MapAVXSamples(int first, int end) {
    const Projection pr(*this);
    double box[4] = {1e30, 1e30, -1e30, -1e30};
    __m256d col[3][4];
    // col[j] holds what output coordinate j needs: column j of the matrix, then its translation.
    for (int j = 0; j < 3; ++j) {
        for (int r = 0; r < 3; ++r) col[j][r] = _mm256_set1_pd(pr.m.r[r][j]);
        col[j][3] = _mm256_set1_pd(pr.m.t[j]);
    }
    const __m256d one = _mm256_set1_pd(1.0), zero = _mm256_setzero_pd(), near = _mm256_set1_pd(pr.near);
    const __m256d aspect = _mm256_set1_pd(pr.aspect), k = _mm256_set1_pd(pr.k);
    auto dot = [](const __m256d* r, __m256d x, __m256d y, __m256d z) {
        return _mm256_add_pd(
            _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(x, r[0]), _mm256_mul_pd(y, r[1])), _mm256_mul_pd(z, r[2])),
            r[3]);
    };
    alignas(32) double u[4], v[4], inFront[4], folded[4];
    for (int i = first; i < end; i += 4) {
        const __m256d x = _mm256_load_pd(samples.x + i), y = _mm256_load_pd(samples.y + i);
        const __m256d z = _mm256_load_pd(samples.z + i);
        const __m256d cx = dot(col[0], x, y, z), cy = dot(col[1], x, y, z), cz = dot(col[2], x, y, z);
        _mm256_store_pd(inFront, _mm256_cmp_pd(cz, near, _CMP_GT_OQ));
        // All four lanes are divided, including those behind the near limit, so a zero depth is
        // replaced by one.
        const __m256d d = _mm256_blendv_pd(cz, one, _mm256_cmp_pd(cz, zero, _CMP_EQ_OQ));
        __m256d pu = _mm256_div_pd(cx, d), pv = _mm256_div_pd(cy, d);
        // Cleared for every four, because the fold mask is written only for a negative k.
        _mm256_store_pd(folded, zero);
        if (pr.quadratic && pr.k != 0) {
            const __m256d au = _mm256_mul_pd(pu, aspect);
            const __m256d g = _mm256_add_pd(
                one, _mm256_mul_pd(k, _mm256_add_pd(_mm256_mul_pd(au, au), _mm256_mul_pd(pv, pv))));
            pu = _mm256_mul_pd(pu, g);
            pv = _mm256_mul_pd(pv, g);
            if (pr.k < 0) _mm256_store_pd(folded, _mm256_cmp_pd(g, _mm256_set1_pd(kFoldLimit), _CMP_LT_OQ));
        }
        _mm256_store_pd(u, pu);
        _mm256_store_pd(v, pv);
        for (int l = 0; l < 4; ++l) {
            // A true lane reads as NaN, and NaN != 0.0 holds, so this test recovers the mask.
            const bool front = inFront[l] != 0.0;
            const bool fold = folded[l] != 0.0;
            // The quadratic correction has already been applied to all four lanes, and Finish
            // would apply it again. Lanes behind the near limit also go straight to Store, which
            // marks them invalid without calling the engine.
            if (pr.quadratic || !front || !pr.engine)
                pr.Store(*this, i + l, u[l], v[l], front && !fold, box);
            else
                pr.Finish(*this, i + l, u[l], v[l], true, box);
        }
    }
    MergeBox(mappedBox, box);
}
