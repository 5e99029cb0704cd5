// Lens map rows of the radial 4th-order lenses and of identity engines: the row's steps, then the kernels
// of RadialRowKernels.h in AVX or, where the processor has it, in AVX-512; both give the same bits.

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

RadialRowTask LensMapImpl::radialRowTask(int y, int x0) const {
    const SolverLensEngine& e = engine_;
    const double* a = e.model.adv;
    const bool remove = isRemove();
    // sourcePosition's steps: lensApply for the remove workflows, lensRemove for the apply ones (type 2
    // removes and type 6 applies by the Newton inverse; the other directions are the polynomial itself).
    const auto steps = [&](const Axis& axis, double toNorm, double fromNorm, double lensCentre) {
        RowAxis s;
        s.scale = remove ? axis.removeScale : axis.applyScale;
        s.offset = remove ? axis.removeOffset : axis.applyOffset;
        s.zoom = remove ? invZoom_ : 1;
        s.centre = e.identity || remove ? 0 : lensCentre;
        s.toNorm = e.identity ? 1 : toNorm;
        s.fromNorm = e.identity ? 1 : fromNorm;
        s.shift = e.identity || !remove ? -0.0 : lensCentre;
        s.outZoom = remove ? 1 : zoom_;
        s.outScale = remove ? axis.half : axis.outputScale;
        s.outOffset = remove ? axis.centre : axis.outputOffset;
        return s;
    };
    const RowMap m{steps(axisX_, e.toNormX, e.fromNormX, a[6]), steps(axisY_, e.toNormY, e.fromNormY, a[7]),
                   y, x0};
    const RadialRowKind kind = e.identity                                 ? RadialRowKind::Identity
                               : remove == (e.model.type == kLensRadial4) ? RadialRowKind::Explicit
                                                                          : RadialRowKind::Newton;
    return {a, kind, m};
}

void LensMapImpl::computeWideRow(int y, int x0, int count, float* out) const {
    const RadialRowTask task = radialRowTask(y, x0);
    const uint32_t wide = kCpuAvx512F | kCpuAvx512Dq;
    const auto row = (cpu_features & wide) == wide ? RadialRowWide : RadialRowPlain;
    row(task.a, task.kind, task.map, count, out);
}

}  // namespace QuorvistaLib
