// Stereo and 360-degree parts of the bundle: they add no rows, errors or runaway changes yet, so stereo
// pairs and 360VR shots solve without their terms.

#include "Mave/Main/solver/Crank.h"
#include "Mave/Main/solver/ObjTrace.h"

void Crank::InsertStereo() {}
void Crank::IdenticalFOVError(double*, double*) {}
void Crank::ComputeStereoError(int, double*, double*) {}
void Crank::ComputeStereoObjError(int, double*, double*) {}
int Crank::VRCatchRunaways() { return 0; }
void Crank::NetRMSVRCore(int, int, int, ObjTrace*, double) {}
void LensTrace::CheckStereoCam(ObjTrace*) {
    if (camTrace) camTrace->stereoSolved = 0;
}
