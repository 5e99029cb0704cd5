#pragma once
// The alignment group of a pre-alignment: the coordinate-system constraints of one object (and of its
// stereo partner) as records, the figure of merit of a candidate similarity against them, its
// refinement and the application of the chosen similarity.
//
// A similarity (T, s, t) maps a point p of the aligned object (full form) to
// s·((p − meanA)·T + T.t) + meanB + t, a far point to p·T (rotation only); a tripod group maps every
// point by p·T. Transforms follow Transform.h (row vectors; A·B applies A first). Frame poses are in
// estimation form.
//
// Built, filled and applied on one thread; Optim and Merit only read the group and may run on several
// threads at once.

#include "Mave/Base/Tab.h"
#include "Mave/Main/numerics/Transform.h"
#include "Mave/Main/numerics/Vector.h"
#include "Mave/Main/solver/PoseAngles.h"

class Crank;

// A point the constraints pin: a tracker, a tracker pair at a distance, or a path position. A linear
// record (a world-locked object's locked path axis) keeps its row n in p, its value v in target.x and
// its target e in target.y.
struct PALPoint {
    Vector p;
    Vector target;
    double distance;  // of a distance record, else 0
    int lock;         // axis bits 1 x, 2 y, 4 z (higher bits ignored); kDistanceRecord for a distance
    int linked;       // the target moves with the alignment
    int far;
    int polarity;  // polarity bits of a link within one object
    int linear;
};

// A frame rotation whose angles are locked.
struct PALRotation {
    Rot3 matrix;
    Vector angles;   // target tilt, pan, roll in radians
    int lock;        // 0x08 tilt, 0x10 pan, 0x20 roll
    int objectForm;  // angles in the moving-object convention
};

// A tracker whose mapped coordinates must keep their signs.
struct PALPolarity {
    Vector p;
    int far;
    int polarity;
};

// Polarity bits: 0x01 x not negative, 0x10 x not positive; 0x02, 0x20 y; 0x04, 0x40 z.
constexpr int kDistanceRecord = -2;
// Held bits of a refinement.
constexpr int kHoldScale = 1, kHoldRotation = 2, kHoldTranslation = 4;
// The figure of merit of a result that breaks a polarity hint.
constexpr double kPolarityBroken = 1.2e30;

// The rotation of three angles (radians) in the alignment's convention, rows
//   cb·cc, cb·sc, −sb;  sa·sb·cc − ca·sc, sa·sb·sc + ca·cc, sa·cb;  ca·sb·cc + sa·sc, ca·sb·sc − sa·cc, ca·cb
// with a zero translation.
Transform AlignRotation(double a, double b, double c);

class PALGroup {
  public:
    // An empty group for object obj of the run: its tripod flag, world size (weight 1/size) and the
    // ratio of its world size to the one it started with; freeBits are the freedoms its constraints
    // leave open (4 position, 2 orientation, 1 scale).
    PALGroup(Crank* run, int obj, int freeBits);

    // Appends the constraint records of object obj; other is the object aligned with it (its stereo
    // partner) or -1, whose links make no records.
    void BuildObj(int obj, int other);

    // The figure of merit of the similarity: the root mean square of the residuals (positions as
    // fractions of the world size, angles in radians), 0 without residuals.
    double Merit(const Transform& xf, double s, const Vector& t) const;

    // Refines (xf, s, t) in place with OptimAlign, holding what held says, and returns the figure of
    // merit reached, or kPolarityBroken when the refined similarity breaks a polarity hint.
    double Optim(Transform& xf, double& s, Vector& t, int held) const;

    // Applies scale s and xf to obj and to the objects that depend on it (its stereo partner, the
    // objects whose trackers all link to it): world sizes scaled when the scale was free, the rig's
    // fixed inter-camera distance scaled, each camera's lens tracks scaled once.
    void MainApply(int obj, double s, const Transform& xf);

    // A point mapped by the similarity in the full form.
    Vector Mapped(const Vector& p, int far, const Transform& xf, double s, const Vector& t) const;

    Crank* crank;
    int tripod;
    int freeBits;
    double worldSize;
    double weight;
    double sizeRatio;
    Tab<PALPoint> points;
    Tab<PALRotation> rotations;
    Tab<PALPolarity> polarities;
    Vector meanA{0, 0, 0};
    Vector meanB{0, 0, 0};
    double scaleEstimate = 0;
    int polarityUnion = 0;  // -1 once the closed-form match was used

  private:
    void BuildPathLocks(int obj);
    bool BreaksPolarity(const Transform& xf, double s, const Vector& t) const;
};
