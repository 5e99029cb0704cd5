#pragma once
// A 3-D vector of doubles: a point, a direction, or three rotation angles (about x, y and z).

struct Vector {
    double x;
    double y;
    double z;
};
