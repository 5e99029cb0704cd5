// The radial lens map rows compiled for AVX2 with fused multiply-add; called only where the processor has
// both.

#include "libquorvista/RadialLanes256.h"
#include "libquorvista/RadialRowKernels.h"

namespace QuorvistaLib {

void RadialRowFused(const double* a, RadialRowKind kind, const RowMap& m, int count, float* out) {
    RadialRow(a, kind, m, count, out);
}

}  // namespace QuorvistaLib
