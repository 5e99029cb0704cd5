#pragma once
// A synthetic 360-degree (equirectangular, 2:1) camera shot built directly as solver traces: a camera
// moving on a gentle curve with a slow turn among points all round it; observations are the exact
// directions, optionally with Gaussian noise of a given pixel size on both tangent axes; then a perturbed
// start. Every tracker is seen on every frame.

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "Mave/Main/jacobians/VRRay.h"
#include "ShotRun.h"

struct VRShot : ShotRun {
    static constexpr int kWidth = 2048;
    static constexpr double kPi = 3.141592653589793;

    VRShot(int frames, int points, double noisePx, unsigned seed) : ShotRun(frames, points) {
        std::mt19937 gen(seed);
        std::uniform_real_distribution<double> u(-1, 1);
        std::normal_distribution<double> noise(0, 1);
        for (int f = 0; f < frames; ++f) {
            const double t = frames > 1 ? f / (frames - 1.0) : 0;
            const double yaw = 0.4 * (t - 0.5);
            truthPos.push_back({1.5 * t - 0.75, 0.2 * std::sin(3 * t), 0.4 * t});
            truthRot.push_back({{{std::cos(yaw), 0, std::sin(yaw)}, {0, 1, 0}, {-std::sin(yaw), 0, std::cos(yaw)}}});
        }
        for (int i = 0; i < points; ++i) {
            // A direction uniform on the sphere at a distance of 4 to 8.
            Vector d{noise(gen), noise(gen), noise(gen)};
            const double r = (6 + 2 * u(gen)) / std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            truthPoints.push_back({d.x * r, d.y * r, d.z * r});
        }

        LensTrace& lens = Lens();
        lens.lensMode = kLensKnown;
        lens.is360VR = 1;
        lens.aspect = 2;
        lens.imgW = kWidth;
        ObjTrace& cam = Camera();
        cam.worldSize = 1;
        SetTruth();
        const double sigma = noisePx * 2 * kPi / kWidth;
        for (int i = 0; i < points; ++i) {
            PtTrace& p = *cam.points[i];
            for (int f = 0; f < frames; ++f) {
                const Vector q = PredictedVRRay(cam, truthPoints[i], false, f);
                const VRObservedRay exact = ObservedVRRay(Longitude(q) / kPi, Latitude(q) / (kPi / 2));
                const double n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
                const double a = sigma * noise(gen), b = sigma * noise(gen);
                const Vector seen{q.x / n + a * exact.T1.x + b * exact.T2.x, q.y / n + a * exact.T1.y + b * exact.T2.y,
                                  q.z / n + a * exact.T1.z + b * exact.T2.z};
                p.obs[3 * f] = static_cast<float>(Longitude(seen) / kPi);
                p.obs[3 * f + 1] = static_cast<float>(Latitude(seen) / (kPi / 2));
                p.obs[3 * f + 2] = 1;
            }
        }

        // The perturbed start.
        PerturbStart(gen, 0.03);
    }

    // The angles of camera-space direction q: longitude from −z toward +x, latitude toward −y.
    static double Longitude(const Vector& q) { return std::atan2(q.x, -q.z); }
    static double Latitude(const Vector& q) { return std::atan2(-q.y, std::sqrt(q.x * q.x + q.z * q.z)); }

    // Largest error, relative to the scene size, of the distances from the first camera position to the
    // other positions and to the points, after scaling by the first-to-last distance: the solution up to a
    // similarity.
    double ShapeError() const {
        const ObjTrace& cam = *run->objects[0];
        const auto dist = Distance;
        const int last = cam.nFrames - 1;
        const double scale = dist(truthPos[0], truthPos[last]) / dist(cam.pos[0], cam.pos[last]);
        const double size = 12;  // the points' shell
        double worst = 0;
        for (int f = 1; f < cam.nFrames; ++f)
            worst = std::max(worst, std::fabs(dist(cam.pos[0], cam.pos[f]) * scale - dist(truthPos[0], truthPos[f])));
        for (int i = 0; i < cam.nPoints; ++i)
            worst = std::max(worst, std::fabs(dist(cam.pos[0], cam.points[i]->cur) * scale -
                                              dist(truthPos[0], truthPoints[i])));
        return worst / size;
    }
};
