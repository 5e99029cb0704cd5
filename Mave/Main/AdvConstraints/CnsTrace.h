#pragma once
// The solver-side state of one advanced constraint in a solve, kept in its object trace's list.
// No constraint kind keeps solve results yet: the trace has no state of its own.

#include "Mave/Main/numerics/Transform.h"

struct CnsTrace {
    virtual ~CnsTrace() = default;

    // Re-expresses the constraint's current results (points, directions, planes, spacings) in the
    // coordinate system where a point p becomes (scale·p)·R + t, the change made to the object's
    // solution. Nothing to move while no kind keeps results.
    virtual void TransformAdvCns(double scale, const Transform& xf) {
        (void)scale;
        (void)xf;
    }
};
