#pragma once
// The row kernels of the radial 4th-order lens maps, kLanes columns at a time in double lanes; internal to
// the lens map. Each including file first includes the lanes it is compiled for (RadialLanes256.h in AVX,
// RadialLanes512.h in AVX-512): everything here has internal linkage, so each keeps its own build of it.
//
// Every path runs one algorithm whose result for a pixel depends only on the pixel, never on the lane
// count, the span asked for or the thread: machines of a render farm make the same frames.
// - Explicit direction: the polynomial along the row, with the engine's fold test where its verdict lies
//   within rounding of changing.
// - Newton direction: a row is cut into chains of kChainColumns columns at multiples of kChainColumns,
//   and the lanes walk kGroupChains chains side by side, a column a step. Column x starts from a cubic
//   through its chain's solutions at x − 1 … x − 4 (lower orders while fewer converged), within about
//   1e-13 of the normalised plate, and takes one chord step with the inverse Jacobian of its chain's
//   solution at most kRefresh columns back (taken afresh at every kRefresh-th column's solution). Where the
//   chord step is not below kChordLimit, it takes Newton steps with the engine's stopping rules instead
//   (at most kWarmSteps). A column without converged solutions behind it (a chain's first column, or
//   past a fold), or whose steps do not converge, takes the engine's own iteration from half its target,
//   so that pixels near a fold get the engine's verdict. While every lane of a group has its cubic and its
//   chord, its columns run in a lean loop (SettledColumns), the same operations.

#include <algorithm>
#include <cstring>
#include <limits>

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
// row), source position of lens output f: f · scale + offset; in every lane, set once per row.
struct RowLine {
    double v;
    V du, u0, xScale, xOffset, yScale, yOffset;

    explicit RowLine(const RowMap& m)
        : v(EngineInput(m.y, double(m.row))),
          du(Set(m.x.toNorm * (m.x.scale * m.x.zoom))),
          u0(Set(m.x.toNorm * (m.x.offset * m.x.zoom - m.x.centre))),
          xScale(Set(m.x.fromNorm * m.x.outZoom * m.x.outScale)),
          xOffset(Set(m.x.shift * m.x.outZoom * m.x.outScale + m.x.outOffset)),
          yScale(Set(m.y.fromNorm * m.y.outZoom * m.y.outScale)),
          yOffset(Set(m.y.shift * m.y.outZoom * m.y.outScale + m.y.outOffset)) {}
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
    V columns = Columns(m.x0);  // whole numbers: the steps are exact
    for (int column = m.x0; column < m.x0 + count; column += kLanes, columns = columns + Set(kLanes)) {
        const V u = columns * line.du + line.u0, pu = kProbe * u;
        const V q = u * u;
        const Point f = row.value(u, q);
        const Point moved = probe.value(pu, pu * pu);
        const V R = row.radial(q);
        const V outward = (moved.x - f.x) * f.x + (moved.y - f.y) * f.y;
        // Rounding moves outward by far less than 1e-12 |f|² and R by far less than 1e-9; NaN is unsure.
        const V margin = 1e-12 * (f.x * f.x + f.y * f.y);
        Mask ok = And(Greater(outward, margin), Greater(R, Set(1e-9)));  // surely before the fold
        if (!All(ok)) {
            const Mask sure = And(Greater(Abs(outward), margin), Greater(Abs(R), Set(1e-9)));
            ok = And(Greater(outward, Set(0)), Greater(R, Set(0)));
            if (!All(sure)) ok = Choose(sure, ok, poly.inside(EngineInputs(m, column)));
        }
        StoreLensOutput(line, f, ok, column, m.x0, count, out);
    }
}

// The Newton direction. Lanes walk chains of kChainColumns columns side by side, a chain starting at each
// multiple of kChainColumns; each lane does what its own chain needs, so a group of kGroupChains chains
// gives the same bits in any lane count.
constexpr int kChainColumns = 256;
constexpr int kGroupChains = 16;
constexpr int kChainVectors = kGroupChains / kLanes;
constexpr int kHistory = 4;
// Columns between a lane's exact Jacobians, whose inverse its chord steps take in between.
constexpr int kRefresh = 16;
constexpr int kWarmSteps = 4;
// A chord step below this in both coordinates is taken as the solution: its Jacobian is at most kRefresh
// columns old, so the error it leaves is a few hundredths of the step (1e-10 made errors of 5e-9 px).
constexpr double kChordLimit = 1e-12;

// The start of a column from its chain's solutions h0 … h3 at one … four columns back: the cubic through
// them.
V Cubic(V h0, V h1, V h2, V h3) { return 4 * (h0 + h2) - 6 * h1 - h3; }

// Slots of the rings of solutions: one more than the history, so that a column's solution may be written
// before the column is known to be done, without losing one its steps still read.
constexpr int kRing = kHistory + 1;

// The state of one vector of chains. The last kHistory solutions and their convergence lie in rings, the
// solution of chain column i at slot i % kRing, so that a step moves nothing.
struct ChainLanes {
    Point solution[kRing];
    Mask converged[kRing];
    Jacobian chord;  // the inverse Jacobian of the chord steps, in the lanes of hasChord
    Mask hasChord;

    ChainLanes() {
        for (int n = 0; n < kRing; ++n) {
            solution[n] = {Set(0), Set(0)};
            converged[n] = NoLanes();
        }
        chord = {Set(0), Set(0), Set(0), Set(0)};
        hasChord = NoLanes();
    }

    // The solution of column i − 1 − n, and known[n]: the lanes whose solutions of columns i − 1 … i − 1 − n
    // all converged.
    const Point& last(int i, int n) const { return solution[(i + kRing - 1 - n) % kRing]; }
    void known(int i, Mask* k) const {
        k[0] = converged[(i + kRing - 1) % kRing];
        for (int n = 1; n < kHistory; ++n) k[n] = And(k[n - 1], converged[(i + kRing - 1 - n) % kRing]);
    }

    // The start of column i: a cubic through the last four solutions, lower orders while fewer converged.
    Point predict(int i, const Mask* k) const {
        const Point &h0 = last(i, 0), &h1 = last(i, 1), &h2 = last(i, 2), &h3 = last(i, 3);
        const auto cubic = [&](V Point::*c) { return Cubic(h0.*c, h1.*c, h2.*c, h3.*c); };
        if (All(k[3])) return {cubic(&Point::x), cubic(&Point::y)};  // the same as the selects below
        const auto lower = [&](V Point::*c) {
            const V parabola = 3 * (h0.*c - h1.*c) + h2.*c;
            const V line = 2 * h0.*c - h1.*c;
            return Select(k[3], cubic(c), Select(k[2], parabola, Select(k[1], line, h0.*c)));
        };
        return {lower(&Point::x), lower(&Point::y)};
    }

    void remember(int i, Point p, Mask ok) {
        solution[i % kRing] = p;
        converged[i % kRing] = ok;
        hasChord = And(hasChord, ok);
    }
};

// The first columns of the chains of each vector of a group whose first chain starts at column first
// (whole numbers, so that adding a chain column to them is exact).
struct ChainStarts {
    V column[kChainVectors];

    explicit ChainStarts(int first) {
        for (int k = 0; k < kChainVectors; ++k)
            column[k] = Set(double(first + k * kLanes * kChainColumns)) + LaneIndex() * double(kChainColumns);
    }
};

// The polynomials of a Newton row.
struct NewtonLens {
    const Radial4& engine;
    GatheredRadial4 fast;
};

// The pairs of vector k of a group's column from its solution p (NaN where ok is clear) into out, whose
// column lane0 is the first chain's lane 0, those of the span (count columns) only.
template <class Out>
void StoreVector(const RowLine& line, int lane0, int k, int count, const Point& p, Mask ok, Out* out) {
    const V x = p.x * line.xScale + line.xOffset, y = p.y * line.yScale + line.yOffset;
    const int at0 = lane0 + k * kLanes * kChainColumns;  // lane 0's column, in out
    if (at0 >= 0 && at0 + (kLanes - 1) * kChainColumns < count)
        return StorePairs(x, y, ok, out + 2 * at0, 2 * kChainColumns);
    Out pairs[2 * kLanes];
    StorePairs(x, y, ok, pairs);
    for (int j = 0; j < kLanes; ++j) {
        const int at = at0 + j * kChainColumns;
        if (at >= 0 && at < count) std::memcpy(out + 2 * at, pairs + 2 * j, 2 * sizeof(Out));
    }
}

// The chord of every kRefresh-th column i: the inverse Jacobian at its solutions, in the lanes that
// converged (solution[i % kRing] and converged[i % kRing] of each vector) and whose Jacobian inverts.
void RefreshChords(const GatheredRadial4& fast, int i, ChainLanes* lanes) {
    for (int k = 0; k < kChainVectors; ++k) {
        ChainLanes& c = lanes[k];
        Point f;
        Jacobian J;
        fast.valueAndJacobian(c.solution[i % kRing], &f, &J);
        const V inverse = 1.0 / (J.xx * J.yy - J.xy * J.yx);
        const V zero = Set(0);
        c.chord = {J.yy * inverse, (zero - J.xy) * inverse, (zero - J.yx) * inverse, J.xx * inverse};
        c.hasChord =
            And(c.converged[i % kRing], Less(Abs(inverse), Set(std::numeric_limits<double>::infinity())));
    }
}

// Whether every lane of the group starts column i from its cubic and may take a chord step: its last
// kHistory solutions converged and it keeps a chord.
bool Settled(const ChainLanes* lanes, int i) {
    for (int k = 0; k < kChainVectors; ++k) {
        Mask known[kHistory];
        lanes[k].known(i, known);
        if (!All(And(known[kHistory - 1], lanes[k].hasChord))) return false;
    }
    return true;
}

// Columns i … end − 1 of a settled group (Settled), while every lane's chord step is below kChordLimit: the
// general step's arithmetic. Returns the first column not done: one where a lane's chord step is not below
// the limit (with the state it had before, but for that column's ring slots), one after a chord refresh
// that leaves the group unsettled (then settled is false), or end. lane0 is the column of the first chain's
// lane 0 at chain column 0, in out.
template <class Out>
int SettledColumns(const GatheredRadial4& fast, const RowLine& line, int lane0, const ChainStarts& starts, int i,
                   int end, int count, ChainLanes* lanes, bool* settled, Out* out) {
    const V v = Set(line.v), limit = Set(kChordLimit);
    // Whether every lane's columns i … end − 1 lie in the span.
    const bool whole = lane0 + i >= 0 && lane0 + end - 1 + (kChainVectors * kLanes - 1) * kChainColumns < count;
    // The ring slots of columns i − 4 … i, oldest first, moved on a column at a time.
    size_t slots[kRing];
    for (int n = 0; n < kRing; ++n) slots[n] = size_t(i + n + 1) % kRing;
    // Every column done here converges; a column left early is redone, its slots rewritten, by ChainStep.
    for (int k = 0; k < kChainVectors; ++k)
        for (Mask& converged : lanes[k].converged) converged = AllLanes();
    V column = Set(double(i));  // whole numbers: adding 1 is exact
    for (; i < end; ++i, column = column + Set(1)) {
        const size_t s3 = slots[0], s2 = slots[1], s1 = slots[2], s0 = slots[3], now = slots[4];
        for (int n = 0; n + 1 < kRing; ++n) slots[n] = slots[n + 1];
        slots[kRing - 1] = s3;
        for (int k = 0; k < kChainVectors; ++k) {
            ChainLanes& c = lanes[k];
            const Point* h = c.solution;
            const Point start{Cubic(h[s0].x, h[s1].x, h[s2].x, h[s3].x),
                              Cubic(h[s0].y, h[s1].y, h[s2].y, h[s3].y)};
            const Point f = fast.value(start);
            const Point r{(starts.column[k] + column) * line.du + line.u0 - f.x, v - f.y};
            const Jacobian& M = c.chord;
            const Point d{M.xx * r.x + M.xy * r.y, M.yx * r.x + M.yy * r.y};
            if (!All(And(Less(Abs(d.x), limit), Less(Abs(d.y), limit)))) return i;
            c.solution[now] = {start.x + d.x, start.y + d.y};
        }
        // The pairs after every vector's step, so that the vectors' steps lie close in the instruction stream.
        Out* const columnOut = whole ? out + 2 * (lane0 + i) : out;  // the first chain's lane 0 when whole
        for (int k = 0; k < kChainVectors; ++k) {
            const Point& p = lanes[k].solution[now];
            if (whole)
                StorePairs(p.x * line.xScale + line.xOffset, p.y * line.yScale + line.yOffset, AllLanes(),
                           columnOut + 2 * k * kLanes * kChainColumns, 2 * kChainColumns);
            else
                StoreVector(line, lane0 + i, k, count, p, AllLanes(), out);
        }
        if (i % kRefresh == 0) {
            RefreshChords(fast, i, lanes);
            if (!Settled(lanes, i + 1)) {
                *settled = false;
                return i + 1;
            }
        }
    }
    return end;
}

// Column i of every chain of a group whose first chain starts at column first, into out (which holds
// column m.x0), those of the span (count columns) only; returns Settled(lanes, i + 1).
template <class Out>
bool ChainStep(const NewtonLens& lens, const RowMap& m, const RowLine& line, int first,
               const ChainStarts& starts, int i, int count, ChainLanes* lanes, Out* out) {
    constexpr int K = kChainVectors;
    const GatheredRadial4& fast = lens.fast;
    const V column = Set(double(i));
    Point t[K], p[K];
    Mask ok[K], warm[K];
    bool anyWarm = false;
    for (int k = 0; k < K; ++k) {
        t[k] = {(starts.column[k] + column) * line.du + line.u0, Set(line.v)};
        Mask known[kHistory];
        lanes[k].known(i, known);
        const Point start = lanes[k].predict(i, known);
        const Mask chordable = And(known[3], lanes[k].hasChord);
        const Point f = fast.value(start);
        const Point r{t[k].x - f.x, t[k].y - f.y};
        const Jacobian& M = lanes[k].chord;
        const Point d{M.xx * r.x + M.xy * r.y, M.yx * r.x + M.yy * r.y};
        ok[k] = And(chordable, And(Less(Abs(d.x), Set(kChordLimit)), Less(Abs(d.y), Set(kChordLimit))));
        p[k] = {start.x + d.x, start.y + d.y};
        if (!All(ok[k])) p[k] = {Select(ok[k], p[k].x, start.x), Select(ok[k], p[k].y, start.y)};
        warm[k] = AndNot(known[0], ok[k]);
        anyWarm = anyWarm || Any(warm[k]);
    }
    if (anyWarm) {
        Mask converged[K];
        fast.newton<K>(t, warm, kWarmSteps, p, converged);
        for (int k = 0; k < K; ++k) ok[k] = Or(ok[k], converged[k]);
    }
    bool anyCold = false;
    Mask cold[K];
    for (int k = 0; k < K; ++k) {
        cold[k] = AndNot(AllLanes(), ok[k]);
        anyCold = anyCold || Any(cold[k]);
    }
    if (anyCold) {  // the engine's own iteration, from the engine's inputs
        Point engine[K], q[K];
        Mask converged[K];
        const V row = Set(EngineInput(m.y, double(m.row)));
        for (int k = 0; k < K; ++k) engine[k] = {EngineInput(m.x, starts.column[k] + column), row};
        lens.engine.invert<K>(engine, cold, q, converged);
        for (int k = 0; k < K; ++k) {
            p[k] = {Select(cold[k], q[k].x, p[k].x), Select(cold[k], q[k].y, p[k].y)};
            ok[k] = Or(ok[k], converged[k]);
        }
    }
    for (int k = 0; k < K; ++k) {
        lanes[k].remember(i, p[k], ok[k]);
        StoreVector(line, first + i - m.x0, k, count, p[k], ok[k], out);
    }
    if (i % kRefresh == 0) RefreshChords(fast, i, lanes);
    return Settled(lanes, i + 1);
}

int FloorToMultiple(int x, int step) { return (x >= 0 ? x : x - step + 1) / step * step; }

// A Newton row; with SettledRuns false every column takes ChainStep's general path (the tests' reference for
// SettledColumns).
template <class Out, bool SettledRuns = true>
void NewtonRow(const Radial4& poly, const RowMap& m, int count, Out* out) {
    const RowLine line(m);
    const NewtonLens lens{poly, GatheredRadial4(poly.a)};
    const int end = m.x0 + count;
    for (int first = FloorToMultiple(m.x0, kChainColumns); first < end;
         first += kGroupChains * kChainColumns) {
        ChainLanes lanes[kChainVectors];
        bool settled = false;
        const ChainStarts starts(first);
        const int steps = std::min(kChainColumns, end - first);
        for (int i = 0; i < steps; ++i) {
            if (SettledRuns && settled) {
                i = SettledColumns(lens.fast, line, first - m.x0, starts, i, steps, count, lanes, &settled, out);
                if (i == steps) break;
            }
            settled = ChainStep(lens, m, line, first, starts, i, count, lanes, out);
        }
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
