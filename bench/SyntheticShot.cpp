/*
 * Builds a bundle problem with a known answer, repeatable for a given seed. Trackers are made in
 * the scene first, a Crank is set up over it, and the true lens, camera path and points are
 * written straight into its traces. Projecting those points and adding noise gives the
 * observations; only then are lens, poses and points moved off the truth to become the start.
 * Perturbing any earlier would carry the error into the observations.
 */
#include "SyntheticShot.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

#include "tests/Mave/Main/solver/ActiveRun.h"
#include "tests/Mave/Main/solver/ProjectPoint.h"

namespace {
constexpr double kNoisePx = 0.5;
}  // namespace

Shot::Shot(int frames, int points, unsigned seed, int gapPercent) {
    std::mt19937 gen(seed);
    std::mt19937 gapGen(~seed);  // apart, so that gaps leave the shot's other draws as they are
    std::bernoulli_distribution isGap(gapPercent / 100.0);
    std::vector<std::vector<char>> seen(points);
    std::uniform_real_distribution<double> u(-1, 1);
    std::uniform_int_distribution<int> length(20, 80);
    std::normal_distribution<double> noise(0, 1);
    s.Range(0, 0, frames - 1);
    for (int i = 0; i < points; ++i) {
        // The divisor is held at 1 or more so that a single point does not divide by zero. With
        // 200 frames, 150 points and l = 50, point 149 starts at 149 * 150 / 149 = 150 and ends at
        // 200, exclusive.
        const int l = std::min(frames, length(gen));
        // The first track starts at frame 0, the last ends at the last frame.
        const int start = static_cast<int>(static_cast<int64_t>(i) * (frames - l) / std::max(1, points - 1));
        // Pushed in creation order but read back by tracker number, as seen is, so the two
        // numberings must agree.
        trackStart.push_back(start);
        trackEnd.push_back(start + l);
        const TkInt t = s.app.NewTracker(0);
        seen[i].assign(frames, 0);
        for (int f = start; f < start + l; ++f) {
            if (gapPercent > 0 && f != start && f != start + l - 1 && isGap(gapGen)) continue;
            seen[i][f] = 1;
            s.app.SetTrackerEnable(t, f, 1);
            // The position is a placeholder; the projected one goes into the point's obs below.
            s.app.SetTrackerHistory(t, f, 7, {0, 0}, 1, 0);
        }
    }
    run = std::make_unique<Crank>(&s.phase, &s.stop);
    ActivateAll(*run);
    ObjTrace& cam = *run->objects[0];
    LensTrace& lens = *run->lenses[0];
    lens.lensMode = kLensFixed;
    lens.solveClassic[0] = 1;
    lens.aspect = kShotAspect;
    lens.imgW = kShotWidth;
    // Dividing by 360 halves the angle as well as converting it: 50 degrees gives 1 / tan(25
    // degrees), about 2.14.
    lens.focalScale = 1 / std::tan(kShotFovDeg * M_PI / 360);
    lens.model.k = kShotK;
    std::fill(lens.focal.begin(), lens.focal.end(), 1.0);
    cam.worldSize = 1;
    // A dolly along x with a slow pan and some bob, 0.05 per frame.
    for (int f = 0; f < frames; ++f) {
        const double pan = 0.1 * std::sin(f / 100.0), tilt = 0.05 * std::sin(f / 37.0);
        const Rot3 ry{{{std::cos(pan), 0, std::sin(pan)}, {0, 1, 0}, {-std::sin(pan), 0, std::cos(pan)}}};
        const Rot3 rx{{{1, 0, 0}, {0, std::cos(tilt), -std::sin(tilt)}, {0, std::sin(tilt), std::cos(tilt)}}};
        cam.rot[f] = rx * ry;
        cam.pos[f] = {0.05 * f, 0.3 * std::sin(f / 50.0), 0.2 * std::cos(f / 70.0)};
    }
    // Each point in front of the camera at the middle of its track.
    for (auto& p : cam.points) {
        const int mid = (trackStart[p->tracker] + trackEnd[p->tracker]) / 2;
        const double depth = 8 + 4 * u(gen);
        const Vector inCam{0.25 * depth * u(gen), 0.15 * depth * u(gen), -depth};
        // The rotation takes world to camera, so its transpose, followed by adding the camera
        // position, brings the point back to the world. The camera looks along -z.
        const Vector world = Transposed(cam.rot[mid]) * inCam;
        p->cur = {world.x + cam.pos[mid].x, world.y + cam.pos[mid].y, world.z + cam.pos[mid].z};
    }
    lens.MakePartiaLens();
    for (auto& pt : cam.points) {
        PtTrace& p = *pt;
        std::fill(p.obs.begin(), p.obs.end(), 0.0f);
        for (int f = trackStart[p.tracker]; f < trackEnd[p.tracker]; ++f) {
            if (!seen[p.tracker][f]) continue;
            const QvPoint h = ProjectPoint(*run, f, p.cur);
            // Pixels become units of half the image: 0.5 / 960 across, 0.5 / 540 down.
            p.obs[3 * f] = static_cast<float>(h.x + kNoisePx / (kShotWidth / 2.0) * noise(gen));
            p.obs[3 * f + 1] =
                static_cast<float>(h.y + kNoisePx / (kShotWidth / 2.0 / kShotAspect) * noise(gen));
            p.obs[3 * f + 2] = 1;
            ++observations;
        }
    }
    lens.partiaLens.reset();
    lens.focalScale *= 1.05;
    lens.model.k = 0;
    for (int f = 0; f < frames; ++f) {
        const Vector& q = cam.pos[f];
        cam.pos[f] = {q.x + 0.02 * u(gen), q.y + 0.02 * u(gen), q.z + 0.02 * u(gen)};
        const double a = 0.003 * u(gen);
        // Multiplied on the left, this turns the camera about its own viewing axis.
        const Rot3 roll{{{std::cos(a), -std::sin(a), 0}, {std::sin(a), std::cos(a), 0}, {0, 0, 1}}};
        cam.rot[f] = roll * cam.rot[f];
    }
    for (auto& p : cam.points)
        p->cur = {p->cur.x + 0.05 * u(gen), p->cur.y + 0.05 * u(gen), p->cur.z + 0.05 * u(gen)};
    Crank& r = *run;
    r.maxIterations = 200;
    r.stopOnIterations = 0;
    r.hpixLimit = 0;
    r.troubleMode = 2;
}
