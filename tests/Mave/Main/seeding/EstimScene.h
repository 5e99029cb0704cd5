#pragma once
// Synthetic correspondences for the estimator tests: a scene whose camera 0 has frames 0 to 9 and a given
// number of trackers, the solve's traces built over it, and helpers that pose the frames and write each
// tracker's observations as the estimation camera model (or the 360VR model) projects a known point.
// With two cameras they are the left (0) and right (1) eyes of a stereo pair, each with the trackers;
// the helpers' last argument names the camera.

#include <cmath>
#include <memory>
#include <random>

#include "../numerics/PoolRuns.h"
#include "../solver/SolverScene.h"
#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/lens/SolverLensEngine.h"
#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/seeding/VRDirection.h"
#include "Mave/Main/solver/Crank.h"

constexpr double kAspect = 16.0 / 9.0;
constexpr double kHalfWidthPx = 960;  // a 1920-pixel-wide image

struct EstimScene {
    explicit EstimScene(int trackers, int cameras = 1) {
        if (cameras == 2) s.AddRightEye();
        for (int k = 0; k < cameras; ++k)
            for (int i = 0; i < trackers; ++i) s.AddTracker(k, kEveryFrame);
        run = std::make_unique<Crank>(&s.phase, &s.stop);
        for (int k = 0; k < cameras; ++k) {
            ObjTrace& o = cam(k);
            o.worldSize = 10;
            o.kind = kKindCamera;
            LensTrace& l = lens(k);
            l.aspect = kAspect;
            l.focalScale = 1;
            l.focal.assign(l.nFrames, 1 / std::tan(0.5));  // a 60-degree-wide view (about)
            for (int f = 0; f < o.nFrames; ++f) Pose(f, {0, 0, 0}, {0, 0, 0}, false, k);
        }
    }

    ObjTrace& cam(int k = 0) { return *run->objects[k]; }
    LensTrace& lens(int k = 0) { return *cam(k).lens; }
    PtTrace& tracker(int i, int k = 0) { return *cam(k).points[i]; }
    int trackers() { return static_cast<int>(cam().points.size()); }

    // The frame's rotation from (tilt, pan, roll) and its camera centre; active when asked.
    void Pose(int f, const Vector& angles, const Vector& centre, bool active = false, int k = 0) {
        RfromTPR(cam(k).rot[f], angles, 0);
        cam(k).pos[f] = centre;
        SetActive(f, active, k);
    }
    void SetActive(int f, bool active, int k = 0) {
        ObjTrace& o = cam(k);
        if (o.frameActive[f] != active) o.nActiveFrames += active ? 1 : -1;
        o.frameActive[f] = active;
    }

    // Observations of point X (a direction when far) by every frame's pose through the lens's classic
    // model, with Gaussian noise of noisePx pixels per axis.
    void Observe(int i, const Vector& X, double noisePx = 0, bool far = false, int k = 0) {
        ObjTrace& o = cam(k);
        PtTrace& t = tracker(i, k);
        const LensTrace& l = lens(k);
        for (int f = 0; f < o.nFrames; ++f) {
            const Vector c = far ? o.rot[f] * X : o.rot[f] * (X - o.pos[f]);
            const double q = l.focalScale * l.focal[f];
            QvPoint p{q * c.x / -c.z, -q * kAspect * c.y / -c.z};
            if (l.model.IsDistorted()) p = SolverLensEngine(l.model, kAspect).Apply(p, q, nullptr);
            Set(t, f, p.x + Noise(noisePx), p.y + kAspect * Noise(noisePx));
        }
    }
    // 360VR observations of X: the equirectangular coordinates of its direction.
    void ObserveVR(int i, const Vector& X, bool far = false) {
        ObjTrace& o = cam();
        for (int f = 0; f < o.nFrames; ++f) {
            const Vector d = vecops::Normalized(far ? o.rot[f] * X : o.rot[f] * (X - o.pos[f]));
            Set(tracker(i), f, std::atan2(d.x, -d.z) / M_PI, -std::asin(d.y) * 2 / M_PI);
        }
    }
    static void Set(PtTrace& t, int f, double u, double v, float w = 1) {
        t.obs[3 * f] = static_cast<float>(u);
        t.obs[3 * f + 1] = static_cast<float>(v);
        t.obs[3 * f + 2] = w;
    }
    // A known point: stored, active, and far when asked.
    void Known(int i, const Vector& X, bool far = false) {
        tracker(i).cur = X;
        tracker(i).active = 1;
        tracker(i).wantFar = far;
    }

    double Noise(double px) {
        return px == 0 ? 0 : std::normal_distribution<double>(0, px)(random) / kHalfWidthPx;
    }

    SolverScene s;
    std::unique_ptr<Crank> run;
    std::mt19937 random{7};
};

inline void ExpectNear(const Vector& a, const Vector& b, double tol) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

inline void ExpectPose(const ObjTrace& o, int frame, const Rot3& rot, const Vector& centre, double angleTol,
                       double centreTol = 0) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(o.rot[frame].m[i][j], rot.m[i][j], angleTol) << i << j;
    ExpectNear(o.pos[frame], centre, centreTol);
}

// Puts the tests' pool of many workers in task_server for the scope (the pool lives on), as the core's
// start-up does.
struct ScopedPool {
    ScopedPool() : saved(task_server) { task_server = TestPool(PoolKind::kMany); }
    ~ScopedPool() { task_server = saved; }
    ParallelServer* saved;
};
