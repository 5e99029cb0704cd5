// The sampling pass of texture extraction: every texel a facet covers in texture space is projected
// into the frame, rejected inside a garbage spline or behind a blocking mesh, and otherwise sampled
// with the mesh's filter into the texture buffer; then the save with its usage record.

#include <algorithm>
#include <chrono>
#include <cmath>

#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/image/ImgBuffer.h"
#include "Mave/Main/image/Pixel.h"
#include "Mave/Main/mesh/MTGMesh.h"
#include "Mave/Main/mesh/MTGScanTriangle.h"
#include "Mave/Main/mesh/MeshRecord.h"
#include "Mave/Main/mesh/MulTexGen.h"
#include "Mave/Main/preproc/KernelTables.h"
#include "Mave/Main/prefs/AnaLytics.h"
#include "Mave/Main/scene/Scene.h"

namespace {

// Non-zero winding of (px, py) about the triangle of image positions p.
bool InsideWinding(const QvPoint p[3], double px, double py) {
    // A triangle wound either way gives +1 or -1 inside, so the facet's orientation in the image
    // does not matter. In a triangle without area the rising and falling edges cancel and nothing
    // is inside.
    int winding = 0;
    for (int k = 0; k < 3; ++k) {
        const QvPoint &a = p[k], &b = p[(k + 1) % 3];
        const double left = (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
        if (a.y <= py && b.y > py && left > 0) ++winding;
        if (a.y > py && b.y <= py && left < 0) --winding;
    }
    return winding != 0;
}

// Whether (px, py) lies in the facet's image triangle. On equirectangular frames (wrap = the frame
// width, else 0) a triangle at least half the width wide crosses the left and right edges, as the image
// runs take it: its corners and the point in the left half are moved right by the width.
bool InsideImageTriangle(const MTGMesh& m, const MTGTriangle& t, double px, double py, int wrap) {
    QvPoint p[3];
    const int idx[3] = {t.i0, t.i1, t.i2};
    for (int k = 0; k < 3; ++k)
        p[k] = {m.vertices[static_cast<size_t>(idx[k])].px, m.vertices[static_cast<size_t>(idx[k])].py};
    // With wrap = 1000 and corners at x = 980, 10 and 20, the span of 970 reaches 500, so the
    // corners become 980, 1010 and 1020, and a point at 5 is tested at 1005.
    if (wrap > 0 && std::max({p[0].x, p[1].x, p[2].x}) - std::min({p[0].x, p[1].x, p[2].x}) >= wrap / 2) {
        for (QvPoint& c : p)
            if (c.x < wrap / 2) c.x += wrap;
        if (px < wrap / 2) px += wrap;
    }
    return InsideWinding(p, px, py);
}

// Merges the links of one pixel into the worker's candidates: at a corner pixel (corner 0 to 3) with
// their distances, at another pixel (corner -1) only as candidates.
void MergeCorn(int x, int y, const MTGImageBuffer* links, std::vector<MTGBigLink>& cache, int corner) {
    // A corner pixel outside the frame adds nothing, so its distance stays -1. Candidates at the
    // frame's edge are then incomplete, and ChkPoint settles them by their plane.
    if (x < 0 || y < 0 || x >= links->width || y >= links->height) return;
    for (const MTGLink& l : links->At(x, y).links) {
        auto it = std::find_if(cache.begin(), cache.end(),
                               [&](const MTGBigLink& c) { return c.mesh == l.mesh && c.facet == l.facet; });
        if (it == cache.end()) {
            cache.push_back(MTGBigLink{l.mesh, l.facet, {-1, -1, -1, -1}});
            // push_back may reallocate the vector, so the iterator is taken anew.
            it = cache.end() - 1;
        }
        if (corner >= 0) it->d[corner] = l.distance;
    }
}

// Merges the pixels around (px, py) into the candidates: the four corner pixels, then the ring of
// pixels about them, so that a blocking facet that covers the point but none of its corner pixels'
// centres (a sliver between them) is still tested.
void MergeAround(double px, double py, const MTGImageBuffer* links, std::vector<MTGBigLink>& cache) {
    // At a whole px, floor and ceil agree and one pixel serves as two corners: (7, 3.5) reads
    // (7,3), (7,4), (7,3), (7,4), and a candidate can still collect four distances. ChkPoint has
    // already bounded px and py, so the casts fit an int.
    const int fx = static_cast<int>(std::floor(px)), cx = static_cast<int>(std::ceil(px));
    const int fy = static_cast<int>(std::floor(py)), cy = static_cast<int>(std::ceil(py));
    MergeCorn(fx, fy, links, cache, 0);
    MergeCorn(fx, cy, links, cache, 1);
    MergeCorn(cx, fy, links, cache, 2);
    MergeCorn(cx, cy, links, cache, 3);
    for (int y = fy - 1; y <= fy + 2; ++y)
        for (int x = fx - 1; x <= fx + 2; ++x)
            if ((x != fx && x != cx) || (y != fy && y != cy)) MergeCorn(x, y, links, cache, -1);
}

class ChkPoints : public ParallelTask {
  public:
    ChkPoints(MTGMesh& mesh, const MTGRaster& raster, const MTGImageBuffer* links,
              std::vector<std::vector<MTGBigLink>>& caches)
        : mesh_(mesh), raster_(raster), links_(links), caches_(caches) {}
    void Run(int first, int count, int thread) override {
        // Each worker has its own candidate list, picked by thread number, so merging needs no
        // lock.
        std::vector<MTGBigLink>& cache = caches_[static_cast<size_t>(thread)];
        for (int i = first; i < first + count; ++i) {
            // The candidates met in this block only: what the worker met in other blocks depends on how
            // the blocks were shared out, and would make the texture depend on the threads.
            cache.clear();
            raster_.ForBlock(i, [&](int x, int row, int facet) {
                mesh_.ChkPoint(x, row, facet, mesh_.facets[static_cast<size_t>(facet)], links_, cache);
            });
        }
    }

  private:
    MTGMesh& mesh_;
    const MTGRaster& raster_;
    const MTGImageBuffer* links_;
    std::vector<std::vector<MTGBigLink>>& caches_;
};

}  // namespace

// Runs in two parallel passes: the facets first put their texel runs into raster_, then ChkPoints
// walks the indexed runs and samples them. Index comes between, and the item count is read after
// it. AddRGB takes no lock, so two work items must not share a texel.
void MTGMesh::AccumulateTexture(MTGImageBuffer* links) {
    if (!texture_) return;
    raster_.Prepare(std::max(gen_->sourceHeight, texHeight_));
    const int n = static_cast<int>(facets.size());
    MTGFacetTask pass(*this, &MTGMesh::AccumulateTextureFacet);
    if (n > 0) RunParallelTask(&pass, 0, n, MTGChunk(n));
    raster_.Index(texHeight_);
    const int items = static_cast<int>(raster_.work.size());
    std::vector<std::vector<MTGBigLink>> caches(static_cast<size_t>(std::max(1, ParallelServer::numThreads())));
    ChkPoints check(*this, raster_, links, caches);
    if (items > 0) RunParallelTask(&check, 0, items, MTGChunk(items));
}

void MTGMesh::AccumulateTextureFacet(int facet) {
    const MTGTriangle& t = facets[static_cast<size_t>(facet)];
    if (t.facing < params_.tiltLimit) return;
    QvPoint c[3];
    const int idx[3] = {t.i0, t.i1, t.i2};
    for (int k = 0; k < 3; ++k) c[k] = {vertices[static_cast<size_t>(idx[k])].tu, vertices[static_cast<size_t>(idx[k])].tv};
    ExpandByHalf(c);
    MTGScanTriangle(c, texHeight_, [&](double y, double left, double right) {
        const int row = static_cast<int>(std::rint(y));
        // The run is half open: left = 2.3 and right = 5.8 give x0 = 3 and x1 = 6, which is texels
        // 3 to 5. MTGColumn bounds the values before the cast, so a run wholly off the texture
        // comes out empty.
        const int x0 = std::max(0, MTGColumn(std::ceil(left), texWidth_));
        const int x1 = std::min(texWidth_, MTGColumn(std::floor(right), texWidth_) + 1);
        // Facets are scanned in parallel and can cover the same row, hence the locked add.
        if (x0 < x1) raster_.AddLocked(row, x0, x1, facet);
    });
}

void MTGMesh::ChkPoint(int tx, int ty, int facet, const MTGTriangle& t, const MTGImageBuffer* links,
                       std::vector<MTGBigLink>& cache) {
    if (tx < 0 || ty < 0 || tx >= texWidth_ || ty >= texHeight_) return;
    const MTGVertex &a = vertices[static_cast<size_t>(t.i0)], &b = vertices[static_cast<size_t>(t.i1)],
                    &c = vertices[static_cast<size_t>(t.i2)];
    // Solves a + w1 (b - a) + w2 (c - a) = (tx, ty) in texture space; g is twice the signed area,
    // and a facet without area has no solution. With a = (0,0), b = (4,0), c = (0,4) and texel
    // (1,2), g = 16, w1 = 4 / 16 = 0.25 and w2 = 8 / 16 = 0.5. Weights outside 0 to 1 are kept, so
    // P may lie on the facet's plane beyond its edges.
    const double e1u = double(b.tu) - a.tu, e1v = double(b.tv) - a.tv, e2u = double(c.tu) - a.tu,
                 e2v = double(c.tv) - a.tv;
    const double g = e1u * e2v - e1v * e2u;
    if (g == 0) return;
    const double du = tx - double(a.tu), dv = ty - double(a.tv);
    const double w1 = (du * e2v - dv * e2u) / g, w2 = (e1u * dv - e1v * du) / g;
    const Vector P{a.x + w1 * (double(b.x) - a.x) + w2 * (double(c.x) - a.x),
                   a.y + w1 * (double(b.y) - a.y) + w2 * (double(c.y) - a.y),
                   a.z + w1 * (double(b.z) - a.z) + w2 * (double(c.z) - a.z)};
    // The distance of P from the origin, where the viewing ray starts; it is compared below with
    // the link distances and with Y, so all of them must be in the same units.
    const double o = std::sqrt(P.x * P.x + P.y * P.y + P.z * P.z);
    if (o == 0) return;
    const Vector dir{P.x / o, P.y / o, P.z / o};
    QvPoint uv{0, 0};
    if (!Project(P, uv)) return;
    if (useGarbage_)
        for (const auto& spline : gen_->garbage)
            if (spline->Inside(QvPoint{uv.x * params_.shotAspect, uv.y})) return;
    const int w = gen_->sourceWidth, h = gen_->sourceHeight;
    // Maps -1 to 1 onto pixel positions with whole numbers at pixel centres: for w = 4, uv.x =
    // -0.75 gives 0.125 * 4 - 0.5 = 0, the centre of the first pixel.
    const double px = (uv.x + 1) / 2 * w - 0.5, py = (uv.y + 1) / 2 * h - 0.5;
    // No fetcher reads this far outside the frame (nor at a position that is not a number).
    if (!(px > -4 && px < w + 4 && py > -4 && py < h + 4)) return;

    if (links->blockingCount != 0) {
        MergeAround(px, py, links, cache);
        const int wrap = params_.is360 ? gen_->sourceWidth : 0;
        if (!InsideImageTriangle(*this, t, px, py, wrap)) return;
        for (const MTGBigLink& cand : cache) {
            if (cand.mesh == runIndex_ && cand.facet == facet) continue;
            float nearV = 1e10f, farV = -1e10f;
            int positive = 0;
            for (float d : cand.d)
                if (d > 0) {
                    nearV = std::min(nearV, d);
                    farV = std::max(farV, d);
                    ++positive;
                }
            const bool complete = positive == 4;
            // Four corner distances all beyond o mean the candidate lies behind P and cannot hide
            // it; all four nearer mean it does, once the point is found inside its image triangle.
            // For o = 5, distances from 4.9 to 5.1 settle nothing, and neither does a missing
            // corner, so those cases go on to the plane test.
            if (complete && nearV > o) continue;
            const MTGMesh& other = *gen_->meshes[static_cast<size_t>(cand.mesh)];
            const MTGTriangle& ot = other.facets[static_cast<size_t>(cand.facet)];
            if (!InsideImageTriangle(other, ot, px, py, wrap)) continue;
            if (complete && farV < o) return;
            const double s = ot.nx * dir.x + ot.ny * dir.y + ot.nz * dir.z;
            const MTGVertex& q0 = other.vertices[static_cast<size_t>(ot.i0)];
            if (s == 0) break;
            // The distance along dir at which the ray meets the candidate's plane: points on the
            // plane share the value n . q0, and the ray gains s of it per unit of length.
            const double Y = (ot.nx * double(q0.x) + ot.ny * double(q0.y) + ot.nz * double(q0.z)) / s;
            if (Y <= 0) break;
            // The margin grows with distance, so that a facet meeting this one at P does not hide
            // it through rounding. At o = 100 it is 0.001: a Y of 99.9995 leaves the texel visible
            // and 99.998 hides it.
            if (Y < o - 1e-5 * std::max(Y, o)) return;
        }
    }
    FPixel colour{};
    float alpha = 255;
    // alpha keeps its 255 when BiFetch samples a shot without alpha. When the fetch returns 0, the
    // texel gets no sample at all.
    if (Fetch(px, py, colour, alpha)) texture_->AddRGB(tx, ty, colour, alpha, t.weight, params_);
}

int MTGMesh::Fetch(double px, double py, FPixel& colour, float& alpha) const {
    if (!image_) return 0;
    switch (filter_) {
        case 1: return TableFetch(px, py, kKernelLanczos2, colour, alpha);
        case 2: return TableFetch(px, py, kKernelLanczos3, colour, alpha);
        case 3: return TableFetch(px, py, kKernelMitchell, colour, alpha);
        default: return BiFetch(px, py, colour, alpha);
    }
}

int MTGMesh::BiFetch(double px, double py, FPixel& colour, float& alpha) const {
    const int w = gen_->sourceWidth, h = gen_->sourceHeight;
    colour = FPixel{};
    // Two pixels are read from each of two rows, so a frame under 2 by 2 cannot be sampled.
    if (px < -1 || px >= w || py < -1 || py >= h || w < 2 || h < 2) return 0;
    int x = static_cast<int>(std::floor(px)), y = static_cast<int>(std::floor(py));
    double fx = px - x, fy = py - y;
    // Positions past the outermost pixel centres take the edge pixel while keeping the pair inside
    // the frame: with w = 10, px = 9.4 becomes x = 8 and fx = 1, which is pixel 9 alone.
    if (x < 0) x = 0, fx = 0;
    if (x >= w - 1) x = w - 2, fx = 1;
    if (y < 0) y = 0, fy = 0;
    if (y >= h - 1) y = h - 2, fy = 1;
    FPixel top[2], bottom[2];
    image_->GetPix(x, y, 2, top);
    image_->GetPix(x, y + 1, 2, bottom);
    const float gx = static_cast<float>(fx), gy = static_cast<float>(fy);
    for (int k = 0; k < 3; ++k)
        colour.c[k] = ((1 - gx) * top[0].c[k] + gx * top[1].c[k]) * (1 - gy) +
                      gy * ((1 - gx) * bottom[0].c[k] + gx * bottom[1].c[k]);
    if (shotAlpha_) {
        unsigned char at[2], ab[2];
        image_->GetAlpha(x, y, 2, at);
        image_->GetAlpha(x, y + 1, 2, ab);
        alpha = std::rint(((1 - gx) * at[0] + gx * at[1]) * (1 - gy) + gy * ((1 - gx) * ab[0] + gx * ab[1]));
    }
    return 1;
}

int MTGMesh::TableFetch(double px, double py, int kernel, FPixel& colour, float& alpha) const {
    const auto k = static_cast<ResampleKernel>(kernel);
    const float* table = k == kKernelLanczos2 ? flanc2_filter : k == kKernelLanczos3 ? flanc3_filter : fmitch2_filter;
    const int w = gen_->sourceWidth, h = gen_->sourceHeight, taps = KernelTaps(k), back = taps / 2 - 1;
    colour = FPixel{};
    // Without its table a kernel falls back to the bilinear fetch instead of failing.
    if (!table) return BiFetch(px, py, colour, alpha);
    const bool six = taps == 6;
    if (six ? (px < -3 || py < -3 || px - 2 >= w || py - 2 >= h) : (px < -2 || py < -2 || px > w || py > h))
        return 0;
    // The position is rounded to 1/64 pixel and split into whole pixel and fraction: px = 10.26
    // gives X = 657, so x = 10 and the fraction is 17. A px of -0.5 gives -32, which splits into
    // -1 and 32, so fractions stay 0 to 63 left of the frame too.
    const long X = std::lrint(64 * px), Y = std::lrint(64 * py);
    const int x = static_cast<int>(X >> 6), y = static_cast<int>(Y >> 6);
    // The table holds one block of weights per pair of fractions, y by row: fractions 17 in x and
    // 5 in y pick block 5 * 64 + 17 = 337. The sums below are not divided by a total, so each
    // block's weights must add up to 1 themselves.
    const float* weights = table + ((Y & 63) * 64 + (X & 63)) * KernelElements(k);
    double sum[3] = {0, 0, 0}, alphaSum = 0;
    FPixel row[6];
    unsigned char alphas[6];
    for (int r = 0; r < taps; ++r) {
        // Taps beyond the frame repeat its edge pixels, so their weights are not lost.
        const int yy = std::clamp(y - back + r, 0, h - 1);
        for (int c = 0; c < taps; ++c) {
            const int xx = std::clamp(x - back + c, 0, w - 1);
            image_->GetPix(xx, yy, 1, &row[c]);
            if (shotAlpha_) image_->GetAlpha(xx, yy, 1, &alphas[c]);
        }
        for (int c = 0; c < taps; ++c) {
            const double wt = weights[r * taps + c];
            for (int ch = 0; ch < 3; ++ch) sum[ch] += wt * row[c].c[ch];
            if (shotAlpha_) alphaSum += wt * alphas[c];
        }
    }
    // These kernels have negative weights, which can pull a sum below 0 next to a bright edge.
    // Colour has no upper limit here, while alpha is held to 0 to 255.
    for (int ch = 0; ch < 3; ++ch) colour.c[ch] = static_cast<float>(std::max(0.0, sum[ch]));
    alpha = shotAlpha_ ? static_cast<float>(std::clamp(alphaSum, 0.0, 255.0)) : 255.0f;
    return 1;
}

void MTGMesh::Expand() {
    if (texture_) texture_->Expand();
}

namespace {

const char* FormatName(int format) {
    switch (format) {
        case 0: return "8-bit int";
        case 1: return "16-bit int";
        case 2: return "16-bit float";
        case 3: return "32-bit float";
        case 100: return "obsolete 16-bit float";
        case -1: return "Any";
        default: return "Unknown";
    }
}

}  // namespace

bool MTGMesh::SaveTexture() {
    // The usage record is written just for a texture that was saved; a failed save returns before
    // it.
    if (!texture_ || !texture_->Save(*gen_->app, params_)) return false;
    const Scene* scene = gen_->app->GetScene();
    int others = 0;
    for (const auto& m : gen_->meshes)
        if (m.get() != this && m->Blocking()) ++others;
    Lytic record;
    record.Add("SrcWidth", gen_->sourceWidth);
    record.Add("SrcHeight", gen_->sourceHeight);
    record.Add("TxWidth", texWidth_);
    record.Add("TxHeight", texHeight_);
    record.Add("OutFormat", FormatName(scene->GetI(kMeshRoot, index_, kMeshTexFormat)));
    record.Add("NTriangles", scene->GetCount(kMeshRoot, index_, kMeshFacets));
    record.Add("AnimatedDistortion", animatedLens_ ? "yes" : "no");
    record.Add("IsVR", params_.is360 ? "yes" : "no");
    record.Add("HasAlpha", shotAlpha_ ? "yes" : "no");
    record.Add("CreateAlpha", mode_ != 0 ? "yes" : "no");
    record.Add("TiltLimit", params_.tiltLimit, "%.10g");
    record.Add("TiltFalloff", params_.tiltFalloff, "%.10g");
    record.Add("DistanceWeighting", gen_->distanceWeighting);
    record.Add("FilterType", filter_);
    record.Add("GarbageSplines", static_cast<int>(gen_->garbage.size()));
    record.Add("BlockingMeshes", others);
    record.Add("TotalMeshes", static_cast<int>(gen_->meshes.size()));
    // Read after Save, so the reported time includes painting the strokes and storing the texture.
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start_;
    record.Add("RuntimeSec", elapsed.count(), "%.3f");
    analytics.AddRecord("TextureGen", record, nullptr);
    return true;
}
