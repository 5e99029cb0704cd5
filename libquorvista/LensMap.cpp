/*
 * Works out which source position each output pixel samples, for one lens, geometry and workflow.
 * The constructor folds the sizes and the lens centre into per-axis scales and offsets, so a
 * position takes one linear step into normalised coordinates, the engine's lens function, and one
 * linear step out to source pixels. sourceRow answers from the cache or has computeRow fill the
 * row, through the radial kernels where they serve the map and through sourcePosition otherwise.
 */
#include "libquorvista/LensMap.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include "Mave/Base/CpuFeatures.h"
#include "Mave/Main/lens/WarpFilterTables.h"

namespace QuorvistaLib {
namespace {

// Sizes become divisors in the aspect and the axis scales, so none may be 0.
PixelSize AtLeastOne(PixelSize s) { return {std::max(s.width, 1), std::max(s.height, 1)}; }

bool IsRemoveWorkflow(LensWorkflow w) { return w != LensWorkflow::ApplyWF2 && w != LensWorkflow::ApplyWF0; }

bool IsZeroPass(LensWorkflow w) { return w == LensWorkflow::RemoveWF0 || w == LensWorkflow::ApplyWF0; }

// The normalising plate: the distorted size for the zero-pass workflows, else the undistorted size.
PixelSize NormalisingSize(const LensGeometry& g, LensWorkflow w) {
    return IsZeroPass(w) ? AtLeastOne(g.distortedSize) : AtLeastOne(g.undistortedSize);
}

double ImageAspect(const LensGeometry& g, LensWorkflow w) {
    const PixelSize s = NormalisingSize(g, w);
    // The double pixelAspect enters before the division, so nothing truncates: 1920 by 1080 with
    // square pixels gives about 1.778.
    return s.width * g.pixelAspect / s.height;
}

// The lens record the engine works with: the lens centre taken out, wherever the model keeps it. The
// process's global set-up runs first, before anything of the first map is built.
SolverLensModel EngineRecord(const LensDistortion& lens) {
    ensureGlobalSetup();
    LensDistortion centred = lens;
    // The constructor puts the centre into Axis::centre, so leaving it in the record would apply
    // it twice. A model without these parameters refuses the write and stays unchanged.
    centred.setCoefficient(kLensParamCentreX, 0);
    centred.setCoefficient(kLensParamCentreY, 0);
    return toSolverLensModel(centred);
}

// Output size of a workflow: the maps of the remove workflows make the undistorted plate.
PixelSize OutputSize(const LensGeometry& g, LensWorkflow w) {
    return IsRemoveWorkflow(w) ? AtLeastOne(g.undistortedSize) : AtLeastOne(g.distortedSize);
}

}  // namespace

void ensureGlobalSetup() {
    static std::once_flag once;
    std::call_once(once, [] {
        CheckCPUFeatures();
        ZBuildZSampleFilters();
    });
}

LensMapImpl::LensMapImpl(const LensDistortion& lens, const LensGeometry& geometry, LensWorkflow workflow)
    : lens_(lens),
      geometry_(geometry),
      workflow_(workflow),
      engine_(EngineRecord(lens), ImageAspect(geometry, workflow)),
      cache_(OutputSize(geometry, workflow).width, OutputSize(geometry, workflow).height) {
    const PixelSize E = AtLeastOne(geometry.distortedSize);
    const PixelSize W = {geometry.paddedSize.width > 0 ? geometry.paddedSize.width : E.width,
                         geometry.paddedSize.height > 0 ? geometry.paddedSize.height : E.height};
    const PixelSize U = AtLeastOne(geometry.undistortedSize);
    const PixelSize S = NormalisingSize(geometry, workflow);

    // The zoom belongs to "Undistorted 1" only; the other workflows ignore it.
    zoom_ = workflow == LensWorkflow::RemoveWF1 && geometry.zoomFactor != 0 ? geometry.zoomFactor : 1;
    invZoom_ = 1 / zoom_;

    const double cx = lens.coefficient(kLensParamCentreX).value_or(0);
    const double cy = lens.coefficient(kLensParamCentreY).value_or(0);
    const auto axis = [&](double e, double w, double u, double s, double c) {
        Axis a;
        a.half = workflow == LensWorkflow::RemoveWF1 ? w / 2 : s / 2;
        // The centre c counts in half sizes from the middle: with e 1920, c 0 gives column 959.5
        // and c 0.1 gives 1055.5.
        a.centre = (c + 1) / 2 * e - 0.5;
        a.removeScale = 2 / s;
        // The middle output column, (u - 1) / 2, lands on 0. With u and s both 100, column 0 gives
        // -0.99 and column 99 gives 0.99.
        a.removeOffset = (1 - u) / s;
        a.applyScale = 1 / a.half;
        a.applyOffset = -a.centre / a.half;
        a.outputScale = s / 2;
        a.outputOffset = (u - 1) / 2;
        return a;
    };
    axisX_ = axis(E.width, W.width, U.width, S.width, cx);
    axisY_ = axis(E.height, W.height, U.height, S.height, cy);
}

bool LensMapImpl::isRemove() const { return IsRemoveWorkflow(workflow_); }

bool LensMapImpl::sourcePosition(int x, int y, double* sx, double* sy) const {
    QvPoint p;
    int inside = 1;
    if (isRemove()) {
        p = {(x * axisX_.removeScale + axisX_.removeOffset) * invZoom_,
             (y * axisY_.removeScale + axisY_.removeOffset) * invZoom_};
        // An identity engine skips the lens and leaves inside at 1. Otherwise inside starts at 0,
        // so the position counts only if lensApply sets it; the lensRemove branch starts from 1.
        if (!engine_.identity) {
            inside = 0;
            p = (engine_.*engine_.lensApply)(p, 1, &inside);
        }
        *sx = p.x * axisX_.half + axisX_.centre;
        *sy = p.y * axisY_.half + axisY_.centre;
    } else {
        p = {x * axisX_.applyScale + axisX_.applyOffset, y * axisY_.applyScale + axisY_.applyOffset};
        if (!engine_.identity) p = (engine_.*engine_.lensRemove)(p, 1, &inside);
        *sx = p.x * zoom_ * axisX_.outputScale + axisX_.outputOffset;
        *sy = p.y * zoom_ * axisY_.outputScale + axisY_.outputOffset;
    }
    return inside != 0;
}

void LensMapImpl::computeRow(int y, int x0, int x1, float* out) const {
    if (hasWideRows()) return computeWideRow(y, x0, x1 - x0, out);
    const float none = std::numeric_limits<float>::quiet_NaN();
    for (int x = x0; x < x1; ++x, out += 2) {
        double sx, sy;
        const bool inside = sourcePosition(x, y, &sx, &sy);
        out[0] = inside ? float(sx) : none;
        out[1] = inside ? float(sy) : none;
    }
}

const float* LensMapImpl::sourceRow(int y, int x0, int x1, float* scratch) const {
    const int cachedWidth = cache_.width();
    if (x0 >= 0 && x1 <= cachedWidth)
        if (const float* row = cache_.row(y)) return row + 2 * x0;
    // Only a request for exactly the cached columns can be computed straight into a claimed row,
    // and publish must follow the last write to it. Without a claim the work goes to scratch.
    if (x0 == 0 && x1 == cachedWidth)
        if (float* row = cache_.claim(y)) {
            computeRow(y, x0, x1, row);
            cache_.publish(y);
            return row;
        }
    computeRow(y, x0, x1, scratch);
    // Hands over the address of column 0: with x0 = -3 that is scratch + 6 floats. Requiring x0 <=
    // 0 keeps the pointer inside scratch, and x1 must reach the cached width for the row to be
    // complete.
    if (cachedWidth > 0 && x0 <= 0 && x1 >= cachedWidth) cache_.store(y, scratch - 2 * int64_t(x0));
    return scratch;
}

}  // namespace QuorvistaLib
