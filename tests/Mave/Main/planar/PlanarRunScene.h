#pragma once
// A planar tracker run over synthetic footage: a 320 x 240 shot of a textured plane whose true
// homogeneous corners are given per frame, rendered box-filtered and optionally changed afterwards
// (light, occluders), with a planar tracker keyed on the true corners at frame 0. Errors are measured
// in pixels between the tracked and the true image corners.

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "Mave/Main/facets/KeyAccessor.h"
#include "Mave/Main/facets/ObjectKeys.h"
#include "tests/Mave/Main/planar/PlanarScene.h"
#include "tests/Mave/Main/planar/PlanarTrackerScene.h"

constexpr int kRunW = 320, kRunH = 240;
constexpr double kRunDeg = 3.14159265358979323846 / 180;
// The camera's field of view of the 3D footage.
constexpr double kRunFov = 50 * kRunDeg;

struct PlanarFootage {
    std::function<void(int f, Vector c[4])> corners;       // the plane's true corners at frame f
    std::function<void(int f, SceneFrame& frame)> change;  // applied to each rendered frame; may be empty
};

inline QvPoint RunImagePoint(Vector const& c) {
    return c.z != 0 ? QvPoint{c.x / c.z, c.y / c.z} : QvPoint{c.x, c.y};
}

inline double RunCornerError(Vector const& a, Vector const& b) {
    const QvPoint p = RunImagePoint(a), q = RunImagePoint(b);
    return std::hypot((p.x - q.x) * kRunW / 2, (p.y - q.y) * kRunH / 2);
}

// Tracking ranges of the run's tracker: rotation (radians) and scale (fraction) per frame.
struct RunRanges {
    double rotation = 3 * kRunDeg;
    double scale = 0.015;
};

// A 2D (flags 6: rotation and scale) or 3D (flags 1, field of view known) planar tracker over the
// footage, refinement level 1.
struct RunScene {
    PlanarScene app{kRunW, kRunH};
    TkInt t;
    bool is3D;
    int frames;
    PlanarFootage footage;

    RunScene(bool is3D, int frameCount, PlanarFootage shot, RunRanges ranges = {})
        : is3D(is3D), frames(frameCount), footage(std::move(shot)) {
        static const SceneTexture plane(7), background(99);
        for (int f = 0; f < frames; ++f) {
            Vector c[4];
            footage.corners(f, c);
            SceneFrame frame = RenderScene(kRunW, kRunH, c, plane, background, 48);
            if (footage.change) footage.change(f, frame);
            app.frames.Draw(f, [&](double x, double y) {
                return frame.pixels[static_cast<size_t>(y) * kRunW + static_cast<size_t>(x)] / 255.0;
            });
        }
        t = app.AddPlanar(is3D ? 1 : 6);
        app.SetInt(t, kTrkRefinement, 1);
        app.SetDbl(t, kTrkRotationRange, ranges.rotation);
        app.SetDbl(t, kTrkScaleRange, ranges.scale);
        KeyAccessor(2, &app, kTrkTrackerRoot, t, kTrkSearchChannel)
            .SetKeyPt(0, {16.0 * 2 / kRunW, 16.0 * 2 / kRunH});
        Vector c[4];
        footage.corners(0, c);
        for (int i = 0; i < 4; ++i) app.SetPlanarKeyCorner(i, t, 0, RunImagePoint(c[i]));
        if (is3D) {
            const int camera = app.GetI(kTrkObjectRoot, 0, 1);
            const FovKey key{kRunFov, 1, 1};
            for (int f = 0; f < frames; ++f)
                app.Set(DT_FOVKEY, &key, sizeof key, kTrkObjectRoot, camera, 9, f);
        }
    }

    std::vector<int> Run(int* keys = nullptr) {
        std::vector<int> outcomes;
        for (int f = 0; f < frames; ++f) outcomes.push_back(app.RunTracker(t, f, keys, nullptr, 0));
        return outcomes;
    }

    // The corner errors of the frames after the key that hold a position, four a frame.
    std::vector<double> CornerErrors() {
        std::vector<double> errors;
        for (int f = 1; f < frames; ++f) {
            if (!(app.GetTrackerOutcome(t, f) & 4)) continue;
            Vector got[4], truth[4];
            app.GetPlanarCorners(t, f, got, nullptr, nullptr);
            footage.corners(f, truth);
            for (int i = 0; i < 4; ++i) errors.push_back(RunCornerError(got[i], truth[i]));
        }
        return errors;
    }

    // Mean and largest corner error over the frames that hold a position (1e9 without any).
    void Errors(double* mean, double* worst) {
        const std::vector<double> errors = CornerErrors();
        double sum = 0;
        *worst = 0;
        for (double e : errors) {
            sum += e;
            *worst = std::max(*worst, e);
        }
        *mean = errors.empty() ? 1e9 : sum / errors.size();
    }

    // Frames after the key without a position.
    int Lost() {
        int lost = 0;
        for (int f = 1; f < frames; ++f) lost += !(app.GetTrackerOutcome(t, f) & 4);
        return lost;
    }
};
