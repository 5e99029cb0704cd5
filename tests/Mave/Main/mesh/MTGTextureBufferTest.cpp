/*
 * Checks how MTGTextureBuffer gathers colour samples in a grid of cells, reduces each cell to one
 * texel and stores the finished texture in a mesh. Samples enter through AddRGB; Net reduces a
 * cell by the mode given to Create, as a mean, a spread or the best sample. Expand may then fill
 * cells next to covered ones, and Save writes the texels and their alphas to two mesh fields.
 * Cases are tables of samples with the texel worked out by hand.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/image/Pixel.h"
#include "Mave/Main/mesh/FRGBA.h"
#include "Mave/Main/mesh/MTGMeshParams.h"
#include "Mave/Main/mesh/MTGTextureBuffer.h"
#include "Mave/Main/mesh/MeshRecord.h"
#include "MeshScene.h"

namespace {

// The arguments of one AddRGB call. The alpha counts towards the result just when the buffer was
// made with shotAlpha set.
struct Sample {
    int col, row;
    float r, g, b;
    float alpha;  // 0 to 255
    float weight;
};

void ExpectTexel(const FRGBA& t, const FRGBA& want) {
    EXPECT_NEAR(t.r, want.r, 1e-6);
    EXPECT_NEAR(t.g, want.g, 1e-6);
    EXPECT_NEAR(t.b, want.b, 1e-6);
    EXPECT_NEAR(t.a, want.a, 1e-6);
}

class TextureBuffer : public ::testing::Test {
  protected:
    // Returns null when Create refuses the size, in which case the samples are dropped.
    std::unique_ptr<MTGTextureBuffer> Make(int mode, int shotAlpha, int width = 5, int height = 5,
                                           const std::vector<Sample>& samples = {}) {
        auto buffer = MTGTextureBuffer::Create(m, width, height, shotAlpha, mode);
        if (buffer) Add(*buffer, samples);
        return buffer;
    }
    void Add(MTGTextureBuffer& buffer, const std::vector<Sample>& samples) const {
        for (const Sample& s : samples)
            buffer.AddRGB(s.col, s.row, FPixel{{s.r, s.g, s.b}}, s.alpha, s.weight, params);
    }
    FRGBA Net(const MTGTextureBuffer& buffer, int col, int row) const {
        FRGBA t;
        buffer.Net(col, row, t, params);
        return t;
    }
    template <class T>
    std::vector<T> Field(int field) const {
        // GetLength counts bytes, so dividing by the element size gives the number of elements; a
        // field without data yields an empty vector.
        std::vector<T> out(scene.GetLength(4, m, field) / sizeof(T));
        ReadDatum(&scene, 4, m, field, out.data(), static_cast<int>(out.size() * sizeof(T)));
        return out;
    }

    MeshScene scene;
    Mint m = scene.NewMesh();
    MTGMeshParams params;
};

TEST_F(TextureBuffer, CellsReduceByTheirMode) {
    // Worked values. By weight: (0 * 1 + 1 * 3) / 4 = 0.75. By alpha and weight: 51 / 255 = 0.2,
    // so red is 1 / (1 + 0.2). Spread: the mean goes into the colour and the standard deviation
    // into alpha, 0.5 for one channel and sqrt(3 * 0.25) = 0.866 for three. Best: 1 * 0.5 beats
    // 0.5 * 0.9 = 0.45. Samples of zero alpha add up to no weight, and the texel must then be zero
    // and not 0 / 0.
    const struct {
        const char* name;
        int mode;
        int shotAlpha;
        std::vector<Sample> samples;
        FRGBA texel;
    } kCases[] = {
        {"mean, one sample", 0, 0, {{2, 2, 0.2f, 0.4f, 0.6f, 0, 0.5f}}, {0.2f, 0.4f, 0.6f, 1}},
        {"mean by weight", 0, 0, {{2, 2, 0, 0, 0, 0, 1}, {2, 2, 1, 0, 0, 0, 3}}, {0.75f, 0, 0, 1}},
        {"mean by alpha and weight",
         0,
         1,
         {{2, 2, 1, 0, 0, 255, 1}, {2, 2, 0, 0, 0, 51, 1}},
         {1 / 1.2f, 0, 0, 1}},
        {"mean of transparent samples", 0, 1, {{2, 2, 0.5f, 0.5f, 0.5f, 0, 1}}, {0, 0, 0, 0}},
        {"another mode means too", 7, 0, {{2, 2, 0, 1, 0, 0, 1}, {2, 2, 0, 0, 0, 0, 1}}, {0, 0.5f, 0, 1}},
        {"spread", 1, 0, {{2, 2, 0, 0, 0, 0, 1}, {2, 2, 1, 0, 0, 0, 1}}, {0.5f, 0, 0, 0.5f}},
        {"spread of three channels",
         1,
         0,
         {{2, 2, 0, 0, 0, 0, 1}, {2, 2, 1, 1, 1, 0, 1}},
         {0.5f, 0.5f, 0.5f, 0.8660254f}},
        {"spread of equal samples",
         1,
         0,
         {{2, 2, 0.1f, 0.7f, 0.3f, 0, 0.1f},
          {2, 2, 0.1f, 0.7f, 0.3f, 0, 0.1f},
          {2, 2, 0.1f, 0.7f, 0.3f, 0, 0.1f}},
         {0.1f, 0.7f, 0.3f, 0}},
        {"best: the first of equal weights",
         2,
         0,
         {{2, 2, 0.3f, 0, 0, 0, 0.3f}, {2, 2, 0.7f, 0, 0, 0, 0.7f}, {2, 2, 0.9f, 0, 0, 0, 0.7f}},
         {0.7f, 0, 0, 1}},
        {"best by alpha times weight",
         2,
         1,
         {{2, 2, 0.5f, 0, 0, 255, 0.5f}, {2, 2, 0.9f, 0, 0, 127.5f, 0.9f}},
         {0.5f, 0, 0, 1}},
        {"best of a half-transparent sample", 2, 1, {{2, 2, 0.5f, 0, 0, 127.5f, 0.5f}}, {0.5f, 0, 0, 0.5f}},
        {"nothing sampled", 0, 0, {}, {0, 0, 0, 0}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        auto buffer = Make(c.mode, c.shotAlpha, 5, 5, c.samples);
        ASSERT_TRUE(buffer);
        ExpectTexel(Net(*buffer, 2, 2), c.texel);
        // The cell below received nothing and stays empty, since reducing a cell takes nothing
        // from its neighbours.
        ExpectTexel(Net(*buffer, 2, 3), {0, 0, 0, 0});
    }
}

TEST_F(TextureBuffer, ExpandGrowsTheCoveredAreaByOneCell) {
    const FRGBA none = {0, 0, 0, 0};
    // An empty cell pools its covered neighbours to the left, right, above and below. Diagonal
    // ones join in just when the cell directly above or below, in the same row as they are, is
    // covered. With (1, 1) and (2, 1) covered, (1, 2) therefore pools weights 1 and 3 to 0.75,
    // while (3, 2) stays empty. It does so although (3, 1) is filled in the same step, so new
    // cells do not feed others.
    const struct {
        const char* name;
        int mode;
        std::vector<Sample> samples;
        // (col, row) and the texel there after the growth step.
        std::vector<std::pair<std::pair<int, int>, FRGBA>> texels;
    } kCases[] = {
        {"one cell: edge neighbours only",
         0,
         {{2, 2, 0.2f, 0.4f, 0.6f, 0, 0.5f}},
         {{{2, 1}, {0.2f, 0.4f, 0.6f, 1}},
          {{1, 2}, {0.2f, 0.4f, 0.6f, 1}},
          {{3, 2}, {0.2f, 0.4f, 0.6f, 1}},
          {{2, 3}, {0.2f, 0.4f, 0.6f, 1}},
          {{1, 1}, none},
          {{3, 3}, none},
          {{2, 0}, none},
          {{0, 2}, none}}},
        {"pooled means",
         0,
         {{1, 2, 0, 0, 0, 0, 1}, {3, 2, 1, 0, 0, 0, 3}},
         {{{2, 2}, {0.75f, 0, 0, 1}}, {{2, 1}, none}, {{1, 1}, {0, 0, 0, 1}}, {{4, 1}, none}}},
        {"diagonals beside a covered cell above or below",
         0,
         {{1, 1, 0, 0, 0, 0, 1}, {2, 1, 1, 0, 0, 0, 3}},
         {{{1, 2}, {0.75f, 0, 0, 1}},
          {{2, 2}, {0.75f, 0, 0, 1}},
          {{1, 0}, {0.75f, 0, 0, 1}},
          {{3, 1}, {1, 0, 0, 1}},
          {{3, 2}, none},
          {{0, 0}, none}}},
        {"corner cell",
         0,
         {{0, 0, 1, 1, 1, 0, 1}},
         {{{1, 0}, {1, 1, 1, 1}}, {{0, 1}, {1, 1, 1, 1}}, {{1, 1}, none}}},
        {"pooled spread", 1, {{1, 2, 0, 0, 0, 0, 1}, {3, 2, 1, 0, 0, 0, 1}}, {{{2, 2}, {0.5f, 0, 0, 0.5f}}}},
        {"best neighbour",
         2,
         {{1, 2, 0.3f, 0, 0, 0, 0.3f}, {3, 2, 0.7f, 0, 0, 0, 0.7f}, {2, 3, 0.9f, 0, 0, 0, 0.7f}},
         {{{2, 2}, {0.7f, 0, 0, 1}}, {{2, 1}, none}}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        auto buffer = Make(c.mode, 0, 5, 5, c.samples);
        ASSERT_TRUE(buffer);
        buffer->Expand();
        for (const auto& t : c.texels) {
            SCOPED_TRACE(testing::Message() << "texel " << t.first.first << ", " << t.first.second);
            ExpectTexel(Net(*buffer, t.first.first, t.first.second), t.second);
        }
    }
}

TEST_F(TextureBuffer, BadSizesMakeNoBufferAndBadPositionsAreIgnored) {
    // The two large sizes overflow 32 bits: 65536 * 65536 is 2^32, which wraps to 0, and 2 * 2^30
    // is 2^31, one more than an int can hold. The product must be checked before memory is sized
    // by it.
    const int kSizes[][2] = {{0, 5}, {5, -1}, {65536, 65536}, {2, 1 << 30}};
    for (const auto& s : kSizes)
        EXPECT_FALSE(MTGTextureBuffer::Create(m, s[0], s[1], 0, 0)) << s[0] << " x " << s[1];
    // Column and row need separate checks: in a grid 3 wide, (3, 0) has the flat index 3, which is
    // the valid cell (0, 1), so a test of the flat index alone would put the sample in the wrong
    // row.
    auto buffer = Make(0, 0, 3, 2, {{-1, 0, 1, 1, 1, 0, 1}, {3, 0, 1, 1, 1, 0, 1}, {0, 2, 1, 1, 1, 0, 1}});
    ASSERT_TRUE(buffer);
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 3; ++col) ExpectTexel(Net(*buffer, col, row), {0, 0, 0, 0});
    ExpectTexel(Net(*buffer, 3, 0), {0, 0, 0, 0});
}

TEST_F(TextureBuffer, SaveStoresTexelsWithTheSpreadRampAndKeepsTheSpreadInField43) {
    // Read as start, exponent and end, the ramp keeps a spread of up to 0.1 opaque and makes one
    // from 0.6 on transparent. For 0.5 it gives 1 - ((0.5 - 0.1) / (0.6 - 0.1))^2 = 1 - 0.64 =
    // 0.36.
    const double ramp[3] = {0.1, 2, 0.6};
    scene.Set(DT_VEC, ramp, sizeof ramp, 4, m, kMeshAlphaRamp);
    // Spreads 0, 0.5 and 1 along row 0, nothing in row 1.
    auto buffer = Make(1, 0, 3, 2,
                       {{0, 0, 0.3f, 0, 0, 0, 1},
                        {0, 0, 0.3f, 0, 0, 0, 1},
                        {1, 0, 0, 0, 0, 0, 1},
                        {1, 0, 1, 0, 0, 0, 1},
                        {2, 0, 0, 0, 0, 0, 1},
                        {2, 0, 2, 0, 0, 0, 1}});
    ASSERT_TRUE(buffer);
    // Closes the step that holds the new mesh and its ramp, so the undo further down takes back
    // the save alone.
    scene.Accept("new mesh");
    ASSERT_TRUE(buffer->Save(scene, params));

    EXPECT_EQ(scene.GetSafeType(4, m, kMeshTexture), DT_TEXTURE);
    EXPECT_EQ(scene.GetSafeType(4, m, kMeshTexAlpha), DT_ALPHAS);
    const auto texels = Field<FRGBA>(kMeshTexture);
    const auto alphas = Field<float>(kMeshTexAlpha);
    ASSERT_EQ(texels.size(), 6u);
    ASSERT_EQ(alphas.size(), 6u);
    const FRGBA wantTexels[6] = {{0.3f, 0, 0, 1}, {0.5f, 0, 0, 0.36f}, {1, 0, 0, 0}, {}, {}, {}};
    // The second field keeps the spread itself, before the ramp is applied, so the untouched value
    // remains available next to the alpha derived from it.
    const float wantAlphas[6] = {0, 0.5f, 1, 0, 0, 0};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        ExpectTexel(texels[i], wantTexels[i]);
        EXPECT_NEAR(alphas[i], wantAlphas[i], 1e-6);
    }

    scene.Accept("save");
    ASSERT_TRUE(scene.UndoStep());
    EXPECT_EQ(scene.GetLength(4, m, kMeshTexture), 0);
    EXPECT_EQ(scene.GetLength(4, m, kMeshTexAlpha), 0);
}

TEST_F(TextureBuffer, SaveKeepsTheSampledAlphaAndPaintsTheStoredTexels) {
    // A full-strength transparent stroke over texel (0, 0) of a 2 x 1 texture of the default mode 2.
    const double point[2] = {0, 0};
    scene.Set(DT_PNT, point, sizeof point, 4, m, kMeshStrokePts, 0);
    // Zeroed first so that the members not set below have a defined value.
    MeshStrokeHeader stroke = {};
    stroke.strength = -1;
    stroke.radius = 0.4f;
    stroke.kind = 1;
    stroke.pointCount = 1;
    scene.Set(DT_STROKEHDR, &stroke, sizeof stroke, 4, m, kMeshStrokes, 0);
    auto buffer = Make(2, 0, 2, 1, {{0, 0, 0.25f, 0.5f, 0.75f, 0, 1}, {1, 0, 1, 1, 1, 0, 1}});
    ASSERT_TRUE(buffer);
    ASSERT_TRUE(buffer->Save(scene, params));
    const auto texels = Field<FRGBA>(kMeshTexture);
    const auto alphas = Field<float>(kMeshTexAlpha);
    ASSERT_EQ(texels.size(), 2u);
    // The stroke clears the alpha of texel 0 and leaves its colour. Texel 1 is out of reach of the
    // 0.4 radius and stays opaque.
    ExpectTexel(texels[0], {0.25f, 0.5f, 0.75f, 0});
    ExpectTexel(texels[1], {1, 1, 1, 1});
    // The alphas are those of the samples, taken without the stroke, so painting does not destroy
    // them.
    EXPECT_EQ(alphas, (std::vector<float>{1, 1}));
}

}  // namespace
