#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "HierarchyScene.h"
#include "Mave/Main/hierarchy/JeoVisible.h"
#include "Mave/Main/image/ImgBuffer.h"
#include "Mave/Main/image/ImgFactories.h"
#include "Mave/Main/mesh/MeshRecord.h"
#include "Mave/Main/scene/RotoAccess.h"
#include "Mave/Main/tracker/TrackerFrameSource.h"
#include "tests/Mave/Main/numerics/PoolRuns.h"

namespace {

// Frames of the shot's size whose alpha is 0 left of column cut and 255 from there on.
class MatteFrames : public TrackerFrameSource {
  public:
    LowImage* GetLowImage(int, const QvRect&) override { return nullptr; }
    SubImage* GetRezImage(int, const QvRect&, int, int, SubImage*) override { return nullptr; }
    ImgBuffer* BorrowImage(int) override {
        ImgBuffer* image = MakeGenericImgBuffer(1920, 1080, nullptr, 0);
        image->SetAlphaMode(1);
        std::vector<unsigned char> row(1920);
        for (int x = 0; x < 1920; ++x) row[x] = x < cut ? 0 : 255;
        for (int y = 0; y < 1080; ++y) image->SetAlpha(0, y, 1920, row.data());
        image->AddRef();
        return image;
    }
    int cut = 960;
};

class VisibleScene : public HierarchyScene {
  public:
    TrackerFrameSource* GetFrameSource(ShInt) override { return &matte; }
    MatteFrames matte;
};

// Camera 0 at the origin looking down -z over a 1920 x 1080 shot; object box owns a unit box whose
// front face lies at z = -5 (x and y within +-0.5); object wall owns a 16 x 10 plane at z = -10 behind it.
class BoxBeforeWall : public ::testing::Test {
  protected:
    void SetUp() override {
        for (Pint o : {Pint(0), box, wall}) scene.SetPath(o, 0, Place(0));
        boxMesh = scene.AttachMesh(box);
        ASSERT_EQ(scene.AnalyBlast(boxMesh, 0, 1), 1);  // [-0.5, 0.5]^2 x [0, 1]
        const Transform at = Place(-6);
        scene.Set(DT_XFM, &at, sizeof at, kMeshRoot, boxMesh, kMeshTransform);
        wallMesh = scene.AttachMesh(wall);
        scene.SetVertices(wallMesh, {{-8, -5, -10}, {8, -5, -10}, {8, 5, -10}, {-8, 5, -10}});
        SetFacets(wallMesh, {{0, {0, 1, 2}}, {0, {0, 2, 3}}});
        for (Mint m : {boxMesh, wallMesh}) scene.Put(m, kMeshShown, 1, kMeshRoot);
        const double slope = 2;
        scene.Set(DT_DBL, &slope, sizeof slope, 0, 84);
    }

    static Transform Place(double z) {
        Transform t{};
        t.r[0][0] = t.r[1][1] = t.r[2][2] = 1;
        t.t[2] = z;
        return t;
    }
    void SetFacets(Mint m, const std::vector<MeshFace>& facets) {
        for (int j = 0; j < static_cast<int>(facets.size()); ++j)
            scene.Set(DT_FACE, &facets[j], sizeof(MeshFace), kMeshRoot, m, kMeshFacets, j);
    }
    // The image pixel where the camera sees camera-space point p.
    static void ToImage(const JeoVisible& vis, const Vector& p, double& x, double& y) {
        x = (vis.focal * p.x / -p.z + 1) * 960 - 0.5;
        y = (-vis.focal * vis.aspect * p.y / -p.z + 1) * 540 - 0.5;
    }
    std::vector<Vector> Samples(const JeoVisible& vis, Pint o) {
        Tab<Vector> found;
        vis.FindSamples(o, found);
        return std::vector<Vector>(found.data, found.data + found.count);
    }

    VisibleScene scene;
    const Pint box = scene.objects[0], wall = scene.objects[1];
    Mint boxMesh = -1, wallMesh = -1;
};

TEST_F(BoxBeforeWall, SamplesLieOnlyOnVisibleSurfaceAndVerifyTellsWhoIsSeen) {
    ForEachPool([&](PoolKind pool) {
        SCOPED_TRACE(PoolName(pool));
        const JeoVisible vis(&scene, 12, 0, 0);
        ASSERT_EQ(vis.gridWidth, 160);
        ASSERT_EQ(vis.gridHeight, 90);
        EXPECT_EQ(vis.margin, 3);
        const std::vector<Vector> onBox = Samples(vis, box), onWall = Samples(vis, wall);
        ASSERT_GT(onBox.size(), 20u);
        for (const Vector& s : onBox) {
            EXPECT_NEAR(s.z, -5, 1e-4);
            EXPECT_LE(std::fabs(s.x), 0.5);
            EXPECT_LE(std::fabs(s.y), 0.5);
        }
        ASSERT_GT(onWall.size(), 1000u);
        for (const Vector& s : onWall) {
            EXPECT_NEAR(s.z, -10, 1e-3);
            EXPECT_GT(std::max(std::fabs(s.x), std::fabs(s.y)), 1.0) << "hidden behind the box";
        }
        double x, y;
        ToImage(vis, {0.1, -0.2, -5}, x, y);
        EXPECT_EQ(vis.VerifySample(box, x, y), 1);
        EXPECT_EQ(vis.VerifySample(wall, x, y), 0) << "covered by the box";
        ToImage(vis, {4, 2, -10}, x, y);
        EXPECT_EQ(vis.VerifySample(wall, x, y), 1);
        EXPECT_EQ(vis.VerifySample(box, x, y), 0);
        EXPECT_EQ(vis.VerifySample(wall, 2, 540), 0) << "column 0 has no full neighbourhood";
        EXPECT_EQ(vis.VerifySample(wall, 1919, 540), 0);
        EXPECT_EQ(vis.VerifySample(wall, NAN, 540), 0);
    });
}

TEST_F(BoxBeforeWall, TheGridIsTheSameForEveryPool) {
    std::vector<JeoFragPixel> first;
    ForEachPool([&](PoolKind pool) {
        const JeoVisible vis(&scene, 12, 0, 0);
        const JeoFragPixel* p = vis.fragments->Pixels();
        const std::vector<JeoFragPixel> grid(p, p + vis.gridWidth * vis.gridHeight);
        if (first.empty()) {
            first = grid;
            return;
        }
        for (size_t i = 0; i < grid.size(); ++i) {
            ASSERT_EQ(grid[i].id0, first[i].id0) << PoolName(pool) << " pixel " << i;
            ASSERT_EQ(grid[i].id1, first[i].id1) << PoolName(pool) << " pixel " << i;
            ASSERT_EQ(grid[i].depth, first[i].depth) << PoolName(pool) << " pixel " << i;
        }
    });
}

TEST_F(BoxBeforeWall, GarbageSplinesAndTheMatteEraseGridPixels) {
    // A garbage box spline over the middle of the frame erases the box's pixels.
    const double aspect = scene.GetD(1, 0, 1);
    const SplineID s = scene.NewSpline(0, scene::BoxSpline, {-0.7 * aspect, -0.7}, {0.7 * aspect, 0.7});
    ASSERT_GE(s, 0);
    {
        const JeoVisible vis(&scene, 12, 0, 0);
        EXPECT_TRUE(Samples(vis, box).empty());
        double x, y;
        ToImage(vis, {0, 0, -5}, x, y);
        EXPECT_EQ(vis.VerifySample(box, x, y), 0);
        EXPECT_FALSE(Samples(vis, wall).empty()) << "outside the spline";
    }
    // Disabled from frame 0 on, it erases nothing.
    const uint32_t off = 0;
    scene.Set(DT_ENAKEY, &off, sizeof off, 8, s, splinef::kEnable, 0);
    {
        const JeoVisible vis(&scene, 12, 0, 0);
        EXPECT_FALSE(Samples(vis, box).empty());
    }
    // Matte mode 1 rejects transparent pixels: the left half of the frame.
    scene.Put(0, 116, 1, 1);
    {
        const JeoVisible vis(&scene, 12, 0, 0);
        const std::vector<Vector> onWall = Samples(vis, wall);
        ASSERT_FALSE(onWall.empty());
        for (const Vector& p : onWall) EXPECT_GT(p.x, 0);
    }
    // Mode 2 rejects the opaque ones.
    scene.Put(0, 116, 2, 1);
    {
        const JeoVisible vis(&scene, 12, 0, 0);
        const std::vector<Vector> onWall = Samples(vis, wall);
        ASSERT_FALSE(onWall.empty());
        for (const Vector& p : onWall) EXPECT_LT(p.x, 0);
    }
}

TEST_F(BoxBeforeWall, VerticesGoToTheOwnerOrToTheChildrenThatListThem) {
    // The box's owner has no influence lists: its own mesh gives it samples (checked above). A child
    // without a mesh that lists every vertex of the box takes all its faces.
    const Pint part = scene.objects[2];
    scene.Link(box, part);
    const int n = scene.GetCount(kMeshRoot, boxMesh, kMeshVertices);
    std::vector<int> all(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) all[i] = i;
    scene.SetInfluence(part, boxMesh, all, {});
    {
        const JeoVisible vis(&scene, 12, 0, 0);
        EXPECT_TRUE(Samples(vis, box).empty());
        EXPECT_GT(Samples(vis, part).size(), 20u);
    }
    // Weights at 254/255 or below do not give a vertex away; every face then keeps its owner.
    scene.SetInfluence(part, boxMesh, all, std::vector<float>(static_cast<size_t>(n), 0.99f));
    {
        const JeoVisible vis(&scene, 12, 0, 0);
        EXPECT_GT(Samples(vis, box).size(), 20u);
        EXPECT_TRUE(Samples(vis, part).empty());
    }
    // Excluded vertices of the owner belong to no object: their faces still hide the wall.
    scene.SetInfluence(part, boxMesh, {}, {});
    for (int i = 0; i < n; ++i) scene.Set(DT_INT, &all[i], 4, 3, box, 137, i);
    {
        const JeoVisible vis(&scene, 12, 0, 0);
        EXPECT_TRUE(Samples(vis, box).empty());
        double x, y;
        ToImage(vis, {0, 0, -5}, x, y);
        EXPECT_EQ(vis.VerifySample(wall, x, y), 0);
        EXPECT_EQ(vis.Pixel(80, 45).id0, -1);
    }
}

TEST_F(BoxBeforeWall, AMeshOfNoObjectHidesButGivesNoSamples) {
    scene.SetMeshObject(boxMesh, -1);
    const JeoVisible vis(&scene, 12, 0, 0);
    EXPECT_EQ(vis.Pixel(80, 45).id0, vis.objectCount + boxMesh);
    EXPECT_TRUE(Samples(vis, box).empty());
    double x, y;
    ToImage(vis, {0, 0, -5}, x, y);
    EXPECT_EQ(vis.VerifySample(wall, x, y), 0);
}

TEST_F(BoxBeforeWall, DamagedInputDrawsWhatIsSoundAndNeverCrashes) {
    // Facets naming vertices that do not exist, a shown mesh without geometry, a parent cycle among
    // the objects, a step of 0 and a camera index naming nothing.
    SetFacets(wallMesh, {{0, {0, 1, 2}}, {0, {0, 2, 3}}, {0, {0, 7, -1}}});
    const Mint empty = scene.NewMesh();
    scene.Put(empty, kMeshShown, 1, kMeshRoot);
    scene.Link(wall, scene.objects[2]);
    scene.Link(scene.objects[2], wall);
    {
        const JeoVisible vis(&scene, 0, 0, 0);
        EXPECT_EQ(vis.gridWidth, 1920);
        EXPECT_FALSE(Samples(vis, wall).empty());
    }
    const JeoVisible none(&scene, 12, -1, 0);
    EXPECT_EQ(none.gridWidth, 0);
    EXPECT_TRUE(Samples(none, wall).empty());
    EXPECT_EQ(none.VerifySample(wall, 960, 540), 0);
}

}  // namespace
