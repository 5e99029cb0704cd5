#pragma once
// A synthetic camera shot built directly as solver traces: a known camera path (dolly with a slow pan),
// points in front of it, a fixed field of view and a classic distortion term; observations projected
// through the solver's own lens model, optionally with Gaussian pixel noise; then a perturbed start.
// Every tracker is seen on every frame. The camera's lens solves its focal factor and distortion.

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "ProjectPoint.h"
#include "ShotRun.h"

struct SyntheticShot : ShotRun {
    static constexpr int kWidth = 1920;
    static constexpr double kAspect = 16.0 / 9.0;
    static constexpr double kTruthFov = 0.87266462599716477;  // 50 degrees
    static constexpr double kTruthK = 0.03;

    double truthFocal = 1 / std::tan(kTruthFov / 2);

    SyntheticShot(int frames, int points, double noisePx, unsigned seed) : ShotRun(frames, points) {
        std::mt19937 gen(seed);
        std::uniform_real_distribution<double> u(-1, 1);
        std::normal_distribution<double> noise(0, 1);
        for (int f = 0; f < frames; ++f) {
            const double t = frames > 1 ? f / (frames - 1.0) : 0;
            const double pan = 0.15 * (t - 0.5);
            truthPos.push_back({2 * t - 1, 0.2 * std::sin(3 * t), 0.3 * t});
            truthRot.push_back(
                {{{std::cos(pan), 0, std::sin(pan)}, {0, 1, 0}, {-std::sin(pan), 0, std::cos(pan)}}});
        }
        for (int i = 0; i < points; ++i)
            truthPoints.push_back({2.5 * u(gen), 1.2 * u(gen), -6 + 1.5 * u(gen)});

        LensTrace& lens = Lens();
        lens.lensMode = kLensFixed;
        lens.solveClassic[0] = 1;
        lens.aspect = kAspect;
        lens.imgW = kWidth;
        std::fill(lens.focal.begin(), lens.focal.end(), 1.0);
        ObjTrace& cam = Camera();
        cam.worldSize = 1;
        SetTruth();
        lens.MakePartiaLens();
        for (int i = 0; i < points; ++i) {
            PtTrace& p = *cam.points[i];
            for (int f = 0; f < frames; ++f) {
                const QvPoint h = ProjectPoint(*run, f, truthPoints[i]);
                p.obs[3 * f] = static_cast<float>(h.x + noisePx / (kWidth / 2.0) * noise(gen));
                p.obs[3 * f + 1] = static_cast<float>(h.y + noisePx / (kWidth / 2.0 / kAspect) * noise(gen));
                p.obs[3 * f + 2] = 1;
            }
        }
        lens.partiaLens.reset();

        // The perturbed start.
        lens.focalScale = truthFocal * 1.08;
        lens.model.k = 0;
        PerturbStart(gen, 0.05);
    }

    void SetTruth() override {
        LensTrace& lens = Lens();
        lens.focalScale = truthFocal;
        lens.model.k = kTruthK;
        ShotRun::SetTruth();
    }

    // Largest relative error of the camera's distances from frame 0 to the frames of the second half of
    // the path against the truth, after scaling by the last: the path up to a similarity.
    double PathShapeError() const {
        const ObjTrace& cam = *run->objects[0];
        const auto dist = Distance;
        const int last = cam.nFrames - 1;
        const double scale = dist(truthPos[0], truthPos[last]) / dist(cam.pos[0], cam.pos[last]);
        double worst = 0;
        for (int f = cam.nFrames / 2; f < cam.nFrames; ++f) {
            const double want = dist(truthPos[0], truthPos[f]);
            worst = std::max(worst, std::fabs(dist(cam.pos[0], cam.pos[f]) * scale - want) / want);
        }
        return worst;
    }
};
