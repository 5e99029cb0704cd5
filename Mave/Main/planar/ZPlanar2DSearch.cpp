/*
 * Finds where a planar quad has moved to by a coarse grid search followed by an optional
 * continuous refinement. Setup turns the input into a Search2D holding the corner offsets, the
 * centre, the ranges and the grid. ZRunPlanar2D scores the grid candidates, moves the Search2D
 * onto the best one and hands it to Planar2DVarMet, which searches around that point.
 * ZRunPlanarTulmo is separate: it only tests whether the quad at the search position comes too
 * close to the border of a region.
 */
#include "Mave/Main/planar/ZPlanar2DSearch.h"

#include <cmath>
#include <vector>

#include "Mave/Main/numerics/VarMet.h"
#include "Mave/Main/planar/ZPlanarCandidateFOM.h"

namespace {

// The search's ranges, centre and grid.
struct Search2D {
    // Corners relative to the reference point. They start from the input quad and are replaced by
    // the best grid candidate's before refinement.
    QvPoint offsets[4];
    QvPoint centre;
    QvPoint size;
    // The area of the frame the search may touch, which PrepareCurrent receives; it has to be
    // filled before that call.
    DRect reach;
    double rotationRange, scaleRange, aspectRange;
    ZPlanarGrid grid;
    QvPoint const* outline;
    QvPoint outlinePoints[4];
};

// Centre bounds of a search area for scale s, over the rotations and aspect factors of the ranges.
void WidenByScale(Search2D const& st, double s, double aspect, DRect& bounds) {
    // Tries rotations 0, r and -r with each of three aspect factors, nine combinations in all, and
    // widens the same bounds with each. An aspect range of 0.25 gives the factors 1, 1.25 and 0.8.
    const double r = st.rotationRange, a = st.aspectRange;
    for (double theta : {0.0, r, -r}) {
        if (theta != 0 && r == 0) continue;
        for (double k : {1.0, 1 + a, 1 / (1 + a)}) {
            if (k != 1 && a == 0) continue;
            ZPlanarWidenCentres(st.offsets, s, theta, k, aspect, st.reach, bounds);
        }
    }
}

bool Setup(ZPlanarSearchInput const& in, ZPlanarSearchImages const& images, Search2D& st) {
    const double aspect = images.Aspect();
    const QvPoint m = ZPlanarBilinearPoint(in.corners, in.refPoint, false);
    for (int i = 0; i < 4; ++i) st.offsets[i] = {in.corners[i].x - m.x, in.corners[i].y - m.y};
    // A range whose flag is clear becomes neutral: 0 for rotation and aspect, a factor of 1 for
    // scale.
    st.rotationRange = in.flags & 4 ? in.rotationRange : 0;
    st.scaleRange = in.flags & 2 ? 1 + in.scaleRange : 1;
    st.aspectRange = in.flags & 8 ? in.aspectRange : 0;
    // Written as negations so that NaN is rejected too. An aspect range above -1 keeps 1 + a
    // positive, as the division by it needs.
    if (!(st.scaleRange > 0) || !(st.aspectRange > -1)) return false;
    st.outline = nullptr;
    st.reach = ZPlanarEmptyBox();
    if (in.hasSearchArea) {
        st.outline = ZPlanarSearchAreaOutline(in.searchArea, st.outlinePoints, st.reach);
        DRect bounds = ZPlanarEmptyBox();
        WidenByScale(st, 1, aspect, bounds);
        if (st.scaleRange != 1) {
            // The scale range is a factor used both ways: an input range of 0.25 gives 1.25 here
            // and 0.8 as its reciprocal.
            WidenByScale(st, 1 / st.scaleRange, aspect, bounds);
            WidenByScale(st, st.scaleRange, aspect, bounds);
        }
        st.centre = {(bounds.left + bounds.right) * 0.5, (bounds.top + bounds.bottom) * 0.5};
        st.size = {bounds.right - bounds.left, bounds.bottom - bounds.top};
    } else {
        st.centre = in.searchPos;
        st.size = in.searchSize;
        const QvPoint half{st.size.x * 0.5, st.size.y * 0.5};
        const double k = 1 + st.aspectRange;
        for (double theta : {0.0, st.rotationRange, -st.rotationRange})
            ZPlanarWidenReach(st.offsets, st.centre, st.scaleRange, theta, k, aspect, half, st.reach);
    }
    // The grid is derived from the size, so a NaN or negative one must be stopped first.
    if (!std::isfinite(st.centre.x) || !std::isfinite(st.centre.y) || !(st.size.x >= 0) || !(st.size.y >= 0))
        return false;
    st.grid = ZMakePlanarGrid(in.prefs, st.size, images.FrameWidth(), images.FrameHeight(), st.rotationRange,
                              st.scaleRange);
    return true;
}

// The refinement over translation (grid steps) and, by the flags, rotation, scale and aspect.
class Planar2DVarMet : public VarMet {
  public:
    // Keeps a reference to the search state, which must outlive this object and already be centred
    // on the point to refine.
    Planar2DVarMet(Search2D const& st, int flags, double aspect) : st_(st), flags_(flags), aspect_(aspect) {}

    // Translation, rotation and scale are limited to 2.5 grid steps either way, because Corners
    // multiplies the parameters by the step sizes.
    double MinV(int) override { return -2.5; }
    double MaxV(int) override { return 2.5; }
    int Sides(int) override { return 2; }
    int ITMAX() override { return 120; }
    int RESTARTS() override { return 5; }
    double DELTA() override { return 0.001; }
    // Usable only while MainOptim is running, since fom_ is null before and after it.
    double FOM() override {
        Vector corners[4];
        Corners(params, corners);
        return (*fom_)(corners);
    }
    void FOMs(const double* points, int count, double* values) override {
        std::vector<Vector> corners(4 * static_cast<size_t>(count));
        // Points are packed n values apart and candidates four corners apart, so candidate k
        // starts at points + k * n and corners + 4 * k.
        for (int k = 0; k < count; ++k) Corners(points + int64_t{k} * n, corners.data() + 4 * k);
        fom_->Several(corners.data(), count, values);
    }

    // Refines from the search centre; writes the refined corners and returns their figure of merit.
    double MainOptim(ZPlanarMatch const& match, Vector corners[4]) {
        ZPlanarRefineFOM fom(match);
        fom_ = &fom;
        // Two translations plus one parameter for each flag set, at most five, which is the size
        // of u and values below.
        Setup(2 + (flags_ & 2 ? 1 : 0) + (flags_ & 4 ? 1 : 0) + (flags_ & 8 ? 1 : 0));
        double u[5] = {0, 0, 0, 0, 0};
        Search(u);
        double values[5];
        // The search works in normalised units, so its result is mapped back through the centre
        // and half range of each parameter before Corners can use it.
        for (int i = 0; i < n; ++i) values[i] = centre[i] + halfRange[i] * u[i];
        Corners(values, corners);
        const double result = fom(corners);
        fom_ = nullptr;
        return result;
    }

    // The candidate of values: translation in grid steps, then by flags & 14 rotation, scale and aspect.
    void Corners(double const* v, Vector corners[4]) const {
        double rotation = 0, scale = 0, stretch = 0;
        // The slot of a parameter depends on which others are active: scale is v[2] on its own but
        // v[3] when rotation is searched as well.
        switch (flags_ & 14) {
            case 2: scale = v[2]; break;
            case 4: rotation = v[2]; break;
            case 6: rotation = v[2]; scale = v[3]; break;
            case 14: rotation = v[2]; scale = v[3]; stretch = v[4]; break;
            default: break;
        }
        const ZPlanarGrid& g = st_.grid;
        const QvPoint c{st_.centre.x + v[0] * g.xStep, st_.centre.y + v[1] * g.yStep};
        // The exponential makes opposite steps reciprocal: with a step of 0.1, +2 gives about
        // 1.221 and -2 about 0.819.
        const double s = g.scaleStep != 0 ? std::exp(scale * g.scaleStep) : 1;
        // The factor 0.4 maps the parameter limit of 2.5 to the full aspect range: with a range of
        // 0.2, k runs from 0.8 to 1.2.
        const double k = 1 + stretch * st_.aspectRange * 0.4;
        ZPlanarCandidate(st_.offsets, c, s, rotation * g.rotationStep, k, aspect_, corners);
    }

  private:
    Search2D const& st_;
    int flags_;
    double aspect_;
    ZPlanarRefineFOM* fom_ = nullptr;
};

}  // namespace

int ZRunPlanar2D(ZPlanarSearchInput const& input, ZPlanarSearchImages& images, int frame,
                 ZPlanarSearchResult* result) {
    Search2D st;
    // The order matters: Setup fills the reach that PrepareCurrent is given.
    if (!result || !Setup(input, images, st) || !images.PrepareCurrent(frame, st.reach)) return 0;
    const double aspect = images.Aspect();
    const ZPlanarGrid& g = st.grid;
    // Builds grid candidate j and tells whether it fits the outline. It reads the centre and
    // offsets through st, so its results change once those are replaced. Aspect stays at 1 here
    // and is varied only by the refinement.
    auto candidate = [&](int64_t j, Vector corners[4]) {
        const ZPlanarGridOffsets o = ZPlanarGridAt(g, j);
        const double s = g.nscale >= 2 ? std::exp(o.scale * g.scaleStep) : 1;
        const QvPoint c{st.centre.x + o.x * g.xStep, st.centre.y + o.y * g.yStep};
        ZPlanarCandidate(st.offsets, c, s, o.rotation * g.rotationStep, 1, aspect, corners);
        return ZPlanarInOutline(corners, false, st.outline);
    };
    double fom = 0;
    const int64_t best = ZRunPlanarGrid(ZPlanarLevelMatch(images, true, input.matchMethod), g.Count(), candidate, &fom);
    if (best < 0) return 0;
    Vector corners[4];
    // The grid search yields just an index, so the winning corners are rebuilt, and this must
    // happen before st is overwritten below.
    candidate(best, corners);
    // Recentring makes the winner the new origin: a parameter vector of zeros in the refinement
    // reproduces these corners.
    st.centre = ZPlanarBilinearPoint(corners, input.refPoint, false);
    for (int i = 0; i < 4; ++i) st.offsets[i] = {corners[i].x - st.centre.x, corners[i].y - st.centre.y};
    // Any other refinement value keeps the grid's corners and figure of merit.
    if (input.refinement >= 0 && input.refinement <= 2) {
        Planar2DVarMet refine(st, input.flags, aspect);
        fom = refine.MainOptim(ZPlanarLevelMatch(images, input.refinement == 0, input.matchMethod), corners);
    }
    for (int i = 0; i < 4; ++i) result->corners[i] = corners[i];
    result->position = ZPlanarBilinearPoint(corners, input.refPoint, false);
    result->fom = fom / images.WhiteLevel();
    return 1;
}

// The answer goes out through outside, while the return value is 0 on every path. Without a last
// good position the box is the single point (0, 0).
int ZRunPlanarTulmo(ZPlanarSearchInput const& input, bool hasLastGood, DRect const& roi, int width, int height,
                    double aspect, bool* outside) {
    if (!outside) return 0;
    DRect box{0, 0, 0, 0};
    if (hasLastGood) {
        const QvPoint m = ZPlanarBilinearPoint(input.corners, input.refPoint, false);
        QvPoint offsets[4];
        for (int i = 0; i < 4; ++i) offsets[i] = {input.corners[i].x - m.x, input.corners[i].y - m.y};
        Vector corners[4];
        // The quad is placed at the search position unrotated and unscaled, but stretched by the
        // full aspect range.
        ZPlanarCandidate(offsets, input.searchPos, 1, 0, 1 + input.aspectRange, aspect, corners);
        box = ZPlanarEmptyBox();
        for (Vector const& c : corners) ZPlanarBoxAdd(box, c.x, c.y);
    }
    // The margin is 3 / width, so 1/640 for a width of 1920. The comparisons are strict, so a box
    // exactly on the margin still counts as inside.
    const double mx = 3.0 / width, my = 3.0 / height;
    *outside = roi.left + mx > box.left || box.right > roi.right - mx || roi.top + my > box.top ||
               box.bottom > roi.bottom - my;
    return 0;
}
