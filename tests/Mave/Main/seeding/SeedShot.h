#pragma once
// Synthetic shots for the seeding tests, built as solver traces: camera 0 of a scene with the given frames
// and trackers, seen along a known path through the estimation camera model (or the 360VR model). An
// observation behind the camera or outside the image has weight 0. The run writes the scene through a
// PassThruPhase, so what the seeders store can be read back; its messages are collected.

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../solver/SolverScene.h"
#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/prefs/ConfigBin.h"
#include "Mave/Main/prefs/ConfigDB.h"
#include "Mave/Main/seeding/EigenMatch.h"
#include "Mave/Main/seeding/VRDirection.h"
#include "Mave/Main/solver/Crank.h"
#include "Mave/Main/solver/PassThruPhase.h"

struct SeedShot {
    static constexpr double kAspect = 16.0 / 9.0;

    // settings runs on the scene before the run is built; both start frames are automatic unless it
    // says otherwise, and every start threshold is threshold.
    SeedShot(int frames, int trackers, int mode, double threshold = 0.01,
             const std::function<void(SolverScene&)>& settings = {}) {
        if (config.Count() == 0) config.LoadBlob(config_bin, config_bin_size);
        s.Range(0, 0, frames - 1);
        for (int i = 0; i < trackers; ++i) {
            const TkInt t = s.app.NewTracker(0);
            for (int f = 0; f < frames; ++f) {
                s.app.SetTrackerEnable(t, f, 1);
                s.app.SetTrackerHistory(t, f, 7, {0, 0}, 1, 0);
            }
        }
        s.Mode(0, mode);
        s.SetI(3, 0, 20, 1);
        s.SetI(3, 0, 21, 1);
        for (int field : {125, 126, 127}) s.SetD(3, 0, field, threshold);
        if (settings) settings(s);
        s.app.messageCallback = [this](const std::string& m) { messages.push_back(m); };
        run = std::make_unique<Crank>(&writer, &s.stop);
        LensTrace& l = lens();
        l.aspect = kAspect;
        l.focalScale = 1;
        l.lensMode = kLensFixed;
        std::fill(l.focal.begin(), l.focal.end(), 1.0);
        cam().worldSize = 10;
        rot.assign(frames, Rot3Identity());
        centre.assign(frames, Vector{0, 0, 0});
    }

    ObjTrace& cam() { return *run->objects[0]; }
    LensTrace& lens() { return *cam().lens; }
    PtTrace& tracker(int i) { return *cam().points[i]; }
    int frames() { return cam().nFrames; }

    // Writes every tracker's observations of points[i] (a direction when far) through the path, with
    // focal factor focal (perspective) or as 360VR directions.
    void Observe(bool vr = false, bool far = false) {
        for (int i = 0; i < static_cast<int>(points.size()); ++i)
            for (int f = 0; f < frames(); ++f) {
                const Vector c = far ? rot[f] * points[i] : rot[f] * (points[i] - centre[f]);
                const Vector d = vecops::Normalized(c);
                double u = std::atan2(d.x, -d.z) / M_PI, v = -std::asin(d.y) * 2 / M_PI;
                if (!vr) {
                    u = focal * c.x / -c.z;
                    v = -focal * kAspect * c.y / -c.z;
                }
                const bool seen = vr || (c.z < 0 && std::fabs(u) < 1 && std::fabs(v) < 1);
                Set(i, f, u, v, seen ? 1 : 0);
            }
    }
    void Set(int i, int f, double u, double v, float w) {
        PtTrace& t = tracker(i);
        t.obs[3 * f] = static_cast<float>(u);
        t.obs[3 * f + 1] = static_cast<float>(v);
        t.obs[3 * f + 2] = w;
    }

    bool Said(const std::string& text) const {
        return std::find(messages.begin(), messages.end(), text) != messages.end();
    }
    int ActivePoints() {
        int n = 0;
        for (auto& t : cam().points) n += t->active;
        return n;
    }

    SolverScene s;
    PassThruPhase writer{&s.app};
    std::unique_ptr<Crank> run;
    std::vector<std::string> messages;
    std::vector<Rot3> rot;                         // per frame, world to camera
    std::vector<Vector> centre;                    // per frame
    std::vector<Vector> points;                    // per tracker
    double focal = 1 / std::tan(25 * M_PI / 180);  // a 50-degree field of view
};

// Ry(a): a pan.
inline Rot3 Pan(double a) {
    return {{{std::cos(a), 0, std::sin(a)}, {0, 1, 0}, {-std::sin(a), 0, std::cos(a)}}};
}

// A camera moving sideways over frames while panning slightly, in front of a box of points.
inline void MovingPath(SeedShot& shot, int points) {
    for (int f = 0; f < shot.frames(); ++f) {
        const double t = f / (shot.frames() - 1.0);
        shot.centre[f] = {-2 + 4 * t, 0.2 * std::sin(3 * t), 0.4 * t};
        shot.rot[f] = Pan(0.15 * (t - 0.5));
    }
    for (int i = 0; i < points; ++i)
        shot.points.push_back({-5 + 10 * std::fmod(0.618 * i, 1.0), -2 + 4 * std::fmod(0.377 * i, 1.0),
                               -12 + 6 * std::fmod(0.259 * i + 0.1, 1.0)});
}

// The largest distance between the points of to and the best similarity image of from, relative to the
// spread of to; 1 when no similarity can be fitted.
inline double SimilarityResidual(const std::vector<Vector>& from, const std::vector<Vector>& to) {
    Tab<Vector> a, b;
    for (const Vector& p : from) a.Append(p);
    for (const Vector& p : to) b.Append(p);
    Vector ca, cb;
    Transform R{};
    double s = 0;
    if (EigenMatch(a, b, ca, R, &s, cb) != 1) return 1;
    double worst = 0, spread = 0;
    // EigenMatch leaves from centred and scaled, to centred.
    for (size_t i = 0; i < from.size(); ++i) {
        Vector q{0, 0, 0};
        for (int k = 0; k < 3; ++k)
            vecops::At(q, k) = R.r[0][k] * a[i].x + R.r[1][k] * a[i].y + R.r[2][k] * a[i].z;
        worst = std::max(worst, vecops::Length(q - b[i]));
        spread = std::max(spread, vecops::Length(b[i]));
    }
    return spread > 0 ? worst / spread : 1;
}
