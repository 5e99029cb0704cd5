#pragma once
// One double lane for the radial row kernels (libquorvista/RadialRowKernels.h): the scalar build the tests
// hold the AVX and AVX-512 builds to, with float and double pairs. Internal linkage, as the other lanes.

#include <cmath>
#include <limits>

namespace QuorvistaLib {
namespace {

constexpr int kLanes = 1;

struct V {
    double v;
};

V Set(double a) { return {a}; }
V operator+(V a, V b) { return {a.v + b.v}; }
V operator-(V a, V b) { return {a.v - b.v}; }
V operator*(V a, V b) { return {a.v * b.v}; }
V operator/(V a, V b) { return {a.v / b.v}; }
V Abs(V a) { return {std::fabs(a.v)}; }
// As the vector forms: a unless b > a.
V Max(V a, V b) { return b.v > a.v ? b : a; }
V LaneIndex() { return {0}; }

using Mask = bool;
Mask Less(V a, V b) { return a.v < b.v; }
Mask LessEqual(V a, V b) { return a.v <= b.v; }
Mask Greater(V a, V b) { return a.v > b.v; }
Mask GreaterEqual(V a, V b) { return a.v >= b.v; }
Mask Equal(V a, V b) { return a.v == b.v; }
Mask And(Mask a, Mask b) { return a && b; }
Mask AndNot(Mask a, Mask b) { return a && !b; }
Mask Or(Mask a, Mask b) { return a || b; }
Mask NoLanes() { return false; }
Mask AllLanes() { return true; }
V Select(Mask m, V yes, V no) { return m ? yes : no; }
bool All(Mask m) { return m; }
bool Any(Mask m) { return m; }

// The one lane's pair at out, whatever the stride between lanes' pairs.
template <class Out>
void StorePairs(V x, V y, Mask ok, Out* out, int = 2) {
    out[0] = ok ? Out(x.v) : std::numeric_limits<Out>::quiet_NaN();
    out[1] = ok ? Out(y.v) : std::numeric_limits<Out>::quiet_NaN();
}

}  // namespace
}  // namespace QuorvistaLib
