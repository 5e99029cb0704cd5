#pragma once
// The axis locks of a zero-weighted tracker: its own lock bits and seed point, or, when it is linked,
// the linked tracker's point (solved, else seed). A link to a tracker of another object locks all three
// axes to that point; a link to the other eye's tracker it is solved with locks nothing.

#include "Mave/Main/numerics/Vector.h"
#include "Mave/Main/seeding/ZWTObservations.h"

struct ZWTLock {
    int bits = 0;  // 1 x, 2 y, 4 z locked; 8 the locked coordinates are 0
    Vector target = {0, 0, 0};

    // Reads the lock of the setup's tracker. The linked tracker is read inside the tracker facet's lock,
    // since another thread may be writing its result.
    static ZWTLock Read(Phase& phase, const ZWTSetup& setup);

    bool AnyAxis() const { return (bits & 7) != 0; }
    bool AllAxes() const { return (bits & 7) == 7; }
    bool Locks(int axis) const { return (bits & (1 << axis)) != 0; }
    // Substitutes the locked coordinates of P (0 with bit 8, else the target's).
    void Apply(Vector& P) const;
};
