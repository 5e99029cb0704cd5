#pragma once
// Marks every frame, focal value and tracker of a run active, as growth would, with every pose at the
// identity.

#include <algorithm>

#include "Mave/Main/solver/Crank.h"

inline void ActivateAll(Crank& run) {
    for (auto& lens : run.lenses) {
        std::fill(lens->focalActive.begin(), lens->focalActive.end(), 1);
        lens->nFocalActive = lens->nFrames;
    }
    for (auto& o : run.objects) {
        std::fill(o->frameActive.begin(), o->frameActive.end(), 1);
        o->nActiveFrames = o->nFrames;
        for (auto& p : o->points) p->active = 1;
        for (int f = 0; f < o->nFrames; ++f) {
            o->rot[f] = Rot3Identity();
            o->pos[f] = {0, 0, 0};
        }
    }
}
