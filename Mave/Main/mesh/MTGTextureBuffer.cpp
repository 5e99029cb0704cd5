// Texel sums of a texture extraction run, their growth step and the saved texture.

#include "Mave/Main/mesh/MTGTextureBuffer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "Mave/Base/Tab.h"
#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/image/Pixel.h"
#include "Mave/Main/mesh/FRGBA.h"
#include "Mave/Main/mesh/MeshAccess.h"
#include "Mave/Main/mesh/MeshRecord.h"
#include "Mave/Main/scene/Scene.h"

namespace {

// The mode decides what a cell's s holds. Spread mode keeps weighted colour sums in 0 to 2,
// weighted squares in 4 to 6 and the weight in 7. Best mode keeps a single sample, with its alpha
// in 3 and its score in 7. Any other value averages, with the alpha-weighted total in 3. AddRGB,
// Net and Expand must agree on this.
constexpr int kSpreadMode = 1;
constexpr int kBestMode = 2;

bool IsCovered(const MTGTextureCell& c) { return c.s[7] != 0; }

// A cell the growth step covers, remembered until the scan ends.
struct GrownCell {
    int index;
    MTGTextureCell cell;
};

// The alpha of a texel whose colour spread is spread: 1 up to low, falling to 0 at high along
// 1 - ((spread - low) / (high - low))^power.
float SpreadRamp(float spread, const double ramp[3]) {
    // With low 0.1, power 2 and high 0.5, a spread of 0.3 gives 1 - (0.2 / 0.4)^2 = 0.75. If high
    // is not above low, the two tests return before the division.
    const double low = ramp[0], power = ramp[1], high = ramp[2];
    const double d = spread - low;
    if (d <= 0) return 1;
    if (d >= high - low) return 0;
    return static_cast<float>(1 - std::pow(d / (high - low), power));
}

}  // namespace

std::unique_ptr<MTGTextureBuffer> MTGTextureBuffer::Create(Mint mesh, int width, int height, int shotAlpha,
                                                           int mode) {
    if (width <= 0 || height <= 0) return nullptr;
    // Save passes the texel array's size in bytes as an int, so that size, not just the cell
    // count, has to fit.
    if (static_cast<int64_t>(width) * height > INT_MAX / static_cast<int>(sizeof(FRGBA))) return nullptr;
    auto* cells =
        static_cast<MTGTextureCell*>(calloc(static_cast<size_t>(width) * height, sizeof(MTGTextureCell)));
    if (!cells) return nullptr;
    std::unique_ptr<MTGTextureBuffer> buffer(
        new (std::nothrow) MTGTextureBuffer(mesh, width, height, shotAlpha, mode, cells));
    // The destructor frees the cells once a buffer owns them; here none was made.
    if (!buffer) free(cells);
    return buffer;
}

MTGTextureBuffer::MTGTextureBuffer(Mint mesh, int width, int height, int shotAlpha, int mode,
                                   MTGTextureCell* cells)
    : mesh_(mesh),
      width_(width),
      height_(height),
      cellCount_(width * height),
      shotAlpha_(shotAlpha),
      mode_(mode),
      cells_(cells) {}

MTGTextureBuffer::~MTGTextureBuffer() { free(cells_); }

void MTGTextureBuffer::AddRGB(int col, int row, FPixel const& colour, float alpha, float weight,
                              MTGMeshParams const& /*params*/) {
    if (col < 0 || col >= width_ || row < 0 || row >= height_) return;
    double* s = cells_[row * width_ + col].s;
    const float r = colour.c[0], g = colour.c[1], b = colour.c[2];
    const float a = alpha / 255;
    if (mode_ == kSpreadMode) {
        s[0] += weight * r;
        s[1] += weight * g;
        s[2] += weight * b;
        s[4] += weight * r * r;
        s[5] += weight * g * g;
        s[6] += weight * b * b;
        s[7] += weight;
    } else if (mode_ == kBestMode) {
        // A tie keeps the earlier sample, and a score of 0 is not stored, so a fully transparent
        // sample leaves the cell uncovered.
        const float score = shotAlpha_ ? a * weight : weight;
        if (score > s[7]) {
            s[0] = r;
            s[1] = g;
            s[2] = b;
            if (shotAlpha_) s[3] = a;
            s[7] = score;
        }
    } else {
        // Colour counts by alpha, but s[7] takes the plain weight, so a texel with transparent
        // samples alone is still covered and Expand leaves it as it is.
        const float w = shotAlpha_ ? weight * a : weight;
        s[0] += w * r;
        s[1] += w * g;
        s[2] += w * b;
        if (shotAlpha_) s[3] += w;
        s[7] += weight;
    }
}

void MTGTextureBuffer::Net(int col, int row, FRGBA& out, MTGMeshParams const& /*params*/) const {
    out = {0, 0, 0, 0};
    if (col < 0 || col >= width_ || row < 0 || row >= height_) return;
    const double* s = cells_[row * width_ + col].s;
    const double w = s[7];
    if (w == 0) return;
    // Here out.a carries the colour spread, not an alpha; Save converts it. Equal-weight samples
    // with red 1 and 3 and no other colour have w = 2, sum 4 and squares 10, so the variance is
    // (20 - 16) / 4 = 1.
    if (mode_ == kSpreadMode) {
        // Rounding can leave a spread of equal samples a hair below 0.
        const double variance =
            ((w * s[4] - s[0] * s[0]) + (w * s[5] - s[1] * s[1]) + (w * s[6] - s[2] * s[2])) / (w * w);
        out = {static_cast<float>(s[0] / w), static_cast<float>(s[1] / w), static_cast<float>(s[2] / w),
               static_cast<float>(std::sqrt(std::max(variance, 0.0)))};
    } else if (mode_ == kBestMode) {
        if (shotAlpha_ && s[3] == 0) return;
        out = {static_cast<float>(s[0]), static_cast<float>(s[1]), static_cast<float>(s[2]),
               shotAlpha_ ? static_cast<float>(s[3]) : 1.0f};
    } else {
        if (shotAlpha_ && s[3] == 0) return;
        // Dividing by the alpha total undoes the alpha weighting: red 1 at alpha 1 and red 0 at
        // alpha 0.5, equally weighted, give 1 / 1.5, about 0.67.
        const double sum = shotAlpha_ ? s[3] : w;
        out = {static_cast<float>(s[0] / sum), static_cast<float>(s[1] / sum), static_cast<float>(s[2] / sum),
               1};
    }
}

int MTGTextureBuffer::CoveredNeighbours(int col, int row, const MTGTextureCell* out[8]) const {
    int n = 0;
    const auto take = [&](int c, int r) {
        if (c < 0 || c >= width_ || r < 0 || r >= height_) return false;
        const MTGTextureCell& cell = cells_[r * width_ + c];
        if (!IsCovered(cell)) return false;
        out[n++] = &cell;
        return true;
    };
    take(col - 1, row);
    take(col + 1, row);
    // A diagonal neighbour counts just when the cell directly above or below, on its row, is
    // covered.
    for (const int r : {row - 1, row + 1})
        if (take(col, r)) {
            take(col - 1, r);
            take(col + 1, r);
        }
    return n;
}

void MTGTextureBuffer::Expand() {
    const int step = std::max(1, cellCount_ / 16);
    Tab<GrownCell> grown;
    grown.Reserve(cellCount_ / 16);
    for (int row = 0; row < height_; ++row)
        for (int col = 0; col < width_; ++col) {
            const int index = row * width_ + col;
            if (IsCovered(cells_[index])) continue;
            const MTGTextureCell* neighbours[8];
            const int n = CoveredNeighbours(col, row, neighbours);
            if (n == 0) continue;
            GrownCell g = {index, {}};
            if (mode_ == kBestMode) {
                // A best-sample cell is one sample, not a sum: it takes the best of its neighbours.
                const MTGTextureCell* best = neighbours[0];
                for (int k = 1; k < n; ++k)
                    if (neighbours[k]->s[7] > best->s[7]) best = neighbours[k];
                g.cell = *best;
            } else {
                // Adding the raw sums makes the new cell a weighted mix of its neighbours'
                // samples, which Net resolves like any other cell.
                for (int k = 0; k < n; ++k)
                    for (int j = 0; j < 8; ++j) g.cell.s[j] += neighbours[k]->s[j];
            }
            if (IsCovered(g.cell)) grown.Append(g, step);
        }
    // Written after the scan so that coverage grows by one cell per call. With only column 3 of a
    // row covered, columns 2 and 4 are filled; writing at once would let column 4 fill 5, and so
    // on to the row's end.
    for (int i = 0; i < grown.count; ++i) cells_[grown[i].index] = grown[i].cell;
}

bool MTGTextureBuffer::Save(MeshAccess& meshes, MTGMeshParams const& params) const {
    std::unique_ptr<FRGBA[]> texels(new (std::nothrow) FRGBA[cellCount_]);
    std::unique_ptr<float[]> alphas(new (std::nothrow) float[cellCount_]);
    if (!texels || !alphas) return false;
    Scene* scene = meshes.GetScene();
    double ramp[3];
    ReadDatum(scene, kMeshRoot, mesh_, kMeshAlphaRamp, ramp, sizeof ramp);
    for (int row = 0; row < height_; ++row)
        for (int col = 0; col < width_; ++col) {
            const int index = row * width_ + col;
            FRGBA& texel = texels[index];
            Net(col, row, texel, params);
            // Taken before the ramp and the strokes, so the stored alphas keep Net's raw value,
            // which in spread mode is the spread itself.
            alphas[index] = texel.a;
            // An uncovered texel stays transparent.
            if (mode_ == kSpreadMode && IsCovered(cells_[index])) texel.a = SpreadRamp(texel.a, ramp);
        }
    // The strokes act on the ramped alpha, so they come after the loop and before the texture is
    // stored.
    meshes.Paint(mesh_, texels.get(), width_, height_, 0);
    scene->Set(DT_TEXTURE, texels.get(), cellCount_ * static_cast<int>(sizeof(FRGBA)), kMeshRoot, mesh_,
               kMeshTexture);
    scene->Set(DT_ALPHAS, alphas.get(), cellCount_ * static_cast<int>(sizeof(float)), kMeshRoot, mesh_,
               kMeshTexAlpha);
    return true;
}
