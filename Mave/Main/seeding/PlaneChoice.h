#pragma once
// An Auto seed whose points lie nearly on one plane with a second, flipped reading that fits the start
// frames about as well as the one seeded: what seeds the object from that other reading, and the object
// as it was before its seed was written. Growth's first step tells the two apart.

#include "Mave/Main/seeding/AutoCranker.h"
#include "Mave/Main/solver/SolveSnapshot.h"

struct PlaneChoice {
    int obj;
    int first, second;  // the start frames
    bool setsFocal;     // the seeding sets the lens's focal factor
    AutoCranker cranker;
    AutoConfig other;
    SolveSnapshot unseeded;
};
