/*
 * A list of Unknown entries describes how to move each parameter and where to read its derivative,
 * and ExpectFiniteDifferences checks that list against repeated measurements. AddPose and
 * PoseAndPointUnknowns build the entries for poses and the point, capturing references into the
 * scene, which must therefore outlive the list. Lock expectations are worked out from the setup
 * rather than from the measured rows, so they check the locks independently. The pose cases at the
 * end supply the setups to run this on.
 */
#pragma once
// Central differences of an observation's weighted residual against its derivative blocks.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "PartialsScene.h"

// One unknown: how to move it, where its analytic derivative lands, and whether a lock holds it.
struct Unknown {
    std::string name;
    // Adds its argument to the parameter. Calls must be reversible, since the check moves each
    // unknown forward, back and home again.
    std::function<void(double)> nudge;
    // Reads the x and y derivatives left by the latest measurement, either from the rows or from
    // scratch storage behind them.
    std::function<QvPoint(const MeasurementRows&)> analytic;
    bool locked;
    double step = 1e-6;
    // Relative for large derivatives and absolute near zero: a difference of 9 allows 2e-6 * (1 +
    // 9) = 2e-5.
    double tolerance = 2e-6;
};

// Without angles the rotation matrix is itself the state, and the unknown is a small rotation
// about axis k applied from the left. With angles, the angle is the state.
inline void NudgeRotation(ObjTrace& o, int k, double delta) {
    const int f = kMeasuredFrame;
    if (o.angles.empty()) {
        o.rot[f] = AxisRotation(k, delta) * o.rot[f];
        return;
    }
    (&o.angles[f].x)[k] += delta;
    // The matrix is derived from the angles, so it has to be rebuilt or the nudge would not reach
    // code that reads the matrix.
    RfromTPR(o.rot[f], o.angles[f], o.kind);
}

inline void AddPose(std::vector<Unknown>& list, PartialsScene& s, ObjTrace& o, double (MeasurementRows::*block)[2][6],
             const char* who) {
    const PartialsSetup& c = s.setup;
    // Turning constraints off disables the lock bits, but not the roll lock, which is tested
    // separately below.
    const int locks = c.wantConstraints ? c.lockBits : 0;
    for (int k = 0; k < 3; ++k) {
        // Bits 0 to 2 lock positions and bits 3 to 5 rotations: 8 << 1 = 0x10 is rotation 1. The
        // roll lock always concerns rotation 2.
        const bool rotationLocked = (c.lockAngles && (locks & (8 << k))) || (k == 2 && c.rollLocked);
        list.push_back({std::string(who) + " rotation " + std::to_string(k), [&o, k](double d) { NudgeRotation(o, k, d); },
                        [block, k](const MeasurementRows& r) { return QvPoint{(r.*block)[0][k], (r.*block)[1][k]}; },
                        rotationLocked});
    }
    // A tripod has no position unknowns, so columns 3 to 5 of its block are not compared.
    if (o.isTripod) return;
    for (int k = 0; k < 3; ++k)
        list.push_back({std::string(who) + " position " + std::to_string(k),
                        [&o, k](double d) { (&o.pos[kMeasuredFrame].x)[k] += d * o.worldSize; },
                        [block, k](const MeasurementRows& r) {
                            return QvPoint{(r.*block)[0][3 + k], (r.*block)[1][3 + k]};
                        },
                        c.lockPositions && (locks & (1 << k))});
}

// The measured object's pose (and a world-locked object's camera's) and the measured point.
inline std::vector<Unknown> PoseAndPointUnknowns(PartialsScene& s) {
    std::vector<Unknown> list;
    ObjTrace& o = s.Measured();
    AddPose(list, s, o, &MeasurementRows::object, "object");
    if (o.kind == kKindObjInWorld) AddPose(list, s, s.Camera(), &MeasurementRows::camera, "camera");
    PtTrace& pt = s.Point();
    for (int k = 0; k < 3; ++k)
        list.push_back({"point " + std::to_string(k), [&pt, &o, k](double d) { (&pt.cur.x)[k] += d * o.worldSize; },
                        [k](const MeasurementRows& r) { return QvPoint{r.point[0][k], r.point[1][k]}; },
                        s.setup.held || (s.setup.pegged & (1 << k))});
    return list;
}

// Every derivative block of the rows equals the central difference of the weighted residual (the
// blocks differentiate the prediction, so with the opposite sign); locked unknowns read zero.
inline void ExpectFiniteDifferences(const std::vector<Unknown>& unknowns,
                                    const std::function<bool(MeasurementRows&)>& measure) {
    MeasurementRows rows;
    ASSERT_TRUE(measure(rows));
    std::vector<std::pair<std::string, QvPoint>> analytic;
    // All derivatives are copied before the first nudge, because some readers look at scratch
    // storage that later measurements overwrite.
    for (const Unknown& u : unknowns) analytic.push_back({u.name, u.analytic(rows)});
    for (size_t i = 0; i < unknowns.size(); ++i) {
        SCOPED_TRACE(unknowns[i].name);
        const double h = unknowns[i].step;
        MeasurementRows plus, minus;
        unknowns[i].nudge(h);
        ASSERT_TRUE(measure(plus));
        unknowns[i].nudge(-2 * h);
        ASSERT_TRUE(measure(minus));
        // The steps +h, -2h and +h add up to zero, returning the parameter to its start apart from
        // rounding before the next unknown is tried.
        unknowns[i].nudge(h);
        const QvPoint a = analytic[i].second;
        if (unknowns[i].locked) {
            // A locked column must be exactly zero even though nudging the parameter may well
            // change the residual.
            EXPECT_EQ(a.x, 0);
            EXPECT_EQ(a.y, 0);
            continue;
        }
        const double fd0 = -(plus.residual[0] - minus.residual[0]) / (2 * h);
        const double fd1 = -(plus.residual[1] - minus.residual[1]) / (2 * h);
        const double tolerance = unknowns[i].tolerance;
        EXPECT_NEAR(a.x, fd0, tolerance * (1 + std::fabs(fd0)));
        EXPECT_NEAR(a.y, fd1, tolerance * (1 + std::fabs(fd1)));
    }
}

inline PartialsSetup Setup(void (*change)(PartialsSetup&)) {
    PartialsSetup c;
    change(c);
    return c;
}

// Poses, locks and lens set-ups of the measured observation.
struct PoseCase {
    const char* name;
    PartialsSetup setup;
};
const PoseCase kPoseCases[] = {
    {"camera", {}},
    {"camera in angle form with position and angle locks", Setup([](PartialsSetup& c) {
         c.angleForm = c.lockPositions = c.lockAngles = true;
         // Locks positions 0 and 2 and rotation 1, leaving free neighbours to show that a lock
         // does not spill over.
         c.lockBits = 0x1 | 0x4 | 0x10;
     })},
    {"locks with constraints off, roll locked", Setup([](PartialsSetup& c) {
         c.lockPositions = c.lockAngles = c.rollLocked = true;
         // All six bits are set yet must have no effect while constraints are off; only rotation 2
         // reads zero, through the roll lock.
         c.lockBits = 0x3f;
         c.wantConstraints = 0;
     })},
    {"rotation-only camera, pegged point", Setup([](PartialsSetup& c) {
         c.rotationOnly = true;
         c.pegged = 5;
     })},
    {"far tracker", Setup([](PartialsSetup& c) { c.far = true; })},
    {"zoom, per-frame track and distance, rolling shutter",
     Setup([](PartialsSetup& c) { c.zoom = c.perFrameTrack = c.perFrameAnamorphic = c.rolling = true; })},
    {"focal-relative zoom", Setup([](PartialsSetup& c) { c.zoom = c.focalRelative = true; })},
    {"moving object", Setup([](PartialsSetup& c) { c.kind = kKindObjInCam; })},
    {"moving object, zoom", Setup([](PartialsSetup& c) { c.kind = kKindObjInCam, c.zoom = true; })},
    {"world-locked object with its camera, angle form, locks", Setup([](PartialsSetup& c) {
         c.kind = kKindObjInWorld;
         c.angleForm = c.lockPositions = c.lockAngles = true;
         // Locks position 1 and rotation 0. The same bits are expected to hold for both the object
         // and its camera.
         c.lockBits = 0x2 | 0x8;
     })},
    {"world-locked rotation-only object, held points", Setup([](PartialsSetup& c) {
         c.kind = kKindObjInWorld;
         c.rotationOnly = c.held = true;
     })},
};
