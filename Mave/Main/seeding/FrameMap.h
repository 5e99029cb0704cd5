#pragma once
// The map from an object's coordinates into its camera's at one solver frame, in the form the solve holds
// during growth: c = N·X + t with
//   kind 0 (camera):             N = R,      t = −R·P      (X a world point, P the camera centre)
//   kind 1 (object in camera):   N = R,      t = P
//   kind 2 (object in world):    N = Rc·R,   t = Rc·(P − Pc), through the camera trace's pose.
// A far tracker of a camera is a direction: it maps by N alone.

#include "Mave/Main/seeding/TrackerWeight.h"
#include "Mave/Main/solver/ObjTrace.h"
#include "Mave/Main/solver/PoseAngles.h"

struct FrameMap {
    Rot3 N;
    Vector t;
    bool isCamera;

    // The camera-frame point of X; farTracker drops the translation for a camera.
    Vector Apply(const Vector& X, bool farTracker) const;
};

// The map of object o at frame f (f < o.nFrames). A world-locked object whose camera trace is missing maps
// as if its camera sat at the origin unturned.
FrameMap FrameMapAt(const ObjTrace& o, int f);

// The camera's pose (rotation, centre) at f of a world-locked object; identity and origin without one.
void CameraPoseAt(const ObjTrace& o, int f, Rot3& rc, Vector& pc);

// Whether frame is a valid solver frame index of o.
inline bool HasFrame(const ObjTrace& o, int frame) {
    return frame >= 0 && frame < o.nFrames && frame < static_cast<int>(o.rot.size()) &&
           frame < static_cast<int>(o.pos.size());
}

// Calls visit(tracker, weight, q) for every tracker of o that has a point and a weight that counts at
// frame, q being its camera-frame point under map.
template <class Visit>
void ForEachSeen(const ObjTrace& o, int frame, const FrameMap& map, Visit visit) {
    for (const auto& p : o.points) {
        const PtTrace& t = *p;
        const double w = KnownWeight(t, frame);
        if (w != 0) visit(t, w, map.Apply(t.cur, t.wantFar != 0));
    }
}
