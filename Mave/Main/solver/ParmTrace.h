#pragma once
// One lens parameter of a solve that varies or is solved: an advanced coefficient (which >= 0), the
// anamorphic distance (which -1) or a driver track (which -2). Frame arguments are solver frame
// indices of the owning lens trace; scene reads use the frame numbers of its frame list. Owned by
// the lens trace; one thread.

#include <vector>

class Crank;
class Phase;
struct LensTrace;

// Parameter modes as the scene stores them.
enum ParmMode : int {
    kParmKnown = 0,     // keys from the scene, blended, never solved
    kParmFixed = 1,     // one solved constant
    kParmKeyed = 2,     // the key values are the unknowns
    kParmPerFrame = 3,  // one unknown per solver frame
    kParmDriven = 4,    // a spline of the keys at the driver track's value
    kParmIgnored = 5,
};

struct ParmKey {
    double value;
    double savedValue;
    int frame;  // frame number
    int active;
    int column;    // -1 until the bundle layout gives the key's unknown a column
    int useCount;  // activations that considered this key pair
};

struct ParmBlend {
    int key;
    float t;  // the frame's value is (1 - t)·key + t·(key + 1) when t > 0
};

struct ParmFrame {
    double value;
    double savedValue;
    int active;
};

class ParmTrace {
  public:
    // Reads the parameter's keys or per-frame values through the phase. A keyed track with a single
    // key becomes fixed; a track without keys holds the value at frame 0 as its one key.
    ParmTrace(Phase* phase, LensTrace* lens, int which, int mode);

    // The value at a solver frame index.
    double Value(int frame) const;
    // Marks the unknowns the frame needs as active; a new per-frame unknown starts from the last
    // activated frame's value.
    void Activate(int frame);

    Crank* crank;
    LensTrace* lens;
    int objIndex;
    int shot;
    int mode;
    int which;
    int nKeys = 0;
    int nFrames;
    int perFrameId = -1;
    int lastActivated = -1;
    std::vector<ParmKey> keys;
    std::vector<ParmBlend> blend;     // modes 0 and 2 with two or more keys
    std::vector<ParmFrame> perFrame;  // mode 3
    ParmTrace* driver = nullptr;      // not owned
    int nSpline = 0;
    int nDriven = 0;
    std::vector<double> splineX;  // key frames mapped onto 0..1
    std::vector<double> splineY;
    std::vector<double> splineY2;

  private:
    double Read(Phase* phase, int frame) const;
    void BuildBlend(const std::vector<int>& frames);
    void ActivateBlended(int frame);
};
