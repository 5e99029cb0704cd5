// One field of view for a lens that does not zoom: the mean over its solved frames.

#include <cmath>

#include "Mave/Main/solver/LensTrace.h"

void LensTrace::AverageFocal() {
    double sum = 0;
    int count = 0;
    for (int k = 0; k < nFrames; ++k) {
        if (!focalActive[k]) continue;
        sum += 2 * std::atan(1 / (focalScale * focal[k]));
        ++count;
    }
    if (count == 0) return;
    focalScale = 1 / std::tan(sum / count / 2);
    for (int k = 0; k < nFrames; ++k)
        if (focalActive[k]) focal[k] = 1;
}

void LensTrace::SolveFocalFromFov(int frame, double fov) {
    focal[frame] = 1 / std::tan(fov / 2) / focalScale;
    if (!focalActive[frame]) {
        focalActive[frame] = 1;
        ++nFocalActive;
    }
    ActivateTracks(frame);
}
