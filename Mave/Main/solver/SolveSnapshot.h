#pragma once
// A copy of what seeding and growth change in a run, to try a start and go back: per object its poses,
// frame flags, seed span, world size and error with its trackers' points and flags and its holds'
// positions; per lens the focal factors and their flags, the model, the rolling shutter and the
// parameter tracks; the run's write-back lists. Advanced constraints and stereo rigs are not kept, nor a
// hard-wired choice: an object whose choice was clear has it cleared again.

#include <cstdint>
#include <vector>

#include "Mave/Main/solver/LensTrace.h"
#include "Mave/Main/solver/ObjTrace.h"

class Crank;

class SolveSnapshot {
  public:
    // Copies every object and lens of the run.
    explicit SolveSnapshot(Crank& run);
    // Copies object obj and its lens only.
    SolveSnapshot(Crank& run, int obj);

    // Puts back what was copied.
    void Restore(Crank& run) const;

  private:
    struct PointState {
        Vector cur{0, 0, 0};
        int segStart = -1;
        uint8_t active = 0, wantFar = 0;
    };
    struct ObjectState {
        int index = 0;
        std::vector<Rot3> rot;
        std::vector<Vector> pos, angles;
        std::vector<uint8_t> frameActive;
        int nActiveFrames = 0, seedSpan = 0, extraFrames = 0, isSolved = 0, glitchMode = 0;
        double worldSize = 0, hpixError = 0;
        std::vector<int> newFrames;
        std::vector<PointState> points;
        std::vector<Vector> holds;
        bool hardwiredClear = false;
    };
    struct TrackState {
        std::vector<ParmKey> keys;
        std::vector<ParmFrame> perFrame;
        int lastActivated = -1;
    };
    struct LensState {
        int index = 0;
        double focalScale = 1, rollingShutter = 0;
        std::vector<double> focal;
        std::vector<uint8_t> focalActive;
        int nFocalActive = 0;
        SolverLensModel model = SolverLensModelInitial();
        std::vector<TrackState> tracks;
    };

    void Keep(Crank& run, int obj);
    // Copies the kept parts of an object or a lens into state, or back with kBack.
    template <bool kBack, class State>
    static void CarryObject(ObjTrace& o, State& s);
    template <bool kBack, class State>
    static void CarryLens(LensTrace& lens, State& s);
    std::vector<ObjectState> objects_;
    std::vector<LensState> lenses_;
    std::vector<int> madeFar_, zwt_, dropped_;
    bool wholeRun_ = false;
};
