// The net error of a solve: the reprojection errors of the solved objects, with or without the sums of
// the constraint terms.

#include <cmath>

#include "Mave/Main/lens/PartiaLens.h"
#include "Mave/Main/solver/Crank.h"

// The measuring and constraint calls add to a running error sum e and weight sum w, and the result
// is the root of e/w. The PartiaLens objects are made for this one evaluation and dropped at its
// end.
double Crank::NetRMS(int withConstraints) {
    for (auto& lens : lenses)
        if (lens->inUse && !lens->is360VR) lens->MakePartiaLens();
    double e = 0, w = 0;
    for (int oi = 0; oi < nObjects; ++oi) {
        ObjTrace& o = *objects[oi];
        if (!o.isSolved || !o.lens) continue;
        double eo = 0, wo = 0;
        MeasureObject(oi, withConstraints ? o.errScale : 1, eo, wo);
        if (withConstraints) InsertConstraints(oi, &eo, &wo);
        e += eo;
        w += wo;
    }
    if (withConstraints) {
        ApplySoftLocks(&e, &w);
        ApplyObjectDistanceConstraints(&e, &w);
        IdenticalFOVError(&e, &w);
        for (int oi = 0; oi < nObjects; ++oi) {
            const ObjTrace& o = *objects[oi];
            // Only the stereoMode 1 member adds the stereo error, so a pair is not counted from
            // both eyes.
            if (!o.isSolved || o.stereoMode != 1 || !o.stereoSolved) continue;
            if (o.kind == kKindCamera)
                ComputeStereoError(oi, &e, &w);
            else
                ComputeStereoObjError(oi, &e, &w);
        }
        ApplyAdvConstraints(&e, &w);
    }
    for (auto& lens : lenses) lens->partiaLens.reset();
    // With zero total weight the error sum is returned undivided, which avoids dividing by zero.
    return w != 0 ? std::sqrt(e / w) : e;
}
