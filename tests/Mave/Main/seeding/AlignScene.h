#pragma once
// A solved synthetic scene for the alignment tests: a camera moving over a ground plane (z = 0) of
// trackers with a few trackers above it, built as solver traces over the solver tests' scene, and the
// helpers that compare traces with the true layout.

#include <gtest/gtest.h>

#include <vector>

#include "../solver/SolverScene.h"
#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/seeding/PALGroup.h"
#include "Mave/Main/solver/Crank.h"

// The true layout: a 4 x 4 grid of ground points 1 unit apart around the origin, then three points
// above the ground; the camera centre at each of the ten frames.
inline std::vector<Vector> TruePoints() {
    std::vector<Vector> points;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) points.push_back({i - 1.5, j - 1.5, 0});
    points.push_back({0.5, 0.2, 1.2});
    points.push_back({-1.0, 0.7, 0.8});
    points.push_back({1.3, -0.9, 2.0});
    return points;
}

inline Vector TrueCamera(int frame) { return {-3 + 0.6 * frame, -6 + 0.2 * frame, 3 + 0.1 * frame}; }

// A similarity: the rotation of angles (AlignRotation) with a translation.
inline Transform Similarity(const Vector& angles, const Vector& t) {
    Transform xf = AlignRotation(angles.x, angles.y, angles.z);
    xf.t[0] = t.x;
    xf.t[1] = t.y;
    xf.t[2] = t.z;
    return xf;
}

// The inverse of p -> (s·p)·xf: scale 1/s, the inverted rotation, the translation scaled by 1/s.
inline Transform InverseSimilarity(double s, const Transform& xf) {
    Transform inv = xf.Inv();
    for (double& t : inv.t) t /= s;
    return inv;
}

// The true layout as camera 0's traces: every tracker and frame active, world size 10, then moved
// into an arbitrary seeded pose and size, p -> (seedScale·p)·seedXf.
struct SolvedScene {
    explicit SolvedScene(double seedScale = 3.7,
                         const Transform& seedXf = Similarity({0.7, -0.4, 2.1}, {5, -2, 8})) {
        const int n = static_cast<int>(TruePoints().size());
        for (int i = 0; i < n; ++i) s.AddTracker(0, kEveryFrame);
        run = std::make_unique<Crank>(&s.phase, &s.stop);
        run->wantConstraints = 1;
        ObjTrace& o = Camera();
        o.worldSize = o.origWorldSize = 10;
        for (int i = 0; i < n; ++i) {
            o.points[i]->active = 1;
            o.points[i]->cur = TruePoints()[i];
        }
        for (int k = 0; k < o.nFrames; ++k) {
            o.frameActive[k] = 1;
            o.pos[k] = TrueCamera(k);
            RfromTPR(o.rot[k], {0.9, 0.1 * k, 0}, 0);
            trueRot.push_back(o.rot[k]);
        }
        o.ApplyAlign(seedScale, seedXf);
        o.worldSize *= seedScale;
        o.origWorldSize = o.worldSize;
    }

    ObjTrace& Camera() { return *run->objects[0]; }
    PtTrace& Point(int i) { return *Camera().points[i]; }

    // Locks tracker i's axes at the true position (times scale).
    void Lock(int i, int bits, double scale = 1) {
        Point(i).axisLock = static_cast<uint8_t>(bits);
        Point(i).lockPos = vecops::Scale(scale, TruePoints()[i]);
    }
    // Links tracker i to tracker j of the same object at the distance.
    void Distance(int i, int j, double distance) {
        Point(i).linkTrace = &Point(j);
        Point(i).linkObj = 0;
        Point(i).linkDist = distance;
    }

    // Every tracker and camera position at the true layout scaled by scale about centre; rotations as
    // the truth.
    void ExpectTruth(double scale, double tolerance, const Vector& centre = {0, 0, 0}) {
        auto want = [&](const Vector& p) {
            return vecops::Add(centre, vecops::Scale(scale, vecops::Sub(p, centre)));
        };
        for (int i = 0; i < static_cast<int>(TruePoints().size()); ++i)
            ExpectNear(Point(i).cur, want(TruePoints()[i]), tolerance, "tracker", i);
        for (int k = 0; k < Camera().nFrames; ++k) {
            ExpectNear(Camera().pos[k], want(TrueCamera(k)), tolerance, "frame", k);
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(Camera().rot[k].m[r][c], trueRot[k].m[r][c], 1e-4) << "frame " << k;
        }
    }
    static void ExpectNear(const Vector& got, const Vector& want, double tolerance, const char* what, int i) {
        for (int a = 0; a < 3; ++a)
            EXPECT_NEAR(vecops::At(got, a), vecops::At(want, a), tolerance)
                << what << " " << i << " axis " << a;
    }

    SolverScene s;
    std::unique_ptr<Crank> run;
    std::vector<Rot3> trueRot;
};
