#pragma once
// Footage of a box and its hinged child for the hierarchy tool: cuboids with textured surfaces moving by
// known poses in front of still camera 0 (at the origin, looking down -z) on shot 0, ray-cast per pixel.

#include <vector>

#include "Mave/Main/facets/SceneIndex.h"
#include "Mave/Main/numerics/Transform.h"
#include "Mave/Main/numerics/Vector.h"
#include "tests/Mave/Main/hierarchy/BoxFootage.h"

class QvoI;

namespace boxfootage {

constexpr int kWidth = 240, kHeight = 180, kFrames = 5;
constexpr double kHalf = 0.5;  // the box's half size

// A cuboid from lo to hi in object coordinates placed by net (object to world), its surface texture
// chosen by pattern (0 or 1).
struct PlacedCuboid {
    Transform net;
    Vector lo, hi;
    int pattern = 0;
};

// Brightness 0 to 1 at frame pixel (x, y): the nearest cuboid's texture, 0.2 where the ray meets none.
double Render(const std::vector<PlacedCuboid>& cuboids, double focal, double x, double y);

// Shot 0 of kFrames frames (kWidth x kHeight) seen by camera 0 held still, a sample step of 3 pixels;
// the camera's focal factor (1 / tan(fov / 2)).
double SetUpCamera(QvoI& app);

// A hierarchy-tracked object with a cuboid mesh lo to hi, keyed at frame 0 at pose (object to world).
// The six DOFs are free, the translations within -5 to 5.
Pint AddCuboidObject(QvoI& app, const Vector& lo, const Vector& hi, const Transform& pose);

// Makes child a hierarchy child of parent.
void Link(QvoI& app, Pint parent, Pint child);

}  // namespace boxfootage
