#pragma once
// The row kernels of the radial 4th-order lens maps, kLanes columns at a time in double lanes; internal to
// the lens map. Each including file first includes the lanes it is compiled for (RadialLanes256.h in AVX,
// RadialLanes512.h in AVX-512): everything here has internal linkage, so each keeps its own build of it.
//
// Every path runs one algorithm whose result for a pixel depends only on the pixel, never on the lane
// count, the span asked for or the thread: machines of a render farm make the same frames.
// - Explicit direction: the polynomial along the row, with the engine's fold test where its verdict lies
//   within rounding of changing.
// - Newton direction: each row is cut into chains of kChainColumns columns at multiples of kChainColumns.
//   Along a chain, column x starts from its own solutions at x − 8, x − 16, x − 24 and x − 32 (a cubic
//   through them once all four converged, lower orders before) and takes Newton steps with the engine's
//   stopping rules, at most kWarmSteps; one step nearly always meets the engine's convergence test, where
//   the engine's start at half the target needs five or more. A column without converged solutions
//   behind it (a chain's first block, or past a fold), or whose warm start does not converge, takes the
//   engine's own iteration from half its target, so that pixels near a fold get the engine's verdict.

#include <algorithm>
#include <cstring>

#include "libquorvista/RadialPolynomial.h"
#include "libquorvista/RadialRows.h"

namespace QuorvistaLib {
namespace {

// The engine's lens input of a column or row (the steps of RowAxis, in their order).
double EngineInput(const RowAxis& a, double pixel) {
    return a.toNorm * ((pixel * a.scale + a.offset) * a.zoom - a.centre);
}

V EngineInput(const RowAxis& a, V pixel) {
    return a.toNorm * ((pixel * a.scale + a.offset) * a.zoom - a.centre);
}

V Columns(int column) { return Set(double(column)) + LaneIndex(); }

// The engine's lens inputs of columns column .. column + kLanes − 1 of the row.
Point EngineInputs(const RowMap& m, int column) {
    return {EngineInput(m.x, Columns(column)), Set(EngineInput(m.y, double(m.row)))};
}

// The row's steps folded into one multiply and one add per axis: lens input u = column · du + u0 (v for the
// row), source position of lens output f: f · scale + offset.
struct RowLine {
    double du, u0, v;
    double xScale, xOffset, yScale, yOffset;

    explicit RowLine(const RowMap& m)
        : du(m.x.toNorm * (m.x.scale * m.x.zoom)),
          u0(m.x.toNorm * (m.x.offset * m.x.zoom - m.x.centre)),
          v(EngineInput(m.y, double(m.row))),
          xScale(m.x.fromNorm * m.x.outZoom * m.x.outScale),
          xOffset(m.x.shift * m.x.outZoom * m.x.outScale + m.x.outOffset),
          yScale(m.y.fromNorm * m.y.outZoom * m.y.outScale),
          yOffset(m.y.shift * m.y.outZoom * m.y.outScale + m.y.outOffset) {}

    Point inputs(int column) const { return {Columns(column) * du + u0, Set(v)}; }
};

// Stores the source pairs x, y of columns column .. column + kLanes − 1 (NaN where ok is clear); only
// those of the span x0 .. x0 + count − 1 are written, to out (which holds column x0).
template <class Out>
void Store(V x, V y, Mask ok, int column, int x0, int count, Out* out) {
    const int first = std::max(column, x0), last = std::min(column + kLanes, x0 + count);
    if (first == column && last == column + kLanes) return StorePairs(x, y, ok, out + 2 * (column - x0));
    if (first >= last) return;
    Out pairs[2 * kLanes];
    StorePairs(x, y, ok, pairs);
    std::memcpy(out + 2 * (first - x0), pairs + 2 * (first - column), sizeof(Out) * 2 * (last - first));
}

template <class Out>
void StoreLensOutput(const RowLine& line, Point f, Mask ok, int column, int x0, int count, Out* out) {
    Store(f.x * line.xScale + line.xOffset, f.y * line.yScale + line.yOffset, ok, column, x0, count, out);
}

// Rows whose lens output is the input itself: the steps of RowAxis in their order, as the single-position
// path takes them.
V EnginePosition(const RowAxis& a, V f) {
    return (a.fromNorm * f + a.shift) * a.outZoom * a.outScale + a.outOffset;
}

template <class Out>
void IdentityRow(const RowMap& m, int count, Out* out) {
    for (int column = m.x0; column < m.x0 + count; column += kLanes) {
        const Point p = EngineInputs(m, column);
        Store(EnginePosition(m.x, p.x), EnginePosition(m.y, p.y), AllLanes(), column, m.x0, count, out);
    }
}

// The explicit polynomial along the row and whether each point lies before the fold: the row's
// polynomials for the value and for the engine's outward probe (the point scaled by 1.0001), and the
// engine's own test for lanes whose verdict lies within rounding of changing.
template <class Out>
void ExplicitRow(const Radial4& poly, const RowMap& m, int count, Out* out) {
    constexpr double kProbe = 1.0001;
    const RowLine line(m);
    const RowPolynomial row(poly.a, line.v), probe(poly.a, kProbe * line.v);
    for (int column = m.x0; column < m.x0 + count; column += kLanes) {
        const V u = line.inputs(column).x, pu = kProbe * u;
        const V q = u * u;
        const Point f = row.value(u, q);
        const Point moved = probe.value(pu, pu * pu);
        const V R = row.radial(q);
        const V outward = (moved.x - f.x) * f.x + (moved.y - f.y) * f.y;
        Mask ok = And(Greater(outward, Set(0)), Greater(R, Set(0)));
        // Rounding moves outward by far less than 1e-12 |f|² and R by far less than 1e-9; NaN is unsure.
        const Mask sure =
            And(Greater(Abs(outward), 1e-12 * (f.x * f.x + f.y * f.y)), Greater(Abs(R), Set(1e-9)));
        if (!All(sure)) ok = Choose(sure, ok, poly.inside(EngineInputs(m, column)));
        StoreLensOutput(line, f, ok, column, m.x0, count, out);
    }
}

// Columns a lane's solutions lie apart along a chain: a multiple of every lane count.
constexpr int kBlock = 8;
constexpr int kBlockVectors = kBlock / kLanes;
constexpr int kChainColumns = 1024;
constexpr int kWarmSteps = 4;
constexpr int kHistory = 4;
// Chains advanced side by side: four vectors in one Newton run hide each step's latency (of one to four,
// four was the fastest in the warp benchmark's map building).
constexpr int kSideBySide = kBlockVectors >= 4 ? 1 : 4 / kBlockVectors;

struct Chain {
    int column, end;  // the next block's first column; the chain's end
    // Per vector of the block: the last solutions, newest first, and known[n], the lanes whose last n + 1
    // solutions all converged.
    Point solution[kBlockVectors][kHistory];
    Mask known[kBlockVectors][kHistory];

    void begin(int first, int last) {
        column = first;
        end = last;
        for (int j = 0; j < kBlockVectors; ++j)
            for (int n = 0; n < kHistory; ++n) {
                solution[j][n] = {Set(0), Set(0)};
                known[j][n] = NoLanes();
            }
    }

    bool open() const { return column < end; }

    V predict(int j, V Point::*c) const {
        const Point* h = solution[j];
        const V cubic = 4 * (h[0].*c + h[2].*c) - 6 * h[1].*c - h[3].*c;
        if (All(known[j][3])) return cubic;  // the same as the selects below
        const V parabola = 3 * (h[0].*c - h[1].*c) + h[2].*c;
        const V line = 2 * h[0].*c - h[1].*c;
        return Select(known[j][3], cubic, Select(known[j][2], parabola, Select(known[j][1], line, h[0].*c)));
    }

    void remember(int j, Point p, Mask ok) {
        for (int n = kHistory - 1; n > 0; --n) {
            solution[j][n] = solution[j][n - 1];
            known[j][n] = And(known[j][n - 1], ok);
        }
        solution[j][0] = p;
        known[j][0] = ok;
    }
};

// The next block of each of G chains.
template <int G, class Out>
void AdvanceChains(const Radial4& poly, const RowMap& m, const RowLine& line, Chain* const* chains, int count,
                   Out* out) {
    constexpr int K = G * kBlockVectors;
    Point t[K], p[K];
    Mask warm[K], ok[K], cold[K];
    for (int g = 0; g < G; ++g)
        for (int j = 0; j < kBlockVectors; ++j) {
            const int k = g * kBlockVectors + j;
            t[k] = line.inputs(chains[g]->column + j * kLanes);
            p[k] = {chains[g]->predict(j, &Point::x), chains[g]->predict(j, &Point::y)};
            warm[k] = chains[g]->known[j][0];
        }
    GatheredRadial4{poly.a}.newton<K>(t, warm, kWarmSteps, p, ok);
    bool anyCold = false;
    for (int k = 0; k < K; ++k) {
        cold[k] = AndNot(AllLanes(), ok[k]);
        anyCold = anyCold || Any(cold[k]);
    }
    if (anyCold) {
        Point engine[K], q[K];
        Mask converged[K];
        for (int k = 0; k < K; ++k)
            engine[k] = EngineInputs(m, chains[k / kBlockVectors]->column + k % kBlockVectors * kLanes);
        poly.invert<K>(engine, cold, q, converged);
        for (int k = 0; k < K; ++k) {
            p[k] = {Select(cold[k], q[k].x, p[k].x), Select(cold[k], q[k].y, p[k].y)};
            ok[k] = Or(ok[k], converged[k]);
        }
    }
    for (int g = 0; g < G; ++g) {
        Chain& chain = *chains[g];
        for (int j = 0; j < kBlockVectors; ++j) {
            const int k = g * kBlockVectors + j;
            chain.remember(j, p[k], ok[k]);
            StoreLensOutput(line, p[k], ok[k], chain.column + j * kLanes, m.x0, count, out);
        }
        chain.column += kBlock;
    }
}

int FloorToMultiple(int x, int step) { return (x >= 0 ? x : x - step + 1) / step * step; }

template <class Out>
void NewtonRow(const Radial4& poly, const RowMap& m, int count, Out* out) {
    const RowLine line(m);
    const int end = m.x0 + count;
    int start = FloorToMultiple(m.x0, kChainColumns);
    while (start < end) {
        Chain chains[kSideBySide];
        Chain* open[kSideBySide];
        int n = 0;
        for (; n < kSideBySide && start < end; ++n, start += kChainColumns) {
            chains[n].begin(start, std::min(end, start + kChainColumns));
            open[n] = &chains[n];
        }
        if (n == kSideBySide)
            while (std::all_of(open, open + n, [](const Chain* c) { return c->open(); }))
                AdvanceChains<kSideBySide>(poly, m, line, open, count, out);
        for (int i = 0; i < n; ++i)
            while (chains[i].open()) AdvanceChains<1>(poly, m, line, &open[i], count, out);
    }
}

template <class Out>
void RadialRow(const double* a, RadialRowKind kind, const RowMap& m, int count, Out* out) {
    const Radial4 poly{a};
    switch (kind) {
        case RadialRowKind::Identity:
            return IdentityRow(m, count, out);
        case RadialRowKind::Explicit:
            return ExplicitRow(poly, m, count, out);
        case RadialRowKind::Newton:
            return NewtonRow(poly, m, count, out);
    }
}

}  // namespace
}  // namespace QuorvistaLib
