/*
 * Finds where a tracked rectangle lies in one frame by moving a pose in space. Setup turns the
 * last good corners into a base pose, a grid and the image area the candidates reach; that area
 * must be known before the current images are prepared. GridPose then turns a grid index into a
 * pose, whose decoded corners the shared grid runner scores on the coarse level. Planar3DVarMet
 * refines the winner in place, on the coarse level, the fine level or both, and the final pose is
 * decoded into the result.
 */
#include "Mave/Main/planar/ZPlanar3DSearch.h"

#include <cmath>
#include <vector>

#include "Mave/Main/numerics/VarMet.h"
#include "Mave/Main/planar/ZPlanarCandidateFOM.h"
#include "Mave/Main/planar/ZPlanarPose.h"

namespace {

constexpr double kRotationLimit = 3.490658503988659;  // 200 degrees
constexpr double kHalfPi = 1.5707963267948966;

struct Search3D {
    ZPlanarPose base;
    QvPoint offsets[4];  // image points less the pose centre
    QvPoint size;
    // Grown by Setup and handed to PrepareCurrent, so it has to cover the corners of the candidate
    // quads.
    DRect reach;
    double rotationRange, scaleRange;
    ZPlanarGrid grid;
    QvPoint const* outline;
    QvPoint outlinePoints[4];
};

// Fills st from the last good quad; on false st is only partly filled and must not be used.
bool Setup(ZPlanarSearchInput const& in, ZPlanarSearchImages const& images, Search3D& st) {
    const double aspect = images.Aspect();
    QvPoint points[4];
    for (int i = 0; i < 4; ++i) {
        const double w = in.corners[i].z;
        // A homogeneous corner with w = 0 lies at infinity and has no image point to divide out.
        if (w == 0) return false;
        points[i] = {in.corners[i].x / w, in.corners[i].y / w};
    }
    if (ZDeterminePose(points, aspect, &st.base) == 0) return false;
    // The pose holds its centre's y divided by the aspect, so it is multiplied back here and
    // divided again when the new centre is stored. With aspect 1.5, an image y of 0.3 is held as
    // 0.2.
    const QvPoint poseCentre{st.base.p[0], aspect * st.base.p[1]};
    for (int i = 0; i < 4; ++i) st.offsets[i] = {points[i].x - poseCentre.x, points[i].y - poseCentre.y};
    const QvPoint m = ZPlanarBilinearPoint(in.corners, in.refPoint, true);
    // Without flags bit 4 the perspective comes from the reference pose; with it the value just
    // solved from the quad stays. A given field of view, in radians, overrides both: 90 degrees
    // gives tan(45 degrees) = 1.
    if (!(in.flags & 16)) st.base.p[7] = images.RefPose().p[7];
    if (in.hasFieldOfView) st.base.p[7] = std::tan(in.fieldOfView * 0.5);
    st.base.p[6] = in.flags & 64 ? in.trackerAspect : images.RefPose().p[6];
    st.rotationRange = in.rotationRange;
    // The range becomes a factor: 0.25 gives 1.25, and the sizes then run from 1 / 1.25 = 0.8 to
    // 1.25.
    st.scaleRange = 1 + in.scaleRange;
    // Written as negated comparisons so that NaN is rejected along with zero and negative values.
    if (!(st.scaleRange > 0) || !(st.base.p[7] > 0) || !(st.base.p[6] > 0)) return false;
    const double r = st.rotationRange, s = st.scaleRange;
    QvPoint centre;
    st.outline = nullptr;
    st.reach = ZPlanarEmptyBox();
    if (in.hasSearchArea) {
        st.outline = ZPlanarSearchAreaOutline(in.searchArea, st.outlinePoints, st.reach);
        DRect bounds = ZPlanarEmptyBox();
        // The box of centres is widened over the unscaled, largest and smallest sizes, each
        // unrotated and at both ends of the rotation range; its middle and extent then become the
        // grid's centre and size.
        for (double scale : {1.0, s, 1 / s}) {
            if (scale != 1 && s == 1) continue;
            for (double theta : {0.0, r, -r})
                if (theta == 0 || r != 0) ZPlanarWidenCentres(st.offsets, scale, theta, 1, aspect, st.reach, bounds);
        }
        centre = {(bounds.left + bounds.right) * 0.5, (bounds.top + bounds.bottom) * 0.5};
        st.size = {bounds.right - bounds.left, bounds.bottom - bounds.top};
    } else {
        // The centre keeps its distance from the reference point when that point moves to the
        // prediction: with the point at x 0.40, the centre at 0.50 and the prediction at 0.45, the
        // new centre is 0.55.
        centre = {in.searchPos.x + poseCentre.x - m.x, in.searchPos.y + poseCentre.y - m.y};
        st.size = in.searchSize;
        const QvPoint half{st.size.x * 0.5, st.size.y * 0.5};
        ZPlanarWidenReach(st.offsets, centre, s, 0, 1, aspect, half, st.reach);
        if (s * std::sin(r) != 0) {
            ZPlanarWidenReach(st.offsets, centre, s, r, 1, aspect, half, st.reach);
            ZPlanarWidenReach(st.offsets, centre, s, -r, 1, aspect, half, st.reach);
        }
    }
    if (!std::isfinite(centre.x) || !std::isfinite(centre.y) || !(st.size.x >= 0) || !(st.size.y >= 0))
        return false;
    st.base.p[0] = centre.x;
    st.base.p[1] = centre.y / aspect;
    st.grid = ZMakePlanarGrid(in.prefs, st.size, images.FrameWidth(), images.FrameHeight(), r, s);
    // The grid was made from a size in image units, while the pose's y is divided by the aspect,
    // so the step must be too.
    st.grid.yStep /= aspect;
    return true;
}

// Offsets the centre, rotation and size of the base pose; the tilts p2 and p3 stay those of the
// last good frame.
ZPlanarPose GridPose(Search3D const& st, int64_t j) {
    const ZPlanarGrid& g = st.grid;
    const ZPlanarGridOffsets o = ZPlanarGridAt(g, j);
    ZPlanarPose pose = st.base;
    pose.p[0] += o.x * g.xStep;
    pose.p[1] += o.y * g.yStep;
    pose.p[4] += o.rotation * g.rotationStep;
    // Size steps multiply, so equal steps up and down are reciprocal: with a step of ln 1.25,
    // offsets 1 and -1 give factors 1.25 and 0.8.
    if (g.nscale >= 2) pose.p[5] *= std::exp(o.scale * g.scaleStep);
    return pose;
}

// The refinement over p0 .. p5 and, with flags bit 4, the perspective p7; the ratio p6 is held.
class Planar3DVarMet : public VarMet {
  public:
    Planar3DVarMet(int flags, double aspect) : refinePerspective_((flags & 16) != 0), aspect_(aspect) {}

    // Index 6 is the seventh search variable, which is the perspective p7 and not p6. The limits
    // of index 1 are divided by the aspect, as p1 is: aspect 2 gives -1 to 1.
    double MinV(int i) override {
        static const double lo[7] = {-2, -2, -kHalfPi, -kHalfPi, -kRotationLimit, 0.001, 0.001};
        return i == 1 ? lo[1] / aspect_ : lo[i];
    }
    double MaxV(int i) override {
        static const double hi[7] = {2, 2, kHalfPi, kHalfPi, kRotationLimit, 2, 10};
        return i == 1 ? hi[1] / aspect_ : hi[i];
    }
    int Sides(int i) override { return i < 6 || refinePerspective_ ? 2 : 0; }
    int ITMAX() override { return 120; }
    int RESTARTS() override { return 5; }
    double DELTA() override { return 0.001; }
    double FOM() override { return Evaluate(params); }
    void FOMs(const double* points, int count, double* values) override {
        // The points whose corners are finite go to the pool together; the others score 1000.
        std::vector<Vector> corners;
        std::vector<int> scored;
        // Results return in the order of the points: scored remembers which point each set of
        // corners came from, and rejected points keep their 1000.
        for (int k = 0; k < count; ++k) {
            Vector c[4];
            values[k] = 1000.0;
            if (!Decode(points + int64_t{k} * n, c)) continue;
            corners.insert(corners.end(), c, c + 4);
            scored.push_back(k);
        }
        std::vector<double> merits(scored.size());
        fom_->Several(corners.data(), static_cast<int>(scored.size()), merits.data());
        for (size_t j = 0; j < scored.size(); ++j) values[scored[j]] = merits[j];
    }

    // Refines pose in place from its current values; returns the figure of merit of the result.
    double MainOptim(ZPlanarMatch const& match, ZPlanarPose* pose) {
        // fom lives only for this call, and Evaluate and FOMs reach it through fom_, so they may
        // run only between here and the reset below.
        ZPlanarRefineFOM fom(match);
        fom_ = &fom;
        // Supplies the parameters that are not searched, so it must be set before the first
        // evaluation.
        held_ = *pose;
        Setup(refinePerspective_ ? 7 : 6);
        double u[7];
        // The minimiser works in units of the half range about the centre: with centre 0 and half
        // range 2, a value of 0.5 becomes 0.25. Setup has to come first, as n, centre and
        // halfRange are read here.
        for (int i = 0; i < n; ++i) u[i] = (Value(*pose, i) - centre[i]) / halfRange[i];
        Search(u);
        double values[7];
        for (int i = 0; i < n; ++i) values[i] = centre[i] + halfRange[i] * u[i];
        *pose = PoseOf(values);
        const double result = Evaluate(values);
        fom_ = nullptr;
        return result;
    }

  private:
    static double Value(ZPlanarPose const& pose, int i) { return i < 6 ? pose.p[i] : pose.p[7]; }

    ZPlanarPose PoseOf(double const* v) const {
        ZPlanarPose pose = held_;
        for (int i = 0; i < 6; ++i) pose.p[i] = v[i];
        if (n == 7) pose.p[7] = v[6];
        return pose;
    }

    // The corners of the pose of v; false when they are not finite.
    bool Decode(double const* v, Vector corners[4]) const {
        const ZPlanarPose pose = PoseOf(v);
        ZDecodePose(&pose, aspect_, corners, nullptr);
        return std::isfinite(corners[0].x) && std::isfinite(corners[0].y);
    }

    double Evaluate(double const* v) {
        Vector corners[4];
        return Decode(v, corners) ? (*fom_)(corners) : 1000.0;
    }

    bool refinePerspective_;
    double aspect_;
    ZPlanarPose held_ = {};
    ZPlanarRefineFOM* fom_ = nullptr;
};

}  // namespace

int ZRunPlanar3D(ZPlanarSearchInput const& input, ZPlanarSearchImages& images, int frame,
                 ZPlanarSearchResult* result) {
    Search3D st;
    // The order matters: Setup works out the reach that PrepareCurrent is given, and the level
    // matches below need the prepared images.
    if (!result || !images.Perspective() || !Setup(input, images, st) || !images.PrepareCurrent(frame, st.reach))
        return 0;
    const double aspect = images.Aspect();
    // Runs on several threads at once, so it only reads st and writes nothing but the caller's
    // corners.
    auto candidate = [&](int64_t j, Vector corners[4]) {
        const ZPlanarPose pose = GridPose(st, j);
        ZDecodePose(&pose, aspect, corners, nullptr);
        return ZPlanarInOutline(corners, true, st.outline);
    };
    double fom = 0;
    const int64_t best =
        ZRunPlanarGrid(ZPlanarLevelMatch(images, true, input.matchMethod), st.grid.Count(), candidate, &fom);
    if (best < 0) return 0;
    ZPlanarPose pose = GridPose(st, best);
    const int level = input.refinement;
    // Level 0 refines on the coarse images only, 1 on the coarse and then the fine from the coarse
    // result, 2 on the fine only; other values keep the grid's pose and its figure.
    if (level == 0 || level == 1 || level == 2) {
        Planar3DVarMet refine(input.flags, aspect);
        if (level <= 1) fom = refine.MainOptim(ZPlanarLevelMatch(images, true, input.matchMethod), &pose);
        if (level >= 1) fom = refine.MainOptim(ZPlanarLevelMatch(images, false, input.matchMethod), &pose);
    }
    ZDecodePose(&pose, aspect, result->corners, nullptr);
    result->position = ZPlanarBilinearPoint(result->corners, input.refPoint, true);
    result->fom = fom / images.WhiteLevel();
    return 1;
}
