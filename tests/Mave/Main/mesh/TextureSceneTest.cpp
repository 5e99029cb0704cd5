// Texture extraction on rendered footage: a camera moving past a wall and a turned box with a magenta
// occluder in front of part of both, and a still equirectangular camera among squares all round it.
// What each frame shows of every texel is worked out from the geometry, and the extracted textures are
// held against the known ones.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <tuple>
#include <vector>

#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/mesh/FRGBA.h"
#include "Mave/Main/mesh/MeshRecord.h"
#include "Mave/Main/mesh/MulTexGen.h"
#include "tests/Mave/Main/mesh/TexturedScene.h"
#include "tests/Mave/Main/numerics/PoolRuns.h"

namespace {

using namespace texturedscene;

const Layout kWallLayout{1, 1, 64}, kBoxLayout{3, 2, 32}, kSquareLayout{1, 1, 32};
// The run passes over facets seen more edge-on than this (the cosine of 81 degrees).
const double kTiltLimit = std::cos(0.9 * kPi / 2);

// Squares all round a camera at the origin: ahead (mesh 0), behind across the left and right edges of
// equirectangular frames (mesh 1), on the right (mesh 2), and magenta occluders in front of part of the
// one ahead (mesh 3) and of the one behind, also across the edges (mesh 4).
std::vector<Face> SquaresAllRound() {
    return {{{-1, -1, -5}, {2, 0, 0}, {0, 2, 0}, 0, 0, 0},
            {{1, -1, 5}, {-2, 0, 0}, {0, 2, 0}, 1, 0, 1},
            {{5, -1, 1}, {0, 0, -2}, {0, 2, 0}, 2, 0, 2},
            {{-0.5, -0.4, -3}, {0.5, 0, 0}, {0, 0.8, 0}, 3, 0, -1},
            {{0.3, -0.3, 3}, {-0.6, 0, 0}, {0, 0.6, 0}, 4, 0, -1}};
}

// What one frame shows of a texel.
enum Sight { kSeen, kHidden, kEdge };

struct TexelTruth {
    bool margin = true;  // within two texels of its face's edge, or on no face
    bool seen = false, hidden = false, edge = false;
    FPixel known{};
};

class TextureScene : public ::testing::Test {
  protected:
    void SetUp() override { app.NewScene(); }

    // The wall and the box filmed over ten 320 x 240 frames.
    void ShootWallAndBox() {
        footage = Shoot(app, PassingPoses(10), 320, 240, 0, WallAndBox());
        wall = AddMesh(app, footage->Faces(), 0, kWallLayout, 1, 0);
        box = AddMesh(app, footage->Faces(), 1, kBoxLayout, 1, 1);
        AddMesh(app, footage->Faces(), 2, kSquareLayout, 0, 1);
    }

    template <typename T>
    std::vector<T> Field(Mint m, int field) const {
        std::vector<T> out(static_cast<size_t>(app.GetLength(kMeshRoot, m, field)) / sizeof(T));
        ReadDatum(&app, kMeshRoot, m, field, out.data(), static_cast<int>(out.size() * sizeof(T)));
        return out;
    }

    // What frame k shows of world point p on face f: seen when the rays through it and through the
    // positions 1.5 pixels around it all meet f, hidden when none does (or the point is well outside
    // the frame, or f is turned past the tilt limit), else an edge.
    Sight SightOf(int k, const Face& f, int faceIndex, const Vector& p) const {
        const View& v = footage->ViewAt(k);
        const Vector eye{v.pose.t[0], v.pose.t[1], v.pose.t[2]};
        const Vector n = Cross(f.u, f.v), centre = Add(f.origin, Add(Scale(f.u, 0.5), Scale(f.v, 0.5)));
        const Vector toFace = Sub(centre, eye);
        const double facing = std::fabs(Dot(n, toFace)) / std::sqrt(Dot(n, n) * Dot(toFace, toFace));
        if (facing < kTiltLimit - 0.03) return kHidden;
        if (facing < kTiltLimit + 0.03) return kEdge;
        double px = 0, py = 0;
        // Equirectangular frames wrap round from their right edge to their left.
        const int w = v.width, h = v.height, wraps = v.is360;
        if (!Project(v, p, px, py) || py < -5 || py > h + 4 || (!wraps && (px < -5 || px > w + 4)))
            return kHidden;
        if (py < 2 || py > h - 3 || (!wraps && (px < 2 || px > w - 3))) return kEdge;
        int meets = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                Vector o, d;
                Ray(v, px + 1.5 * dx, py + 1.5 * dy, o, d);
                if (Cast(footage->Faces(), o, d).face == faceIndex) ++meets;
            }
        return meets == 9 ? kSeen : meets == 0 ? kHidden : kEdge;
    }

    // The truth of every texel of mesh m over the shot.
    std::vector<TexelTruth> Truth(int mesh, const Layout& layout) const {
        std::vector<TexelTruth> out(size_t(layout.Width()) * layout.Height());
        const std::vector<Face>& faces = footage->Faces();
        for (size_t fi = 0; fi < faces.size(); ++fi) {
            const Face& f = faces[fi];
            if (f.mesh != mesh || f.id < 0) continue;
            const int col0 = f.cell % layout.cols * layout.cell, row0 = f.cell / layout.cols * layout.cell;
            for (int j = 0; j < layout.cell; ++j)
                for (int i = 0; i < layout.cell; ++i) {
                    TexelTruth& t = out[size_t(row0 + j) * layout.Width() + col0 + i];
                    const double s = double(i) / layout.cell, r = double(j) / layout.cell;
                    t.margin = i < 2 || j < 2 || i >= layout.cell - 2 || j >= layout.cell - 2;
                    t.known = FaceTexture(f.id, s, r);
                    const Vector p = Add(f.origin, Add(Scale(f.u, s), Scale(f.v, r)));
                    for (int k = 0; k < footage->Frames(); ++k) {
                        const Sight sight = SightOf(k, f, static_cast<int>(fi), p);
                        t.seen |= sight == kSeen;
                        t.hidden |= sight == kHidden;
                        t.edge |= sight == kEdge;
                    }
                }
        }
        return out;
    }

    QvoI app{1, nullptr};
    Mint wall = -1, box = -1;
    std::unique_ptr<RenderedShot> footage;
};

bool Clean(const TexelTruth& t) { return !t.margin && t.seen && !t.edge; }
bool Never(const TexelTruth& t) { return !t.margin && !t.seen && !t.edge; }

struct Tally {
    int clean = 0, sometimesHidden = 0, never = 0;
    double error = 0, hiddenError = 0;  // summed over the clean texels, and the sometimes hidden ones
};

double Difference(const FRGBA& a, const FPixel& b) {
    return (std::fabs(a.r - b.c[0]) + std::fabs(a.g - b.c[1]) + std::fabs(a.b - b.c[2])) / 3;
}

// Holds the texels against the truth; never-seen texels are only checked where their eight neighbours
// were never seen either (the run grows the covered area by one texel).
Tally Check(const std::vector<FRGBA>& texels, const std::vector<TexelTruth>& truth, const Layout& layout) {
    Tally out;
    const int w = layout.Width(), h = layout.Height();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const TexelTruth& t = truth[size_t(y) * w + x];
            const FRGBA& got = texels[size_t(y) * w + x];
            if (Clean(t)) {
                ++out.clean;
                EXPECT_EQ(got.a, 1) << "seen texel " << x << "," << y << " is empty";
                out.error += Difference(got, t.known);
                if (t.hidden) {
                    ++out.sometimesHidden;
                    out.hiddenError += Difference(got, t.known);
                }
            }
            bool deep = Never(t);
            for (int dy = -1; dy <= 1 && deep; ++dy)
                for (int dx = -1; dx <= 1 && deep; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    deep = nx < 0 || ny < 0 || nx >= w || ny >= h || Never(truth[size_t(ny) * w + nx]);
                }
            if (deep) {
                ++out.never;
                EXPECT_TRUE(got.r == 0 && got.g == 0 && got.b == 0 && got.a == 0)
                    << "never-seen texel " << x << "," << y << " holds something";
            }
        }
    return out;
}

TEST_F(TextureScene, EachFaceComesBackWhereSeenAndTheSameOnAnyPool) {
    ShootWallAndBox();
    std::vector<std::vector<FRGBA>> wallRuns, boxRuns;
    for (PoolKind kind : {PoolKind::kNone, PoolKind::kOne, PoolKind::kMany})
        WithPool(kind, [&] {
            int volatile cancel = 0;
            ASSERT_EQ(ComputeTextures(&app, -1, &cancel, nullptr, footage.get()), 1);
            wallRuns.push_back(Field<FRGBA>(wall, kMeshTexture));
            boxRuns.push_back(Field<FRGBA>(box, kMeshTexture));
        });
    ASSERT_EQ(wallRuns.size(), 3u);
    ASSERT_EQ(wallRuns[0].size(), size_t(kWallLayout.Width()) * kWallLayout.Height());
    ASSERT_EQ(boxRuns[0].size(), size_t(kBoxLayout.Width()) * kBoxLayout.Height());

    const Tally w = Check(wallRuns[0], Truth(0, kWallLayout), kWallLayout);
    const Tally b = Check(boxRuns[0], Truth(1, kBoxLayout), kBoxLayout);
    for (const Tally* t : {&w, &b}) {
        ASSERT_GT(t->clean, 300);
        EXPECT_LT(t->error / t->clean, 1.0 / 255) << "where it was seen";
        ASSERT_GT(t->sometimesHidden, 20);
        EXPECT_LT(t->hiddenError / t->sometimesHidden, 1.0 / 255) << "nothing of what hid it";
        EXPECT_GT(t->never, 100) << "texels never seen";
    }

    for (size_t k = 1; k < wallRuns.size(); ++k) {
        EXPECT_EQ(std::memcmp(wallRuns[k].data(), wallRuns[0].data(), wallRuns[0].size() * sizeof(FRGBA)), 0)
            << PoolName(PoolKind(k));
        EXPECT_EQ(std::memcmp(boxRuns[k].data(), boxRuns[0].data(), boxRuns[0].size() * sizeof(FRGBA)), 0)
            << PoolName(PoolKind(k));
    }
}

// Cancels the run when a frame is asked for.
class CancellingShot : public MTGFootage {
  public:
    CancellingShot(MTGFootage& shot, int frame, int volatile* cancel)
        : shot_(shot), frame_(frame), cancel_(cancel) {}
    uint64_t Dim(ShInt s) override { return shot_.Dim(s); }
    ImgBuffer* Borrow(ShInt s, int frame) override {
        last = frame;
        if (frame == frame_) *cancel_ = 1;
        return shot_.Borrow(s, frame);
    }
    int last = -1;

  private:
    MTGFootage& shot_;
    int frame_;
    int volatile* cancel_;
};

TEST_F(TextureScene, ACancelledRunLeavesEveryTextureAsItWas) {
    ShootWallAndBox();
    int volatile cancel = 0;
    ASSERT_EQ(ComputeTextures(&app, -1, &cancel, nullptr, footage.get()), 1);
    const std::vector<FRGBA> wallTexels = Field<FRGBA>(wall, kMeshTexture),
                             boxTexels = Field<FRGBA>(box, kMeshTexture);
    const std::vector<float> wallAlphas = Field<float>(wall, kMeshTexAlpha),
                             boxAlphas = Field<float>(box, kMeshTexAlpha);

    // A second run that would give other textures, stopped halfway.
    const int32_t lanczos = 1, spread = 1;
    app.Set(DT_INT, &lanczos, 4, kMeshRoot, wall, kMeshTexFilter);
    app.Set(DT_INT, &spread, 4, kMeshRoot, box, kMeshTexMode);
    CancellingShot cancelling(*footage, 5, &cancel);
    double volatile progress = -1;
    EXPECT_EQ(ComputeTextures(&app, -1, &cancel, &progress, &cancelling), 0);
    EXPECT_EQ(cancelling.last, 5) << "no frame after the cancel is read";
    EXPECT_DOUBLE_EQ(progress, 40) << "progress of the last whole frame";
    for (const auto& [m, texels, alphas] :
         {std::tuple{wall, &wallTexels, &wallAlphas}, std::tuple{box, &boxTexels, &boxAlphas}}) {
        const std::vector<FRGBA> now = Field<FRGBA>(m, kMeshTexture);
        const std::vector<float> nowAlphas = Field<float>(m, kMeshTexAlpha);
        ASSERT_EQ(now.size(), texels->size());
        ASSERT_EQ(nowAlphas.size(), alphas->size());
        EXPECT_EQ(std::memcmp(now.data(), texels->data(), now.size() * sizeof(FRGBA)), 0) << "mesh " << m;
        EXPECT_EQ(std::memcmp(nowAlphas.data(), alphas->data(), now.size() * sizeof(float)), 0)
            << "mesh " << m;
    }
}

TEST_F(TextureScene, EquirectangularFootageGivesTheSquaresAllRound) {
    const Transform still = Pose({0, 0, 0}, 0);
    footage = Shoot(app, {still, still, still}, 320, 160, 1, SquaresAllRound());
    std::vector<Mint> squares;
    for (int m = 0; m < 3; ++m) squares.push_back(AddMesh(app, footage->Faces(), m, kSquareLayout, 1, 0));
    for (int m = 3; m < 5; ++m) AddMesh(app, footage->Faces(), m, kSquareLayout, 0, 1);
    int volatile cancel = 0;
    ASSERT_EQ(ComputeTextures(&app, -1, &cancel, nullptr, footage.get()), 1);
    for (int m = 0; m < 3; ++m) {
        SCOPED_TRACE(m);
        const Tally t = Check(Field<FRGBA>(squares[static_cast<size_t>(m)], kMeshTexture),
                              Truth(m, kSquareLayout), kSquareLayout);
        ASSERT_GT(t.clean, m < 2 ? 200 : 700);
        EXPECT_LT(t.error / t.clean, 1.0 / 255);
        if (m < 2) {
            EXPECT_GT(t.never, 20) << "behind the occluder";
        }
    }
}

}  // namespace
