#pragma once
// A stereo pair laid out for the rig rows: camera 0 the left eye (shot 0), camera 1 the right eye
// (shot 1), ten frames, every frame and tracker active; with objects, a moving object on each eye
// that are partners. Poses start at a rig 0.3 apart on x with a small vergence and a turned left
// eye; Layout() lays out the bundle and zeroes its normal equations.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "Mave/Main/jacobians/StereoRig.h"
#include "Mave/Main/solver/Crank.h"
#include "tests/Mave/Main/jacobians/PartialsScene.h"
#include "tests/Mave/Main/solver/ActiveRun.h"
#include "tests/Mave/Main/solver/SolverScene.h"

struct StereoFixture {
    static constexpr int kObjectCameraField = 1;

    explicit StereoFixture(bool objects = false, int dominance = 0) {
        right = s.app.NewCamera();
        s.Range(1, 0, 9);
        s.SetI(1, 0, 69, 1);
        s.SetI(1, 1, 69, 2);
        s.SetI(1, 0, 83, dominance);
        for (int i = 0; i < 3; ++i)
            for (Pint o : {Pint(0), right}) s.AddTracker(o, kEveryFrame, 0.1 * i, -0.05 * i);
        if (objects) {
            leftObj = s.AddObject();
            rightObj = s.AddObject();
            s.SetI(3, rightObj, kObjectCameraField, right);
            for (Pint o : {leftObj, rightObj}) s.AddTracker(o, kEveryFrame);
        }
        run = std::make_unique<Crank>(&s.phase, &s.stop);
        ActivateAll(*run);
        run->wantConstraints = 1;
        if (objects) {
            ObjTrace& a = *run->objects[leftObj];
            ObjTrace& b = *run->objects[rightObj];
            a.stereoMode = 1;
            a.otherStereo = rightObj;
            b.stereoMode = 2;
            b.otherStereo = leftObj;
        }
        Left().worldSize = 2;
        Right().worldSize = 3;
        for (int f = 0; f < 10; ++f) {
            const Rot3 turn = AxisRotation(1, 0.2 + 0.01 * f) * AxisRotation(0, -0.1);
            Left().rot[f] = turn;
            Left().pos[f] = {0.1 * f, 1, 2};
            Right().rot[f] = AxisRotation(1, 0.02) * turn;
            const Vector side = Transposed(turn) * Vector{0.3, 0.01 * f, -0.02};
            Right().pos[f] = {0.1 * f + side.x, 1 + side.y, 2 + side.z};
            if (!objects) continue;
            Obj(0).rot[f] = AxisRotation(2, 0.3) * AxisRotation(0, 0.1 * f);
            Obj(0).pos[f] = {0.2, -0.1, -4};
            Obj(1).rot[f] = AxisRotation(1, 0.05) * Obj(0).rot[f];
            Obj(1).pos[f] = {-0.1, 0.05, -4.2};
        }
    }

    void Layout() {
        ASSERT_TRUE(run->LayoutBundle());
        run->ZeroBundle(0);
    }

    ObjTrace& Left() { return *run->objects[0]; }
    ObjTrace& Right() { return *run->objects[right]; }
    ObjTrace& Obj(int eye) { return *run->objects[eye == 0 ? leftObj : rightObj]; }
    LensTrace& LeftLens() { return *run->lenses[0]; }

    // The stereo error sums of the run's current state.
    double Error() {
        double e = 0, w = 0;
        run->IdenticalFOVError(&e, &w);
        for (int o = 0; o < run->nObjects; ++o) {
            if (run->objects[o]->stereoMode != 1) continue;
            if (run->objects[o]->kind == kKindCamera)
                run->ComputeStereoError(o, &e, &w);
            else
                run->ComputeStereoObjError(o, &e, &w);
        }
        return e;
    }

    SolverScene s;
    Pint right = 1, leftObj = -1, rightObj = -1;
    std::unique_ptr<Crank> run;
};
