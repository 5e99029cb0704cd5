#pragma once
// The constraints a light's tracker pairs put on it, gathered frame by frame, and the rows of the
// least-squares system they make.

#include <vector>

#include "Mave/Main/numerics/Vector.h"

class LightAccess;

enum LightConstraintKind : int {
    kLightLine = 1,       // the light lies on the line through C and A
    kLightDistance = 2,   // the light lies at distance along that line from C towards A
    kLightPlane = 3,      // the light lies in the plane through A, B and C
    kLightDirection = 4,  // a distant light points along A
};

struct LightConstraint {
    Vector a{0, 0, 0};
    Vector b{0, 0, 0};
    Vector c{0, 0, 0};
    double distance = 0;
    int trackerA = -1;
    int sharedTracker = -1;  // -1 while the record is not a plane
    int trackerC = -1;
    int kind = kLightLine;
};

// One pair of a light's lists: first and second scene tracker indices and the distance (0 for none).
struct LightPair {
    int first = -1;
    int second = -1;
    double distance = 0;
};

// Appends the constraints of the pairs at frame f to out. A ray pair sharing a tracker with a record of
// the same frame turns that record into a plane; records of earlier frames are left as they are. Pairs
// naming a tracker that does not exist, or whose points coincide, add nothing.
void GatherLightFrame(LightAccess& lights, bool distant, const std::vector<LightPair>& pairs, int f,
                      std::vector<LightConstraint>& out);

// The line through the camera ray of tracker t's image position at f, reflected at the nearest mesh:
// false when the camera has no pose or field of view there, f lies outside its shot, t has no valid
// position, or no mesh is hit.
bool ReflectedLine(LightAccess& lights, int t, int f, LightConstraint& out);

// The number of equations the records stand for: 2 per line or direction, 1 per distance or plane.
int CountLightEquations(const std::vector<LightConstraint>& records);
