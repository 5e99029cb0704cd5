#pragma once
// The evaluator of the stereo seeding's rig configurations. A rig places the other eye relative to the
// reference eye (which sits at the origin unturned, looking down -z): distance D, direction θ,
// elevation ε, vergence ψ, tilt τ and roll ρ give the other eye's centre
//   T = D·(s·cos ε·cos θ', sin ε, -cos ε·sin θ'), θ' = θ + h·ψ,
// and its orientation R = Ry(s·ψ)·Rx(τ)·Rz(ρ), which carries the other eye's camera coordinates into the
// reference eye's. The tracker pairs both eyes see are triangulated under a configuration and the
// reprojection error measured. Eval only reads the cranker, so worker threads share one.

#include <vector>

#include "Mave/Main/numerics/QvPoint.h"
#include "Mave/Main/numerics/VarMet.h"
#include "Mave/Main/numerics/Vector.h"
#include "Mave/Main/solver/PoseAngles.h"

// One candidate rig, angles in radians. focal is the focal factor of the first object's camera (of the
// partner's with the FOV-of-partner flag); the other camera's is focal × ratio.
struct DualConfig {
    double fom, distance, direction, elevation, vergence, tilt, roll, focal, ratio;
};

// Both eyes' positions of one tracker pair at one frame (normalised image coordinates), the reference
// eye's first, and whether the pair is far.
struct DualRecord {
    QvPoint reference, other;
    bool far;
};

// Fixed-field bits of a configuration, in field order.
enum DualField : int {
    kDualDistance = 1,
    kDualDirection = 2,
    kDualElevation = 4,
    kDualVergence = 8,
    kDualTilt = 16,
    kDualRoll = 32,
};

class DualCranker {
  public:
    // The other eye's centre and orientation under a configuration.
    Vector RigCentre(const DualConfig& c) const;
    Rot3 RigRotation(const DualConfig& c) const;

    // The point of one record's pair under a configuration, in the reference eye's coordinates.
    Vector Triangulate(const DualConfig& c, const DualRecord& r) const;
    // √(Σ squared residuals of both eyes / 2n) over the records, in half image widths; 1e30 without
    // records.
    double Eval(const DualConfig& c) const;
    // The configuration whose rig places the other eye at centre T with orientation R (which carries
    // its camera coordinates into the reference eye's).
    DualConfig RigOf(const Vector& T, const Rot3& R, double focal, double ratio) const;
    // Refines a configuration in place. A camera pair: with direction and elevation held, then, when
    // that fits within 0.025, with them free too; distance is always held, vergence, tilt and roll are
    // held at their channel values where the shot fixes them, else searched from 0. A moving-object
    // pair keeps its rig and searches only a free focal ratio.
    void OptimTL(DualConfig* c) const;

    int effort = 0;
    double inverseAspect = 1;
    double sign = 1;          // +1 when the first object is the reference eye, -1 when the partner is
    double halfVergence = 0;  // h: 0.5 with a toe-in dominance
    bool swapFocals = false;  // the reference eye's focal factor is focal × ratio
    bool ratioFree = false;
    bool movingObjects = false;   // the pair is of moving objects, whose rig their cameras give
    int fixedFlags = 0;           // direction and elevation bits fixed by the shot
    int channelFixed = 0;         // vergence, tilt and roll bits fixed by the shot
    double channelValue[3] = {};  // their values at the start frame
    std::vector<DualRecord> records;
};

// A bounded search over the fields of a configuration that the fixed flags leave free, and the ratio
// when it is free.
class DualVarMet : public VarMet {
  public:
    DualVarMet(const DualCranker& cranker, const DualConfig& start, bool ratioFree, int fixedFlags,
               const double lower[6], const double upper[6]);
    double MinV(int i) override;
    double MaxV(int i) override;
    double FOM() override;
    // Searches from the configuration's values and writes the best back with its fom.
    void Optim(DualConfig& c);

  private:
    double& Field(DualConfig& c, int i) const;

    const DualCranker& cranker_;
    DualConfig work_;
    std::vector<int> fields_;  // field index 0..5, or -1 for the ratio
    std::vector<double> lo_, hi_;
};
