#pragma once
// Individual (motion-capture) trackers: every tracker of an object in solve mode 9 is a point that moves
// on its own. After the cameras are solved, each such point gets a 3-D position per frame, triangulated
// from all cameras that see it at that moment; trackers of different Mocap objects joined by a link are
// one point. Cameras that are not synchronised with the reference camera can have their time offset, or
// their frame rate and time offset, fitted so that their footage lines up.
//
// Time: frame i of a camera (from 0 at its shot's first frame) is taken at i / rate + offset seconds.
// Camera model: pose = camera-to-world Transform; f = 1/tan(fov/2); a camera-space point c is seen at
// (f·c0 / z, -f·aspect·c1 / (z + d)) with depth z = -c2 and anamorphic distance d, before the lens.
// Everything runs on the calling thread and reaches the scene through the phase only.

#include <memory>
#include <vector>

#include "Mave/Main/lens/SolverLensEngine.h"
#include "Mave/Main/numerics/QvPoint.h"
#include "Mave/Main/numerics/Transform.h"
#include "Mave/Main/numerics/Vector.h"
#include "Mave/Main/solver/Phase.h"

struct IndyCam;

// One Mocap tracker of a camera; arrays hold one entry per camera frame.
struct IndyTracker {
    TkInt tracker = -1;
    IndyCam* camera = nullptr;
    TkInt link = -1;  // the linked tracker when it belongs to another Mocap object, else -1
    std::vector<QvPoint> observations;
    std::vector<char> observed;  // 1 where the history has a position
    std::vector<Vector> path;    // triangulated positions, zero at the start
    std::vector<char> pathSolved;
    double errorSum = 0;   // squared weighted reprojection errors
    double weightSum = 0;  // squared weights
};

// One camera that has Mocap trackers, with its state at the time being evaluated.
struct IndyCam {
    // Reads the camera's shot, per-frame poses, fields of view and anamorphic distances, lens and
    // timing. A frame rate that is not positive counts as 30.
    IndyCam(Phase& phase, Pint camera);

    // Places the camera at time t: the pose, field of view and anamorphic distance of its frame there
    // (a frame directly when its rate and offset equal the reference's, else interpolated between the
    // two frames around it); valid is false outside its footage.
    void PlaceAt(double t, const IndyCam& reference);
    // The tracker's position at the placed time by the same rules (interpolation needs both frames
    // observed); false when there is none.
    bool Sample(const IndyTracker& t, QvPoint& out) const;
    // Whether the camera is timed exactly as the reference.
    bool TimedAs(const IndyCam& reference) const {
        return rate == reference.rate && offset == reference.offset;
    }
    void SetRate(double r) {
        rate = r;
        frameTime = 1 / r;
    }

    Pint camera;
    ShInt shot;
    std::vector<Transform> poses;
    std::vector<double> fovs;
    std::vector<double> anamorphs;
    double aspect;
    double inverseAspect;
    std::unique_ptr<SolverLensEngine> lens;
    int firstFrame;
    int frameCount;
    std::vector<std::unique_ptr<IndyTracker>> trackers;
    double frameTime;
    double rate;
    double offset;
    int timingMode;  // 0 fixed, 1 solve the offset, 2 solve rate and offset
    double weight;

    // State at the placed time.
    double time = 0;
    int frameIndex = -1;  // when a frame is taken directly
    bool valid = false;
    double sampleAt = 0;  // fractional frame of an interpolated time
    Transform pose;
    double fov = 0;
    double focal = 0;
    double anamorph = 0;
    Transform projection;  // inverse pose followed by diag(f, -f·aspect, -1)
};

// The trackers that show one 3-D point: those sharing the key (a tracker's link, else its own index).
struct IndyGroup {
    TkInt key;
    std::vector<IndyTracker*> members;
};

class Individualize {
  public:
    // Gathers every camera with Mocap trackers, in object order.
    explicit Individualize(Phase* phase);

    // Triangulates every group of two or more linked trackers at every frame of the reference camera,
    // fits the timing of cameras that ask for it, and writes the per-frame paths, rates, offsets and
    // errors. Returns the RMS error in hpix of the reference camera's width; -1, writing nothing, when
    // there is no camera with Mocap trackers or no group of two; -1 also when no ray pair was ever
    // triangulated. The cancel flag is not polled.
    double Run(int volatile* cancel);

    // One pass over the reference camera's frames: triangulates, stores the paths of trackers timed as
    // the reference and adds the reprojection errors to the trackers. Returns the pass's error sum and
    // adds its weight sum to *weightSum.
    double Eval(double* weightSum);

    Phase* phase;
    std::vector<std::unique_ptr<IndyGroup>> groups;
    std::vector<std::unique_ptr<IndyCam>> cameras;  // entry 0 is the reference once Run has started

  private:
    void FormGroups();
    // The timing solve; false when no camera has timing unknowns.
    bool SolveTiming();
    void WriteResults();
};
