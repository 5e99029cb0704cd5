#include <gtest/gtest.h>

#include <vector>

#include "Mave/Main/seeding/Individualize.h"
#include "SeedingScene.h"

namespace {

constexpr int kFrames = 20;
constexpr int kSecondFrames = 30;  // camera 1's footage covers camera 0's whole range
constexpr double kRate = 24;

// Two cameras on shots of their own, each with a Mocap object whose three trackers follow the same
// three points moving in straight lines, mostly across the cameras' baseline (motion along it would hide
// the timing); camera 1's trackers link to camera 0's. Camera 1 films at
// trueRate with a true offset of trueOffset seconds.
struct MocapScene : SeedingScene {
    MocapScene(double trueRate, double trueOffset, double storedRate, int timingMode) {
        Build(trueRate, trueOffset, storedRate, timingMode);
    }
    void Build(double trueRate, double trueOffset, double storedRate, int timingMode) {
        Range(0, 0, kFrames - 1);
        SetD(1, 0, 4, kRate);
        second = app.NewCamera();
        const ShInt shot = app.GetI(3, second, 2);
        Range(shot, 0, kSecondFrames - 1);
        SetD(1, shot, 1, kAspect);
        SetD(1, shot, 4, storedRate);
        SetI(1, shot, 17, timingMode);
        for (int f = 0; f < kSecondFrames; ++f) {
            Key(0, f, {-2, 0, 0, 0, -0.2, 0, 0, 0});
            Key(second, f, {2 + 0.05 * f, 0.02 * f, 0, 0, 0.2, 0, 0, 0});
        }
        for (Pint cam : {0, second}) {
            SetD(3, cam, 36, 1);
            const Pint o = app.NewObj(1);
            SetI(3, o, 1, cam);
            SetI(3, o, 2, app.GetI(3, cam, 2));
            SetI(3, o, 15, 9);
            objects.push_back(o);
        }
        for (int k = 0; k < 3; ++k) {
            base.push_back({-0.5 + 0.5 * k, 10 + 0.3 * k, 0.2 * k - 0.2});
            velocity.push_back({1.0, 0.5, 9.0 - 3 * k});
        }
        for (int k = 0; k < 3; ++k) {
            first.push_back(
                Track(objects[0], kFrames, [&](int f) { return Project(0, 0, f, At(k, f / kRate)); }));
            const TkInt t = Track(objects[1], kSecondFrames, [&](int f) {
                return Project(second, second, f, At(k, f / trueRate + trueOffset));
            });
            SetI(2, t, 24, first[k]);
            linked.push_back(t);
        }
    }
    // A tracker of o seen at frames 0 to frames - 1.
    TkInt Track(Pint o, int frames, const std::function<QvPoint(int)>& at) {
        const TkInt t = app.NewTracker(o);
        for (int f = 0; f < frames; ++f) {
            app.SetTrackerEnable(t, f, 1);
            app.SetTrackerHistory(t, f, 7, at(f), 1, 0);
        }
        return t;
    }
    Vector At(int k, double time) { return vecops::Add(base[k], vecops::Scale(velocity[k], time)); }
    // The worst distance of tracker t's solved path from point k at camera 0's frame times.
    double PathError(TkInt t, int k) {
        double worst = 0;
        for (int f = 0; f < kFrames; ++f) {
            Vector p;
            EXPECT_EQ(pass.GetTrackerIndividualPath(t, f, &p), 2);
            worst = std::max(worst, vecops::Length(vecops::Sub(p, At(k, f / kRate))));
        }
        return worst;
    }
    double Run() {
        Individualize indy(&pass);
        return indy.Run(nullptr);
    }

    Pint second = -1;
    std::vector<Pint> objects;
    std::vector<TkInt> first, linked;
    std::vector<Vector> base, velocity;
};

TEST(Individualize, SynchronisedCamerasRecoverThePaths) {
    MocapScene s(kRate, 0, kRate, 0);
    EXPECT_LT(s.Run(), 1e-3);
    for (int k = 0; k < 3; ++k) {
        EXPECT_LT(s.PathError(s.first[k], k), 1e-4);
        EXPECT_LT(s.PathError(s.linked[k], k), 1e-4);
        EXPECT_EQ(s.pass.GetTrackerIsSolved(s.first[k]), 2);
        EXPECT_LT(s.pass.GetTrackerError(s.first[k]), 1e-6);
    }
}

TEST(Individualize, TimingIsFitted) {
    const struct {
        const char* name;
        double trueRate, trueOffset, storedRate;
        int mode;
    } kCases[] = {
        {"offset", kRate, -0.4 / kRate, kRate, 1},
        {"rate and offset", 25, -0.3 / 25, 24.5, 2},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        MocapScene s(c.trueRate, c.trueOffset, c.storedRate, c.mode);
        const double hpix = s.Run();
        EXPECT_GE(hpix, 0);
        EXPECT_LT(hpix, 0.5);
        const ShInt shot = s.app.GetI(3, s.second, 2);
        EXPECT_NEAR(s.pass.GetShotRate(shot), c.trueRate, 0.02);
        EXPECT_NEAR(s.pass.GetShotBiasTime(shot), c.trueOffset, 5e-4);
        for (int k = 0; k < 3; ++k) {
            EXPECT_LT(s.PathError(s.first[k], k), 5e-3);
            // Trackers timed unlike the reference get no triangulated entries.
            EXPECT_EQ(s.pass.GetTrackerIndividualPath(s.linked[k], 5, nullptr), 0);
        }
    }
}

TEST(Individualize, NothingToPairReturnsMinusOne) {
    MocapScene s(kRate, 0, kRate, 0);
    // No links: every group has one tracker.
    for (TkInt t : s.linked) s.SetI(2, t, 24, -1);
    EXPECT_EQ(s.Run(), -1);
    // Linked, but camera 1 never sees its trackers: no ray pair, no results.
    for (int k = 0; k < 3; ++k) {
        s.SetI(2, s.linked[k], 24, s.first[k]);
        s.app.Delete(kSecondFrames, 2, s.linked[k], 3, 0);
    }
    EXPECT_EQ(s.Run(), -1);
    EXPECT_EQ(s.pass.GetTrackerIndividualPathLength(s.first[0]), 0);
}

TEST(Individualize, WithEveryCameraTimedTheFirstIsTheReference) {
    MocapScene s(kRate, 0, kRate, 1);
    s.SetI(1, 0, 17, 1);
    s.SetD(1, 0, 16, 0.5);
    // A damaged rate of 0 counts as 30 frames a second.
    s.SetD(1, 0, 4, 0);
    s.Run();
    EXPECT_EQ(s.pass.GetShotBiasTime(0), 0);
}

}  // namespace
