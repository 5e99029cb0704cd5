/*
 * Draws closed outlines into a one-channel float mask with s = 1 << shift samples per pixel in
 * both directions. An outline is flattened to a polyline, mapped to sample coordinates, turned
 * into sorted crossings per sample row, and filled between pairs of crossings, mask rows being
 * shared out among threads. ZMaskGen, ZWarpedMaskGen and ZGarbage differ mainly in the mapping and
 * in the sign of what they add. ZGarbageIRoto bypasses all this and asks a layer about one
 * position per pixel.
 */
#include "Mave/Main/planar/ZMaskGen.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/scene/RotoSpline.h"

namespace {

constexpr double kTolerance = 0.001;
constexpr int kChunkRows = 2;

using Crossings = std::vector<std::vector<double>>;

// Adds the crossings of the closed polyline (sample coordinates) to the rows 0 .. rows - 1.
Crossings CrossingsOf(const std::vector<QvPoint>& polyline, int rows) {
    Crossings out(static_cast<size_t>(rows));
    // Keeps the row in ascending order, which the pairing in Run relies on. Equal crossings are
    // all kept, since dropping one would shift the pairs after it.
    auto add = [&out](int r, double x) {
        std::vector<double>& row = out[static_cast<size_t>(r)];
        row.insert(std::upper_bound(row.begin(), row.end(), x), x);
    };
    for (size_t i = 0; i + 1 < polyline.size(); ++i) {
        const double x0 = polyline[i].x, y0 = polyline[i].y, x1 = polyline[i + 1].x, y1 = polyline[i + 1].y;
        // Converting a NaN or infinite position to a row index would be undefined, so the whole
        // segment is left out.
        if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) continue;
        // A segment takes its start row but not its end row, in both directions, so a vertex on a
        // whole row that the outline passes straight through counts once: 1 to 3 gives rows 1 and
        // 2, 3 to 5 gives rows 3 and 4.
        if (y0 < y1) {
            const double m = (x1 - x0) / (y1 - y0);
            const double end = std::min(y1, static_cast<double>(rows));
            for (double r = std::max(std::ceil(y0), 0.0); r < end; ++r)
                add(static_cast<int>(r), x0 + (r - y0) * m);
        } else if (y0 > y1) {
            const double m = (x1 - x0) / (y1 - y0);
            // The loop stops before end, so the bound must lie below 0 for row 0 to be reached
            // when the segment leaves the top.
            const double end = std::max(y1, -0.5);
            for (double r = std::min(std::floor(y0), rows - 1.0); r > end; --r)
                add(static_cast<int>(r), x0 + (r - y0) * m);
        } else if (y0 == std::floor(y0) && y0 >= 0 && y0 < rows) {
            add(static_cast<int>(y0), x0);
            add(static_cast<int>(y0), x1);
        }
    }
    return out;
}

// Fills output rows from the crossings; per-thread boxes of the pixels touched when value > 0.
class ZMaskGenTask : public ParallelTask {
  public:
    ZMaskGenTask(const Crossings& crossings, int value, int shift, ZPImage* mask, std::vector<QvRect>& boxes)
        : crossings_(crossings), value_(value), shift_(shift), mask_(mask), boxes_(boxes) {}

    // Mask row j owns sample rows j * s to (j + 1) * s - 1, so threads write to separate rows. The
    // box is chosen by thread index, which spares a lock.
    void Run(int first, int count, int thread) override {
        const int s = 1 << shift_;
        const int lastSample = mask_->width * s - 1;
        // With shift 2 and value 1 a sample adds 1/16, and the 16 samples of a fully covered pixel
        // add up to 1. A negative value subtracts in the same way.
        const float perSample = static_cast<float>(value_) / static_cast<float>(s * s);
        QvRect& box = boxes_[static_cast<size_t>(thread)];
        for (int j = first; j < first + count; ++j) {
            float* row = mask_->data + static_cast<int64_t>(j) * mask_->rowPitch;
            for (int r = j * s; r < (j + 1) * s; ++r) {
                const std::vector<double>& xs = crossings_[static_cast<size_t>(r)];
                for (size_t k = 0; k + 1 < xs.size(); k += 2) {
                    // Both ends are inclusive. A span wholly to the left gives e = 0 and d = -1,
                    // one wholly to the right e = lastSample + 1 and d = lastSample, so the test
                    // below drops both.
                    const int e = std::max(SampleColumn(xs[k], lastSample), 0);
                    const int d = std::min(SampleColumn(xs[k + 1], lastSample), lastSample);
                    if (d < e) continue;
                    Span(row, e, d, s, perSample);
                    if (value_ > 0) Widen(box, e >> shift_, d >> shift_, j);
                }
            }
        }
    }

  private:
    // The nearest sample column to x, kept within one column of the row (NaN to the left).
    static int SampleColumn(double x, int lastSample) {
        // Written as a negation so that NaN is caught too. The bound on the other side keeps huge
        // values within int.
        if (!(x > -1)) return -1;
        return static_cast<int>(std::nearbyint(std::min(x, lastSample + 1.0)));
    }
    static void Add(float* pixel, int samples, float perSample) {
        *pixel = std::min(1.0f, std::max(0.0f, *pixel + static_cast<float>(samples) * perSample));
    }
    // Splits samples e to d into a partial first pixel, full pixels and a partial last one. With s
    // = 4, e = 6 and d = 13, pixel 1 gets 2 samples, pixel 2 gets 4 and pixel 3 gets 2, together
    // the 8 of the span.
    void Span(float* row, int e, int d, int s, float perSample) const {
        const int p0 = e >> shift_, p1 = d >> shift_;
        if (p0 == p1) return Add(row + p0, d - e + 1, perSample);
        Add(row + p0, s - (e & (s - 1)), perSample);
        for (int p = p0 + 1; p < p1; ++p) Add(row + p, s, perSample);
        Add(row + p1, (d & (s - 1)) + 1, perSample);
    }
    static void Widen(QvRect& box, int left, int right, int row) {
        box.left = std::min(box.left, left);
        box.right = std::max(box.right, right);
        box.top = std::min(box.top, row);
        box.bottom = std::max(box.bottom, row);
    }

    const Crossings& crossings_;
    int value_;
    int shift_;
    ZPImage* mask_;
    std::vector<QvRect>& boxes_;
};

// At least one, so that there is a box to index and no division by zero in the chunk size of
// ZGarbageIRoto.
int PoolSlots() { return std::max(1, ParallelServer::numThreads()); }

// Draws the closed polyline (sample coordinates) into mask; widens box when given.
void Rasterise(const std::vector<QvPoint>& polyline, int value, int shift, ZPImage* mask, QvRect* box) {
    if (!mask || mask->channels != 1 || !mask->data) return;
    // Value 0 means start afresh and draw with 1. This comes before the check of the polyline, so
    // an outline too short to draw still leaves a cleared mask and an empty box.
    if (value == 0) {
        std::memset(mask->data, 0, sizeof(float) * static_cast<size_t>(mask->rowPitch) * mask->height);
        if (box) *box = ZEmptyMaskBox();
        value = 1;
    }
    if (polyline.size() < 3 || shift < 0 || shift > 8) return;  // closed: the first point ends it too
    const Crossings crossings = CrossingsOf(polyline, mask->height << shift);
    std::vector<QvRect> boxes(static_cast<size_t>(PoolSlots()), ZEmptyMaskBox());
    ZMaskGenTask task(crossings, value, shift, mask, boxes);
    RunParallelTask(&task, 0, mask->height, kChunkRows);
    if (!box) return;
    // Merges into what box already holds, so calls with a positive value gather the area of
    // several outlines. A negative value widens none of the thread boxes.
    for (const QvRect& b : boxes) {
        box->left = std::min(box->left, b.left);
        box->top = std::min(box->top, b.top);
        box->right = std::max(box->right, b.right);
        box->bottom = std::max(box->bottom, b.bottom);
    }
}

// The outline through the points (x, y / aspect) with their corner flags, as a closed polyline.
scene::Spline OutlineOf(int n, const QvPoint* points, const char* cornerFlags, double aspect) {
    // The division of y by aspect is undone by the mappings of ZMaskGen and ZWarpedMaskGen, which
    // multiply it back.
    std::vector<QvPoint> scaled(static_cast<size_t>(std::max(n, 0)));
    for (int i = 0; i < n; ++i) scaled[static_cast<size_t>(i)] = {points[i].x, points[i].y / aspect};
    return scene::Spline(n, scaled.data(), cornerFlags, kTolerance);
}

// The spline's polyline with each sample mapped by to.
template <class Map>
std::vector<QvPoint> MapSamples(const scene::Spline& spline, Map to) {
    std::vector<QvPoint> out;
    out.reserve(static_cast<size_t>(spline.samples.count));
    for (int i = 0; i < spline.samples.count; ++i) out.push_back(to(spline.samples.data[i]));
    return out;
}

// Subtracts 1 from the pixels whose frame position the layer reports inside.
class ZMaskGenRotoLayerTask : public ParallelTask {
  public:
    ZMaskGenRotoLayerTask(ZPImage* mask, const scene::IRotoLayer* layer, double aspect)
        : mask_(mask), layer_(layer), aspect_(aspect) {}
    void Run(int first, int count, int) override {
        for (int j = first; j < first + count; ++j) {
            float* row = mask_->data + static_cast<int64_t>(j) * mask_->rowPitch;
            // Maps the frame to -1 .. 1 in y and -aspect .. aspect in x. In a frame 100 wide,
            // frame column 0 gives x = -aspect and column 50 gives 0.
            const double y = 2.0 * (j + mask_->originY) / mask_->frameHeight - 1;
            for (int k = 0; k < mask_->width; ++k) {
                const double x = (2.0 * (k + mask_->originX) / mask_->frameWidth - 1) * aspect_;
                if (layer_->Inside({x, y})) row[k] = std::max(0.0f, row[k] - 1.0f);
            }
        }
    }

  private:
    ZPImage* mask_;
    const scene::IRotoLayer* layer_;
    double aspect_;
};

}  // namespace

ZPImage* ZMaskGen(int n, const QvPoint* points, char* cornerFlags, double aspect, int value, int shift,
                  ZPImage* mask, QvRect& box) {
    if (!mask || n < 0 || (n > 0 && (!points || !cornerFlags))) return mask;
    const scene::Spline outline = OutlineOf(n, points, cornerFlags, aspect);
    // Outline coordinates 0 .. 1 span the mask itself, whatever its place in the frame. For a mask
    // 100 wide and shift 2, sw is 400, so x = 0.5 lands on sample 200, in pixel 50.
    const double sw = static_cast<double>(mask->width << shift),
                 sh = static_cast<double>(mask->height << shift);
    Rasterise(MapSamples(outline,
                         [&](QvPoint p) {
                             return QvPoint{p.x * sw, p.y * aspect * sh};
                         }),
              value, shift, mask, &box);
    return mask;
}

ZPImage* ZWarpedMaskGen(double aspect, int n, const QvPoint* points, char* cornerFlags, int value,
                        const Vector* corners, int homogeneous, int shift, ZPImage* mask) {
    if (!mask || !corners || n < 0 || (n > 0 && (!points || !cornerFlags))) return mask;
    const scene::Spline outline = OutlineOf(n, points, cornerFlags, aspect);
    const double s = static_cast<double>(1 << shift);
    const Vector *c0 = &corners[0], *c1 = &corners[1], *c2 = &corners[2], *c3 = &corners[3];
    auto to = [&](QvPoint p) {
        const double x = p.x, y = p.y * aspect;
        // Bilinear blend of the corners: x runs from c0 to c1 and from c2 to c3, y from the first
        // pair to the second.
        auto blend = [x, y](double a0, double a1, double a2, double a3) {
            const double l0 = a0 + x * (a1 - a0), l1 = a2 + x * (a3 - a2);
            return l0 + y * (l1 - l0);
        };
        double px = blend(c0->x, c1->x, c2->x, c3->x), py = blend(c0->y, c1->y, c2->y, c3->y);
        if (homogeneous) {
            // The divisor is blended like the coordinates and divided out afterwards, point by
            // point. Where it is 0 the point goes to the frame centre instead of to infinity.
            const double w = blend(c0->z, c1->z, c2->z, c3->z);
            px = w != 0 ? px / w : 0;
            py = w != 0 ? py / w : 0;
        }
        // Positions -1 .. 1 span the frame's outer edges, with pixel centres at whole numbers: in
        // a frame 100 wide, -1 gives -0.5 and 1 gives 99.5. The origin then moves the point into
        // the mask.
        return QvPoint{((px + 1) * 0.5 * mask->frameWidth - 0.5 - mask->originX) * s,
                       ((py + 1) * 0.5 * mask->frameHeight - 0.5 - mask->originY) * s};
    };
    Rasterise(MapSamples(outline, to), value, shift, mask, nullptr);
    return mask;
}

ZPImage* ZGarbage(scene::Spline* spline, double aspect, int shift, ZPImage* mask) {
    if (!spline || !mask) return mask;
    const double s = static_cast<double>(1 << shift);
    const double fw = mask->frameWidth, fh = mask->frameHeight;
    auto to = [&](QvPoint p) {
        // Here x runs over -aspect .. aspect and y over -1 .. 1 across the frame; x = -aspect
        // gives frame position -0.5.
        return QvPoint{(p.x * fw / (2 * aspect) + fw / 2 - 0.5 - mask->originX) * s,
                       (p.y * fh / 2 + fh / 2 - 0.5 - mask->originY) * s};
    };
    // Value -1 takes the covered share away from the mask, down to 0 at the least.
    Rasterise(MapSamples(*spline, to), -1, shift, mask, nullptr);
    return mask;
}

ZPImage* ZGarbageIRoto(const scene::IRotoLayer* layer, double aspect, ZPImage* mask) {
    if (!layer || !mask || mask->channels != 1 || !mask->data || mask->frameWidth <= 0 ||
        mask->frameHeight <= 0)
        return mask;
    ZMaskGenRotoLayerTask task(mask, layer, aspect);
    // About four chunks per pool slot, so that uneven rows even out: 1080 rows on 8 slots give
    // chunks of 33. Low masks still get chunks of one row.
    RunParallelTask(&task, 0, mask->height, std::max(1, mask->height / (4 * PoolSlots())));
    return mask;
}
