#pragma once
// A solver run over a scene whose camera 0 has six trackers seen on every frame, all active, with
// constraint rows loaded through the test kinds; the run's messages are collected.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CnsRows.h"
#include "TestKinds.h"
#include "tests/Mave/Main/solver/ActiveRun.h"
#include "tests/Mave/Main/solver/SolverScene.h"

struct TraceScene {
    TraceScene() {
        for (int i = 0; i < 6; ++i) trackers.push_back(s.AddTracker(0, kEveryFrame, 0.1 * i, -0.05 * i));
        s.app.messageCallback = [this](const std::string& m) { messages.push_back(m); };
    }
    // Builds the run; every frame and tracker active.
    void Build() {
        run = std::make_unique<Crank>(&s.phase, &s.stop);
        ActivateAll(*run);
    }
    // Loads the camera's constraints again with the test kinds.
    void Load() {
        Camera().constraints.clear();
        Camera().LoadAdvCns(&s.phase, TestKinds());
    }
    ObjTrace& Camera() { return *run->objects[0]; }
    PtTrace& Point(TkInt t) { return *run->trackerPoints[t]; }
    std::vector<RUID> First(int n) const {
        std::vector<RUID> ids;
        for (int i = 0; i < n; ++i) ids.push_back(rows.TrackerId(trackers[i]));
        return ids;
    }
    bool Said(const std::string& text) const { return TimesSaid(text) > 0; }
    int TimesSaid(const std::string& text) const {
        int n = 0;
        for (const auto& m : messages) n += m.find(text) != std::string::npos ? 1 : 0;
        return n;
    }

    SolverScene s;
    CnsRows rows{s.app};
    std::vector<TkInt> trackers;
    std::unique_ptr<Crank> run;
    std::vector<std::string> messages;
};

inline void ExpectVector(const Vector& got, const Vector& want, double tolerance = 1e-12) {
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}
