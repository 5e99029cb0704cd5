// Lens map rows of the radial 4th-order lenses and of identity engines: the row's constants, then the
// kernels of RadialRowKernels.h in plain AVX or, where the processor has them, with fused multiply-add or
// in AVX-512.

#include "Mave/Base/CpuFeatures.h"
#include "libquorvista/LensMap.h"
#include "libquorvista/RadialLanes256.h"
#include "libquorvista/RadialRowKernels.h"

namespace QuorvistaLib {

void RadialRowPlain(const double* a, RadialRowKind kind, const RowMap& m, int count, float* out) {
    RadialRow(a, kind, m, count, out);
}

bool LensMapImpl::hasWideRows() const {
    return engine_.identity || engine_.model.type == kLensRadial4 || engine_.model.type == kLensStdRadial4;
}

void LensMapImpl::computeWideRow(int y, int x0, int count, float* out) const {
    const SolverLensEngine& e = engine_;
    const double* a = e.model.adv;
    const bool remove = isRemove();
    // Columns to the lens input: lensApply for the remove workflows, lensRemove for the apply ones (type 2
    // removes and type 6 applies by the Newton inverse; the other directions are the polynomial itself).
    RowMap m;
    double vy, du;
    if (remove) {
        m.u0 = (x0 * axisX_.removeScale + axisX_.removeOffset) * invZoom_;
        du = axisX_.removeScale * invZoom_;
        vy = (y * axisY_.removeScale + axisY_.removeOffset) * invZoom_;
    } else {
        m.u0 = x0 * axisX_.applyScale + axisX_.applyOffset;
        du = axisX_.applyScale;
        vy = y * axisY_.applyScale + axisY_.applyOffset;
    }
    m.du = du;
    m.v = vy;
    if (!e.identity) {
        m.u0 = remove ? e.toNormX * m.u0 : e.toNormX * (m.u0 - a[6]);
        m.du = e.toNormX * du;
        m.v = remove ? e.toNormY * vy : e.toNormY * (vy - a[7]);
    }
    // Lens output to source position.
    const double fx = e.identity ? 1 : e.fromNormX, fy = e.identity ? 1 : e.fromNormY;
    const double ox = e.identity || !remove ? 0 : a[6], oy = e.identity || !remove ? 0 : a[7];
    if (remove) {
        m.sxs = fx * axisX_.half;
        m.sx0 = ox * axisX_.half + axisX_.centre;
        m.sys = fy * axisY_.half;
        m.sy0 = oy * axisY_.half + axisY_.centre;
    } else {
        m.sxs = fx * zoom_ * axisX_.outputScale;
        m.sx0 = axisX_.outputOffset;
        m.sys = fy * zoom_ * axisY_.outputScale;
        m.sy0 = axisY_.outputOffset;
    }
    const RadialRowKind kind = e.identity                                 ? RadialRowKind::Identity
                               : remove == (e.model.type == kLensRadial4) ? RadialRowKind::Explicit
                                                                          : RadialRowKind::Newton;
    const uint32_t wide = kCpuAvx512F | kCpuAvx512Dq | kCpuFma, fused = kCpuAvx2 | kCpuFma;
    const auto row = (cpu_features & wide) == wide     ? RadialRowWide
                     : (cpu_features & fused) == fused ? RadialRowFused
                                                       : RadialRowPlain;
    row(a, kind, m, count, out);
}

}  // namespace QuorvistaLib
