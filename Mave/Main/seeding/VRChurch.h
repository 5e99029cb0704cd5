#pragma once
// The 360VR single-frame resection (Crank::VREstimChurch): from each start of a 7×7×7 lattice of camera
// centres a minimiser moves the centre, fitting the rotation in closed form at every evaluation, and the
// start that reaches the lowest figure of merit wins. Centres are in normalised units: the near points
// centred on their mean and divided by their radius.

#include <memory>
#include <vector>

#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/numerics/VarMet.h"
#include "Mave/Main/seeding/RotationFit.h"
#include "Mave/Main/solver/PoseAngles.h"

struct ObjTrace;

// The minimiser of one worker: parameters are the camera centre (each −1 to +1, central differences).
class VRChurchOpt : public VarMet {
  public:
    // Takes the object's known trackers seen at the frame, far ones included. Near points are centred on
    // the mean of the near points and divided by their radius; a far point stays a unit direction.
    VRChurchOpt(const ObjTrace& o, int frame);

    double MinV(int) override { return -1; }
    double MaxV(int) override { return 1; }
    int Sides(int) override { return 2; }
    // sqrt(3·Σ|d_j − R·w_j|²/n), plus 2 for a reflection; 4 when the directions span less than 3-D, 2
    // when the fit's decomposition fails. Leaves the evaluation's rotation in rotation.
    double FOM() override;

    int count = 0;
    int farCount = 0;
    std::vector<Vector> points;
    std::vector<Vector> directions;
    std::vector<uint8_t> isFar;
    Vector centroid{0, 0, 0};
    double radius = 0;
    Rot3 rotation{};

  private:
    std::vector<Vector> worldDirections_;
    RotationFit fit_;
};

// One worker's best start.
struct VRChurchSlot {
    std::unique_ptr<VRChurchOpt> opt;
    Rot3 rotation{};
    Vector centre{0, 0, 0};  // world units
    double fom = 2.0;
    int start = -1;
};

// Runs lattice starts on the slot of the running thread.
class VRChurchTask : public ParallelTask {
  public:
    VRChurchTask(std::vector<VRChurchSlot>& slots, const std::vector<Vector>& starts)
        : slots_(slots), starts_(starts) {}
    void Run(int first, int count, int thread) override;

  private:
    std::vector<VRChurchSlot>& slots_;
    const std::vector<Vector>& starts_;
};
