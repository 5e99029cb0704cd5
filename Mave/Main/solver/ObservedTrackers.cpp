// The per-frame lists of observed trackers that the bundle's frame-by-frame passes walk instead of
// every tracker of the object, and the per-frame point-column ranges its layout reads.

#include <algorithm>

#include "Mave/Main/solver/ObjTrace.h"
#include "Mave/Main/solver/PtTrace.h"

void ObjTrace::ListObservations() {
    observedStart.assign(static_cast<size_t>(nFrames) + 1, 0);
    for (int i = 0; i < nPoints; ++i) {
        const PtTrace& p = *points[i];
        for (int k = 0; k < nFrames && k < p.nFrames; ++k)
            if (p.Weight(k) != 0) ++observedStart[k + 1];
    }
    for (int k = 0; k < nFrames; ++k) observedStart[k + 1] += observedStart[k];
    observedTrackers.resize(observedStart[nFrames]);
    std::vector<int> next(observedStart.begin(), observedStart.end() - 1);
    for (int i = 0; i < nPoints; ++i) {
        const PtTrace& p = *points[i];
        for (int k = 0; k < nFrames && k < p.nFrames; ++k)
            if (p.Weight(k) != 0) observedTrackers[next[k]++] = i;
    }
}

void ObjTrace::ForgetObservations() {
    observedStart.clear();
    observedTrackers.clear();
}

void ObjTrace::ListFrameColumns() {
    frameColumnLo.assign(nFrames, -1);
    frameColumnHi.assign(nFrames, -1);
    for (const auto& point : points) {
        const PtTrace& p = *point;
        const int c = p.pointColumn;
        if (c < 0) continue;
        for (int k = 0; k < nFrames && k < p.nFrames; ++k) {
            if (p.Weight(k) == 0) continue;
            if (frameColumnLo[k] < 0 || c < frameColumnLo[k]) frameColumnLo[k] = c;
            frameColumnHi[k] = std::max(frameColumnHi[k], c + 3);
        }
    }
}
