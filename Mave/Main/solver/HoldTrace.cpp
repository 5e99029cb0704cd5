/*
 * Collapses a run of hold frames to one position, averaging the active frames and writing the mean
 * back to them.
 */
#include "Mave/Main/solver/HoldTrace.h"

#include "Mave/Main/solver/LensTrace.h"
#include "Mave/Main/solver/ObjTrace.h"

int HoldTrace::CheckActive() {
    const ObjTrace& o = *owner;
    count = 0;
    if (!o.isSolved) return 0;
    Vector sum{0, 0, 0};
    for (int f = first; f < end; ++f) {
        if (!o.frameActive[f] || !o.lens->focalActive[f]) continue;
        sum = {sum.x + o.pos[f].x, sum.y + o.pos[f].y, sum.z + o.pos[f].z};
        ++count;
    }
    if (count == 0) return 0;
    cur = {sum.x / count, sum.y / count, sum.z / count};
    // Inactive frames keep their own positions, matching those left out of the mean.
    for (int f = first; f < end; ++f)
        if (o.frameActive[f] && o.lens->focalActive[f]) owner->pos[f] = cur;
    return count;
}
