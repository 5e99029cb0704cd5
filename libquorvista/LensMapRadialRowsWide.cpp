// The radial lens map rows in eight-lane AVX-512; called only where the processor has AVX-512F and DQ.

#include "libquorvista/RadialLanes512.h"
#include "libquorvista/RadialRowKernels.h"

namespace QuorvistaLib {

void RadialRowWide(const double* a, RadialRowKind kind, const RowMap& m, int count, float* out) {
    RadialRow(a, kind, m, count, out);
}

}  // namespace QuorvistaLib
