#pragma once
// A scene for the post-solve steps: the application object after NewScene (camera 0 on shot 0, frames 0
// to 9, aspect 1.5), a writing phase over it, and synthetic cameras whose path keys and fields of view
// are written so that points can be projected through the poses the scene reports.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <initializer_list>

#include "Mave/Main/facets/ObjectKeys.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/solver/PassThruPhase.h"

struct SeedingScene {
    static constexpr double kAspect = 1.5;
    static constexpr double kFov = 0.9;

    SeedingScene() {
        app.NewScene();
        Range(0, 0, 9);
        SetD(1, 0, 1, kAspect);
    }

    void SetI(int root, int entity, int field, int v) { app.Set(DT_INT, &v, 4, root, entity, field); }
    void SetD(int root, int entity, int field, double v) { app.Set(DT_DBL, &v, 8, root, entity, field); }
    void SetV(int root, int entity, int field, const Vector& v) {
        app.Set(DT_VEC, &v, sizeof v, root, entity, field);
    }
    void Range(ShInt shot, int first, int last) {
        SetI(1, shot, 2, first);
        SetI(1, shot, 3, last);
    }
    // A seed path key and a seed field of view of o at frame f.
    void Key(Pint o, int f, HexKey key, double fov = kFov) {
        key.val = 2;
        app.SetObjHex(o, f, key, 1);
        const FovKey fovKey{fov, 2, 1};
        app.Set(DT_FOVKEY, &fovKey, sizeof fovKey, 3, o, 10, f);
    }
    // Camera o moving sideways and panning a little over frames first to last.
    void MovingCamera(Pint o, int first, int last, double offset = 0) {
        for (int f = first; f <= last; ++f)
            Key(o, f, {0.4 * f + offset, 0.1 * f, 0.05 * f, 0.02 * f, 0.03 * f - 0.1, 0.01 * f, 0, 0});
    }
    Pint AddObject() {
        app.SetActiveObject(0, 1);
        return app.NewObj(1);
    }

    Transform Pose(Pint o, int f) {
        Transform t;
        pass.GetObjTrans(o, f, t, nullptr);
        return t;
    }
    // Where camera cam sees the point X (row vector) given in object o's space at frame f (o == cam for
    // world points); far points project without translation.
    QvPoint Project(Pint cam, Pint o, int f, const Vector& X, bool far = false) {
        const double focal = 1 / std::tan(0.5 * kFov);
        const Transform toCamera = o == cam ? Pose(cam, f).Inv() : Pose(o, f) * Pose(cam, f).Inv();
        Vector c = MapNoTrans(X, toCamera);
        if (!far) c = vecops::Add(c, {toCamera.t[0], toCamera.t[1], toCamera.t[2]});
        return {focal * c.x / -c.z, -focal * kAspect * c.y / -c.z};
    }
    // A point at camera-space position c of camera cam at frame f, in world space.
    Vector InFront(Pint cam, int f, const Vector& c) {
        const Transform pose = Pose(cam, f);
        return vecops::Add(MapNoTrans(c, pose), {pose.t[0], pose.t[1], pose.t[2]});
    }
    // A tracker of o with the given position at each frame.
    TkInt Track(Pint o, std::initializer_list<int> frames, const std::function<QvPoint(int)>& at) {
        const TkInt t = app.NewTracker(o);
        for (int f : frames) {
            app.SetTrackerEnable(t, f, 1);
            app.SetTrackerHistory(t, f, 7, at(f), 1, 0);
        }
        return t;
    }

    QvoI app{1, nullptr};
    PassThruPhase pass{&app};
};

inline const std::initializer_list<int> kAllFrames = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

inline void ExpectNear(const Vector& a, const Vector& b, double tol) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}
