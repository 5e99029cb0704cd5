#pragma once
// A scene for solver tests: the application object after NewScene (camera 0 on shot 0, frames 0 to 9),
// a read-only phase over it and the solve-stop word.

#include <initializer_list>

#include "Mave/Main/facets/KeyAccessor.h"
#include "Mave/Main/facets/ObjectKeys.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/solver/LeafPhase.h"

inline const std::initializer_list<int> kEveryFrame = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

struct SolverScene {
    SolverScene() {
        app.NewScene();
        Range(0, 0, 9);
    }

    void SetI(int root, int entity, int field, int v) { app.Set(DT_INT, &v, 4, root, entity, field); }
    void SetD(int root, int entity, int field, double v) { app.Set(DT_DBL, &v, 8, root, entity, field); }
    void Range(ShInt shot, int first, int last) {
        SetI(1, shot, 2, first);
        SetI(1, shot, 3, last);
    }
    void Mode(Pint o, int mode) { SetI(3, o, 15, mode); }
    // A moving object of camera 0.
    // A second camera on shot 1 (frames 0 to 9), the right eye of a stereo pair whose left eye is camera 0.
    Pint AddRightEye() {
        const Pint right = app.NewCamera();
        Range(1, 0, 9);
        SetI(1, 0, 69, 1);
        SetI(1, 1, 69, 2);
        return right;
    }
    Pint AddObject() {
        app.SetActiveObject(0, 1);
        return app.NewObj(1);
    }
    // A tracker of o seen at the frames, at (u, v) moving by du, dv per frame.
    TkInt AddTracker(Pint o, std::initializer_list<int> frames, double u = 0.1, double v = 0.2, double du = 0,
                     double dv = 0) {
        const TkInt t = app.NewTracker(o);
        for (int f : frames) {
            app.SetTrackerEnable(t, f, 1);
            app.SetTrackerHistory(t, f, 7, {u + du * f, v + dv * f}, 1, 0);
        }
        return t;
    }
    // A moving object of camera 0; the camera and the object each get a tracker seen on every frame.
    Pint AddTrackedObject(TkInt* objectTracker = nullptr) {
        const Pint o = AddObject();
        AddTracker(0, kEveryFrame);
        const TkInt t = AddTracker(o, kEveryFrame);
        if (objectTracker) *objectTracker = t;
        return o;
    }
    void Weight(TkInt t, int frame, double w) { KeyAccessor(1, &app, 2, t, 29).SetKeyDbl(frame, w); }
    void Keyed(int root, int entity, int field, int frame, double v) {
        KeyAccessor(1, &app, root, entity, field).SetKeyDbl(frame, v);
    }
    // Per-frame lock bits of o with a seed path key at each locked frame.
    void Lock(Pint o, std::initializer_list<int> frames, int bits, HexKey key = {}) {
        for (int f : frames) {
            app.Set(DT_INT, &bits, 4, 3, o, 41, f);
            key.val = 2;
            app.SetObjHex(o, f, key, 1);
        }
    }
    void SeedFov(Pint o, int frame, double fov, int valid = 2) {
        const FovKey key{fov, valid, 1};
        app.Set(DT_FOVKEY, &key, sizeof key, 3, o, 10, frame);
    }

    QvoI app{1, nullptr};
    LeafPhase phase{&app};
    int volatile stop = 0;
};
