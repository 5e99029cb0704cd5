// Alpha paint strokes of a mesh's texture, and MeshAccess::Paint, which applies them.

#include "Mave/Main/mesh/MTGPaintTask.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/mesh/FRGBA.h"
#include "Mave/Main/mesh/MeshAccess.h"
#include "Mave/Main/mesh/MeshRecord.h"
#include "Mave/Main/numerics/Spline.h"
#include "Mave/Main/scene/Scene.h"

namespace {

constexpr int kBlockSide = 16;
constexpr int kSmoothStroke = 0;
constexpr int kPolylineStroke = 1;
// A stroke this many spots long (its radius too fine for its path) paints nothing rather than
// exhausting memory; a real stroke stays far below it.
constexpr double kMaxSpots = 1 << 22;
// Texel coordinates are clamped to this before they become ints; no texture reaches it.
constexpr double kFarTexels = 1 << 30;

int ToInt(double v) { return static_cast<int>(std::min(std::max(v, -kFarTexels), kFarTexels)); }

// The blocks from lo to hi (along one axis of blocks blocks) that a spot at v with brush radius r reaches;
// lo > hi for none.
void BlockRange(double v, int r, int blocks, int& lo, int& hi) {
    // For v = 20 and r = 5, lo is 15 / 16 = 0 and hi is (25 + 15) / 16 = 2. Rounding hi up can
    // take in one block more than the brush touches, which costs time but paints nothing. A spot
    // far outside the texture gets lo > hi.
    lo = std::max(0, ToInt(std::floor(v - r)) / kBlockSide);
    hi = std::min(blocks - 1, (ToInt(std::ceil(v + r)) + kBlockSide - 1) / kBlockSide);
}

double Distance(const QvPoint& a, const QvPoint& b) { return std::hypot(b.x - a.x, b.y - a.y); }

// The natural spline through (knots, values) at t, held at the end values outside the knots.
double SplineAt(const Tab<double>& knots, const Tab<double>& values, const Tab<double>& second, double t) {
    const int n = knots.count;
    if (t <= knots[0]) return values[0];
    if (t >= knots[n - 1]) return values[n - 1];
    double value = 0;
    splinder(knots.data, values.data, second.data, n, t, &value, nullptr);
    return value;
}

}  // namespace

// Block counts round up: a width of 100 gives 99 / 16 + 1 = 7 blocks, the last 4 texels wide,
// which PaintBlock clips. blockCount_ is computed from the two members before it, so the three
// must stay declared in this order.
MTGPaintTask::MTGPaintTask(MeshAccess* meshes, Mint mesh, FRGBA* texels, int width, int height)
    : meshes_(meshes),
      mesh_(mesh),
      texels_(texels),
      width_(width),
      height_(height),
      blocksAcross_((width - 1) / kBlockSide + 1),
      blocksDown_((height - 1) / kBlockSide + 1),
      blockCount_(blocksAcross_ * blocksDown_) {
    blocks_.Reserve(blockCount_);
    blocks_.count = blockCount_;
}

// The workers read the spots, blocks and list that the next stroke rebuilds, so RunParallelTask
// must be done with them when it returns. A stroke without spots leaves early, since SetupBlocks
// reads spots_[0].
void MTGPaintTask::PaintStroke(int stroke) {
    SetupSpots(stroke);
    if (spots_.count == 0) return;
    SetupBlocks();
    paintList_.Clear();
    for (int b = 0; b < blockCount_; ++b)
        if (blocks_[b].first <= blocks_[b].last || blocks_[b].fill) paintList_.Append(b);
    if (paintList_.count > 0) RunParallelTask(this, 0, paintList_.count, 1);
}

bool MTGPaintTask::SetupBrush(const MeshStrokeHeader& header) {
    strength_ = header.strength;
    // Beyond 1 the full-strength core would reach past the blocks the radius marks.
    hardness_ = std::min(header.hardness, 1.0f);
    radius_ = static_cast<double>(header.radius * static_cast<float>(std::max(width_, height_)));
    if (!std::isfinite(strength_) || !std::isfinite(hardness_) || !std::isfinite(radius_) || radius_ <= 0)
        return false;
    brushRadius_ = static_cast<int>(std::ceil(std::min(radius_, kFarTexels)));
    invRadius_ = 1 / radius_;
    // At hardness 1 this is infinite, but then PaintBlock finds no t between hardness_ and 1 and
    // does not use it.
    invSoft_ = 1 / (1 - static_cast<double>(hardness_));
    return true;
}

QvPoint MTGPaintTask::TexelPosition(const QvPoint& p) const {
    return {p.x * (width_ - 1), p.y * (height_ - 1)};
}

// The lists are emptied first, so an early return leaves no spots, which PaintStroke takes as
// nothing to paint.
void MTGPaintTask::SetupSpots(int stroke) {
    spots_.Clear();
    directions_.Clear();
    lengths_.Clear();
    const Scene* scene = meshes_->GetScene();
    MeshStrokeHeader header;
    if (!ReadElement(scene, kMeshRoot, mesh_, kMeshStrokes, stroke, &header, sizeof header)) return;
    if (header.kind != kSmoothStroke && header.kind != kPolylineStroke) return;
    if (!SetupBrush(header)) return;

    const int n = header.pointCount;
    const int available = scene->GetCount(kMeshRoot, mesh_, kMeshStrokePts);
    const auto* stored = static_cast<const QvPoint*>(
        scene->GetQuickListPtr(DT_PNT, kPntBytes, kMeshRoot, mesh_, kMeshStrokePts, header.firstPoint));
    // All the stroke's points must lie in the stored list: with 10 points stored and firstPoint 7,
    // a pointCount of 3 passes and 4 paints nothing.
    if (!stored || n <= 0 || n > available - header.firstPoint) return;

    Tab<QvPoint> path;
    path.Reserve(n);
    double length = 0;
    for (int i = 0; i < n; ++i) {
        const QvPoint p = TexelPosition(stored[i]);
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
        if (i > 0) length += Distance(path[i - 1], p);
        path.Append(p);
    }
    // Estimates the spot count before any spot is placed: 2 points 1000 texels apart at radius 10
    // count 2 + 1000 / 2 = 502. The negated comparison also turns away a sum that is not a number.
    if (!(n + length / (0.2 * radius_) < kMaxSpots)) return;

    if (header.kind == kPolylineStroke)
        PlacePolylineSpots(path.data, n);
    else if (n == 1)
        spots_.Append(path[0]);
    else
        PlaceSmoothSpots(path.data, n);
    PlaceSegments();
}

// Each given point becomes a spot besides the regularly spaced ones, so corners stay sharp, and
// toGo carries the distance left to the next regular spot across them. With spacing 2 and points
// at 0, 5 and 8 on a line, the spots are 0, 2, 4, 5, 6 and 8.
void MTGPaintTask::PlacePolylineSpots(const QvPoint* points, int n) {
    const double spacing = 0.2 * radius_;
    spots_.Append(points[0]);
    QvPoint q = points[0];
    double toGo = spacing;
    for (int i = 1; i < n; ++i) {
        const QvPoint& p = points[i];
        double d = Distance(q, p);
        while (toGo < d) {
            const double f = toGo / d;
            q = {q.x + (p.x - q.x) * f, q.y + (p.y - q.y) * f};
            spots_.Append(q);
            d = Distance(q, p);
            toGo = spacing;
        }
        spots_.Append(p);
        toGo -= d;
        q = p;
    }
}

void MTGPaintTask::PlaceSmoothSpots(const QvPoint* points, int n) {
    arcs_.Clear();
    xs_.Clear();
    ys_.Clear();
    // A point repeating the one before adds no length; as a knot it would break the spline.
    double length = 0;
    for (int i = 0; i < n; ++i) {
        if (i > 0) {
            const double chord = Distance(points[i - 1], points[i]);
            if (chord == 0) continue;
            length += chord;
        }
        arcs_.Append(length);
        xs_.Append(points[i].x);
        ys_.Append(points[i].y);
    }
    const int knots = arcs_.count;
    x2_.Reserve(knots);
    y2_.Reserve(knots);
    x2_.count = y2_.count = knots;
    spline(arcs_.data, xs_.data, knots, x2_.data);
    spline(arcs_.data, ys_.data, knots, y2_.data);

    // Rounding up keeps the step, measured in chord length, at or below a fifth of the radius: a
    // length of 101 at radius 10 gives m = 51 and a step of about 1.98.
    const int m = static_cast<int>(std::ceil(length / (0.2 * radius_)));
    for (int k = 1; k <= m; ++k) {
        const double t = k * length / m;
        spots_.Append({SplineAt(arcs_, xs_, x2_, t), SplineAt(arcs_, ys_, y2_, t)});
    }
}

void MTGPaintTask::PlaceSegments() {
    if (spots_.count == 1) {
        // A lone spot becomes a segment of length 0, so PaintBlock's distance to a segment turns
        // into the distance to a point.
        directions_.Append({1, 0});
        lengths_.Append(0);
        return;
    }
    for (int i = 0; i + 1 < spots_.count; ++i) {
        const QvPoint& a = spots_[i];
        const QvPoint& b = spots_[i + 1];
        const double d = Distance(a, b);
        directions_.Append(d > 0 ? QvPoint{(b.x - a.x) / d, (b.y - a.y) / d} : QvPoint{1, 0});
        lengths_.Append(d);
    }
}

void MTGPaintTask::SetupBlocks() {
    for (int b = 0; b < blockCount_; ++b) blocks_[b] = {INT_MAX, INT_MIN, 0};
    const int n = spots_.count;
    const QvPoint& start = spots_[0];
    const QvPoint& end = spots_[n - 1];
    // The equality is exact. A polyline whose last point repeats its first meets it, because
    // PlacePolylineSpots appends both points unchanged.
    const bool closed = n >= 3 && start.x == end.x && start.y == end.y;

    // The union of the spots' ranges, from the lowest start to the highest end on each axis.
    int unionCol0 = INT_MAX, unionCol1 = INT_MIN, unionRow0 = INT_MAX, unionRow1 = INT_MIN;
    for (int j = 0; j < n; ++j) {
        int col0, col1, row0, row1;
        BlockRange(spots_[j].x, brushRadius_, blocksAcross_, col0, col1);
        BlockRange(spots_[j].y, brushRadius_, blocksDown_, row0, row1);
        unionCol0 = std::min(unionCol0, col0);
        unionCol1 = std::max(unionCol1, col1);
        unionRow0 = std::min(unionRow0, row0);
        unionRow1 = std::max(unionRow1, row1);
        for (int row = row0; row <= row1; ++row)
            for (int col = col0; col <= col1; ++col) {
                BlockRecord& block = blocks_[row * blocksAcross_ + col];
                block.first = std::min(block.first, j);
                block.last = std::max(block.last, j);
            }
    }
    if (!closed) return;
    // The range stays inside the block grid even for spots off the texture, as a start is at least
    // 0 and an end at most the last block. A ring drawn wholly around the texture therefore still
    // marks the blocks it encloses.
    for (int row = unionRow0; row <= unionRow1; ++row)
        for (int col = unionCol0; col <= unionCol1; ++col) blocks_[row * blocksAcross_ + col].fill = 1;
}

void MTGPaintTask::Run(int first, int count, int /*thread*/) {
    for (int entry = first; entry < first + count; ++entry) PaintBlock(entry);
}

bool MTGPaintTask::InsideSpots(double x, double y) const {
    int winding = 0;
    for (int i = 0; i + 1 < spots_.count; ++i) {
        const QvPoint& a = spots_[i];
        const QvPoint& b = spots_[i + 1];
        // Positive when (x, y) lies left of the edge from a to b. The half-open tests on y count a
        // shared corner once. For the square (0,0), (4,0), (4,4), (0,4), (0,0) and the point
        // (2,2), the edge rising at x = 4 alone counts, with left = 8, so the winding is 1.
        const double left = (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
        if (a.y <= y && b.y > y && left > 0)
            ++winding;
        else if (a.y > y && b.y <= y && left < 0)
            --winding;
    }
    return winding != 0;
}

void MTGPaintTask::PaintBlock(int entry) {
    const int b = paintList_[entry];
    const BlockRecord& block = blocks_[b];
    const int x0 = kBlockSide * (b % blocksAcross_), x1 = std::min(width_, x0 + kBlockSide);
    const int y0 = kBlockSide * (b / blocksAcross_), y1 = std::min(height_, y0 + kBlockSide);
    const int n = spots_.count;
    // Segment i runs from spot i to spot i + 1; the last spot starts none.
    const int segment0 = std::max(0, block.first - 1);
    // The segment that ends at the first spot counts too, hence first - 1 above. With 5 spots, a
    // block reached by spot 4 alone tests segment 3. A block marked for filling alone keeps its
    // reversed range and skips the search.
    const int segment1 = n > 1 && block.last >= n - 1 ? block.last - 1 : block.last;
    const bool fill = block.fill && n > 1;
    const float lowest = std::min(0.0f, strength_), highest = std::max(0.0f, strength_);

    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            float h = 0;
            if (segment0 <= segment1) {
                double nearest2 = HUGE_VAL;
                for (int i = segment0; i <= segment1; ++i) {
                    const QvPoint& s = spots_[i];
                    const QvPoint& dir = directions_[i];
                    const double dx = x - s.x, dy = y - s.y;
                    const double along = std::min(std::max(dx * dir.x + dy * dir.y, 0.0), lengths_[i]);
                    const double ex = dx - along * dir.x, ey = dy - along * dir.y;
                    nearest2 = std::min(nearest2, ex * ex + ey * ey);
                }
                const double t = std::sqrt(nearest2) * invRadius_;
                // t is the distance in radii: with hardness 0.5, a t of 0.75 gives (1 - 0.75) * 2
                // = 0.5. Using the nearest segment rather than a sum over spots keeps one stroke's
                // overlapping spots from building up.
                const double u = t <= hardness_ ? 1 : t < 1 ? (1 - t) * invSoft_ : 0;
                h = std::min(std::max(static_cast<float>(strength_ * u), lowest), highest);
            }
            // InsideSpots walks the whole path, so it is tested last, and just for texels the
            // brush left short of full strength.
            if (fill && (strength_ >= 0 ? strength_ > h : strength_ < h) && InsideSpots(x, y)) h = strength_;
            float& alpha = texels_[y * width_ + x].a;
            // Positive coverage moves alpha towards 1, negative towards 0: from 0.5, an h of 0.5
            // gives 0.75 and an h of -0.5 gives 0.25. Successive strokes compound, so their order
            // matters.
            alpha = strength_ >= 0 ? alpha * (1 - h) + h : alpha * (1 + h);
        }
}

void MeshAccess::Paint(Mint m, FRGBA* texels, int width, int height, int lastOnly) {
    if (!IsMesh(m) || !texels || width <= 0 || height <= 0) return;
    if (static_cast<int64_t>(width) * height > INT_MAX) return;
    const int strokes = FieldCount(m, kMeshStrokes);
    if (strokes == 0) return;
    MTGPaintTask task(this, m, texels, width, height);
    // A non-zero lastOnly applies the newest stroke alone, which suits texels that already carry
    // the earlier ones. The return on zero strokes keeps this index from starting at -1.
    for (int s = lastOnly ? strokes - 1 : 0; s < strokes; ++s) task.PaintStroke(s);
}
