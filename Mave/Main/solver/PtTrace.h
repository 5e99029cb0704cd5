#pragma once
// The solver's working copy of one tracker of one object: its observations on every solver frame of
// the owner (u, v in normalised image coordinates and a weight; weight 0 marks a frame without one),
// its 3-D point, axis locks and link. Built by the owner's object trace, which owns it; one thread.

#include <cmath>
#include <cstdint>
#include <vector>

#include "Mave/Base/RString.h"
#include "Mave/Main/numerics/Vector.h"

class Phase;
struct ObjTrace;

class PtTrace {
  public:
    // The trace of tracker t of owner, read through the phase: observations with the owner's weight,
    // transition fades and rolling-shutter correction, seed point, locks and a link to a Disabled
    // object's tracker. constraintsOn is the run's constraint switch as asked at its start.
    PtTrace(Phase* phase, ObjTrace* owner, int t, int constraintsOn);
    // A filler copy of src holding only the observations of frame indices first..last.
    PtTrace(const PtTrace* src, int first, int last);

    float U(int k) const { return obs[3 * k]; }
    float V(int k) const { return obs[3 * k + 1]; }
    float Weight(int k) const { return obs[3 * k + 2]; }
    // Frame k has an observation that can be used: a finite position with a finite weight that is not 0.
    bool Observed(int k) const {
        return Weight(k) != 0 && std::isfinite(Weight(k)) && std::isfinite(U(k)) && std::isfinite(V(k));
    }

    Phase* phase;
    ObjTrace* owner;
    int objIndex;
    int tracker;
    RString name;
    int isDisabled = 0;
    int isGolden = 0;
    int isFiller = 0;
    Vector cur{0, 0, 0};
    Vector saved{0, 0, 0};
    Vector lockPos{0, 0, 0};
    std::vector<float> obs;  // u, v, weight per solver frame
    int nFrames;
    int nActive = 0;
    int segStart = -1;
    int firstActive = -1;
    int lastActive = -1;
    int linkObj = -1;
    PtTrace* linkTrace = nullptr;
    double linkDist = 0;
    int nLinkedFrom = 0;
    uint8_t active = 0;
    uint8_t wantFar = 0;
    uint8_t axisLock = 0;  // 1 X, 2 Y, 4 Z, 8 the lock point is the origin; 7 taken from another object
    uint8_t pegLock = 0;
    uint8_t isSeed = 0;
    int polarity = 0;
    double rmsError = 0;
    double errWeight = 0;
    int pointColumn = -1;

  private:
    void ReadLink(Phase* phase, int constraintsOn);
    // Reads the observations; fills trackerWeight with the tracker's own weight per frame.
    void ReadObservations(Phase* phase, std::vector<double>& trackerWeight);
    void FadeByTransition(const std::vector<double>& trackerWeight);
    void CorrectRollingShutter(double shutter);
};

// qsort order of two PtTrace pointers: by firstActive + lastActive, then by firstActive.
int PtTraceCompare(const void* a, const void* b);
