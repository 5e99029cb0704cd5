#pragma once
// The common frame of the synthetic solver shots: a scene whose camera sees every tracker on every frame,
// the run made over it with everything active, the true camera path and points, and the bundle settings
// of a test solve.

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "ActiveRun.h"
#include "Mave/Main/solver/Crank.h"
#include "SolverScene.h"
#include "TestBundleSettings.h"

struct ShotRun {
    SolverScene s;
    std::unique_ptr<Crank> run;
    std::vector<Vector> truthPos, truthPoints;
    std::vector<Rot3> truthRot;

    ShotRun(int frames, int points) {
        s.Range(0, 0, frames - 1);
        for (int i = 0; i < points; ++i) {
            const TkInt t = s.app.NewTracker(0);
            for (int f = 0; f < frames; ++f) {
                s.app.SetTrackerEnable(t, f, 1);
                s.app.SetTrackerHistory(t, f, 7, {0, 0}, 1, 0);
            }
        }
        run = std::make_unique<Crank>(&s.phase, &s.stop);
        ActivateAll(*run);
    }
    virtual ~ShotRun() = default;

    LensTrace& Lens() { return *run->lenses[0]; }
    ObjTrace& Camera() { return *run->objects[0]; }

    // Puts the true state in place of the current one.
    virtual void SetTruth() {
        ObjTrace& cam = Camera();
        for (int f = 0; f < cam.nFrames; ++f) {
            cam.pos[f] = truthPos[f];
            cam.rot[f] = truthRot[f];
        }
        for (int i = 0; i < cam.nPoints; ++i) cam.points[i]->cur = truthPoints[i];
    }

    // The hpix error of the true state (which replaces the current one).
    double TruthError() {
        SetTruth();
        run->NetRMS(0);
        return Camera().hpixError;
    }

    // A start off the current state: camera positions up to `position` away, a tilt of up to 0.01 rad,
    // points up to 0.1 away on each axis; then the bundle settings.
    void PerturbStart(std::mt19937& gen, double position) {
        std::uniform_real_distribution<double> u(-1, 1);
        ObjTrace& cam = Camera();
        for (int f = 0; f < cam.nFrames; ++f) {
            cam.pos[f] = {cam.pos[f].x + position * u(gen), cam.pos[f].y + position * u(gen),
                          cam.pos[f].z + position * u(gen)};
            const double a = 0.01 * u(gen);
            const Rot3 tilt{{{1, 0, 0}, {0, std::cos(a), -std::sin(a)}, {0, std::sin(a), std::cos(a)}}};
            cam.rot[f] = tilt * cam.rot[f];
        }
        for (auto& p : cam.points) {
            Vector& c = p->cur;
            c = {c.x + 0.1 * u(gen), c.y + 0.1 * u(gen), c.z + 0.1 * u(gen)};
        }
        ReadyForBundle();
    }

    void ReadyForBundle() { ReadyForTestBundle(*run); }

    static double Distance(const Vector& a, const Vector& b) {
        return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
    }
};
