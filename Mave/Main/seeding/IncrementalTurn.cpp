/*
 * Multiplies out Rx(a)·Ry(b)·Rz(c) in closed form, which leaves sin b alone in the top right
 * entry.
 */
#include "Mave/Main/seeding/IncrementalTurn.h"

#include <cmath>

Rot3 IncrementalTurn(double a, double b, double c) {
    const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b), cc = std::cos(c),
                 sc = std::sin(c);
    return {{{cb * cc, -cb * sc, sb},
             {sa * sb * cc + ca * sc, -sa * sb * sc + ca * cc, -sa * cb},
             {-ca * sb * cc + sa * sc, ca * sb * sc + sa * cc, ca * cb}}};
}
