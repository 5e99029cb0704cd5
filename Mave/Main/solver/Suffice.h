#pragma once
// The coordinate-system sufficiency test: which of origin, orientation and scale the user's
// constraints (tracker axis locks and links, tracker distances, locked path keys and angles, a stereo
// rig distance) leave free for one object, or for the dominant eye of a stereo pair with its partner.
// Constrained points take random positions where nothing pins them, and the rank of the rotation and
// translation derivatives of the pinned coordinates gives the free orientation. One thread; the
// generator is shared by every test of the process.
//
// Frames and trackers considered, by first (last < 0 means last = first; indices are solver frames):
//   -1: all frames and trackers; -2: the active ones; f >= 0: the active frames and frames first and
//   last, and trackers that are active or weighted at both.

#include <vector>

#include "Mave/Main/numerics/Vector.h"

class Crank;
class PtTrace;
struct ObjTrace;

// Whether obj is the dominant eye of a stereo pair: the left eye (stereoMode 1) with its lens's
// dominance 0 or 2, or the right eye (stereoMode 2) with its partner's lens's dominance 1 or 3.
bool IsDominantStereoEye(const Crank& crank, const ObjTrace& obj);

class Suffice {
  public:
    // Collects the constraints of object obj (and of its partner when it is the dominant eye).
    Suffice(Crank* crank, int obj, int first, int last);

    // Adds obj's anchors, records and angle-lock counts; partnerObj is the other eye, -1 none.
    void BuildObj(int obj, int first, int last, int partnerObj);

    // The freedoms left: 4 origin, 2 orientation, 1 scale (0 all fixed). partial, when not null,
    // receives 4 when some but not all translation axes are pinned and 2 when the orientation lacks one
    // or two freedoms.
    int MustNail(int* partial);

  private:
    struct Anchor {
        Vector position{0, 0, 0};
        const PtTrace* tracker = nullptr;  // null for a path-key anchor
        int axes = 0;                      // 1 x, 2 y, 4 z
        int far = 0;
        int resolvedAxes = 0;
        int linkRecord = -1;
    };
    struct Record {
        int lockKind;  // axis-lock bits, or kDistanceRecord
        int anchor;
        Vector lockAt;
        int partner;  // kOwnLock, kFixedByLink, or an anchor index
        double distance;
    };
    static constexpr int kDistanceRecord = -2;
    static constexpr int kOwnLock = -3;
    static constexpr int kFixedByLink = -1;

    int AnchorOf(const PtTrace* tracker);
    bool Considered(const PtTrace& p, int first, int last) const;
    int StereoCount(const ObjTrace& a, const ObjTrace& b, int first, int last) const;
    void PlaceAnchors();
    void ApplyRecords();
    void FollowLinks();
    void CompleteDistances();
    void Centre();
    int Freedoms() const;

    Crank* crank;
    int isTripod = 0;
    double worldSize = 0;
    std::vector<Anchor> anchors;
    std::vector<Record> records;
    int tiltLocks = 0, panLocks = 0, rollLocks = 0;
    int stereoCount = 0;
    int distanceCount = 0;
};
