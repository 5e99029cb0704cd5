// Stereo parts of the bundle: they add no rows or errors yet, so stereo pairs solve without their terms.

#include "Mave/Main/solver/Crank.h"
#include "Mave/Main/solver/ObjTrace.h"

void Crank::InsertStereo() {}
void Crank::IdenticalFOVError(double*, double*) {}
void Crank::ComputeStereoError(int, double*, double*) {}
void Crank::ComputeStereoObjError(int, double*, double*) {}
void LensTrace::CheckStereoCam(ObjTrace*) {
    if (camTrace) camTrace->stereoSolved = 0;
}
