/*
 * Checks when the compensator is active, where its limit lies, how it rescales height and in which
 * order it composes its transforms. The fixture writes the camera's frame, its anamorphic
 * distance, the near clip and the mesh's settings into a scene, then builds a compensator from
 * them. Values have to be in the scene before the compensator is made, because the expectations
 * are on what it held from construction.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Mave/Main/facets/AnamorphicDistanceCompensator.h"
#include "Mave/Main/facets/FacetPrefs.h"
#include "Mave/Main/facets/ObjectKeys.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/mesh/MeshRecord.h"

namespace {

Transform Moved(double x, double y, double z) { return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {x, y, z}}; }

void ExpectNear(const Vector& got, const Vector& want) {
    EXPECT_NEAR(got.x, want.x, 1e-12);
    EXPECT_NEAR(got.y, want.y, 1e-12);
    EXPECT_NEAR(got.z, want.z, 1e-12);
}

class AnamorphicCompensation : public ::testing::Test {
  protected:
    void SetUp() override {
        app.NewScene();
        mesh = app.NewMesh();
        Place(Moved(0, 0, 0));
        NearClip(0.1);
    }
    void Place(const Transform& xf) { app.SetObjXFKey(camera, 0, {xf, 2, 63}, 1, -1); }
    void NearClip(double d) { app.Set(DT_DBL, &d, sizeof d, 0, 14); }
    void Distance(double d) { app.SetObjAnamorphDistance(camera, 0, d); }
    AnamorphicDistanceCompensator Make(Transform* extra = nullptr, int scaled = 0) {
        return AnamorphicDistanceCompensator(&app, camera, mesh, extra, 0, scaled);
    }

    QvoI app{1, nullptr};
    Pint camera = 0;
    Mint mesh = 0;
};

TEST_F(AnamorphicCompensation, InactiveWithoutADistanceOrForAPositionOnlyMesh) {
    EXPECT_EQ(Make().active, 0) << "no anamorphic distance";
    Distance(0.5);
    EXPECT_EQ(Make().active, 1);
    const int on = 1;
    app.Set(DT_INT, &on, 4, kMeshRoot, mesh, kMeshPositionOnly);
    const AnamorphicDistanceCompensator off = Make();
    EXPECT_EQ(off.active, 0);
    // The distance is still reported while compensation is off, so a nonzero distance does not
    // mean that Apply changes a point; active tells that.
    EXPECT_EQ(off.distance, 0.5);
    ExpectNear(off.Apply({1, 2, -9}), {1, 2, -9});
}

TEST_F(AnamorphicCompensation, LimitIsTheFartherOfTheNearClipAndThreeDistances) {
    const double worldSize = 1000;
    app.Set(DT_DBL, &worldSize, sizeof worldSize, 3, camera, 5);
    const struct {
        const char* name;
        double distance, nearClip, limit;
    } kCases[] = {
        {"three distances", 0.5, 0.1, -1.5},
        {"near clip", 0.5, 2.0, -2.0},
        {"negative distance", -0.5, 0.1, -1.5},
        {"relative near clip", 0.5, 0, -std::max(1.5, PrefDouble(397) * worldSize)},
        {"relative near clip beyond", 0.01, 0, -PrefDouble(397) * worldSize},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Distance(c.distance);
        NearClip(c.nearClip);
        EXPECT_DOUBLE_EQ(Make().limit, c.limit);
    }
}

TEST_F(AnamorphicCompensation, RescalesHeightBeyondTheLimit) {
    Distance(1.0);  // limit -3
    const AnamorphicDistanceCompensator c = Make();
    // Height is multiplied by z / (z - distance): -4 / -5 gives 0.8, and at the limit itself -3 /
    // -4 gives 0.75. At -0.5, nearer than the limit, the point stays as it is.
    ExpectNear(c.Apply({0.5, 1, -4}), {0.5, 0.8, -4});
    ExpectNear(c.Apply({0.5, 1, -3}), {0.5, 0.75, -3});
    ExpectNear(c.Apply({0.5, 1, -0.5}), {0.5, 1, -0.5});
}

TEST_F(AnamorphicCompensation, ForwardAppliesExtraThenScaleThenMeshThenObjectFrame) {
    Distance(1.0);
    Place(Moved(0, 0, 5));
    const Transform meshXf = Moved(1, 2, 3);
    app.Set(DT_XFM, &meshXf, sizeof meshXf, kMeshRoot, mesh, kMeshTransform);
    const double scale[3] = {2, 3, 4};
    app.Set(DT_VEC, scale, sizeof scale, kMeshRoot, mesh, kMeshScale);
    Transform extra = Moved(0.5, 0, 0);

    // With scaling, (1, 1, 1) moves to (1.5, 1, 1), scales to (3, 3, 4), moves to (4, 5, 7) and
    // loses the object's z of 5, giving (4, 5, 2).
    const struct {
        const char* name;
        int scaled;
        Vector want;
    } kCases[] = {{"scaled", 1, {4, 5, 2}}, {"unscaled", 0, {2.5, 3, -1}}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const AnamorphicDistanceCompensator comp = Make(&extra, c.scaled);
        // MapNoTrans leaves the translation out, so it is added by hand below.
        const Vector u = MapNoTrans({1, 1, 1}, comp.forward);
        ExpectNear({u.x + comp.forward.t[0], u.y + comp.forward.t[1], u.z + comp.forward.t[2]}, c.want);
        const Transform round = comp.forward * comp.inverse;
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(round.t[i], 0, 1e-12);
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(round.r[i][j], i == j ? 1 : 0, 1e-12);
        }
    }
}

}  // namespace
