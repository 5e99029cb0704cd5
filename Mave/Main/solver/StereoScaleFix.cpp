// Crank::StereoScaleFix: a stereo rig's solution takes the scale of its set interocular distance.

#include <cmath>

#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/solver/Crank.h"

namespace {

// Both bounds are tested because callers run f over one object's frames and ask about another,
// whose arrays may be shorter.
bool Active(const ObjTrace& o, int f) {
    return f < o.nFrames && f < static_cast<int>(o.frameActive.size()) && o.frameActive[f];
}

// The identity turn with translation p·(1 − s): scaling by s about p keeps p in place.
Transform About(const Vector& p, double s) {
    // With s = 2 the translation is −p, and 2p − p gives p again.
    const Vector t = vecops::Scale(1 - s, p);
    return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {t.x, t.y, t.z}};
}

const Transform kIdentity = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}};

// Accumulates ln(want/have) over frames; the scale is their geometric mean.
struct LogMean {
    // Averaging logarithms makes opposite ratios cancel: 2 and 0.5 give a scale of 1, where a
    // plain mean would give 1.25.
    double sum = 0;
    int count = 0;
    int firstFrame = -1;
    void Add(double want, double have, int f) {
        // A zero measured length or a wanted length that is zero, negative or NaN has no usable
        // logarithm, so the frame is left out and cannot become firstFrame.
        if (have == 0 || !(want > 0)) return;
        sum += std::log(want / have);
        if (count++ == 0) firstFrame = f;
    }
    // Needs count above 0; both callers skip the pair otherwise.
    double Scale() const { return std::exp(sum / count); }
};

// The position at f of whichever of the two has more active frames (b on a tie).
Vector Pivot(const ObjTrace& a, const ObjTrace& b, int f) {
    // Requires f to be a valid frame of both objects, which holds for a firstFrame accepted by
    // LogMean.
    return a.nActiveFrames > b.nActiveFrames ? a.pos[f] : b.pos[f];
}

// The object's position relative to its camera at f.
Vector InCamera(const ObjTrace& o, int f) { return o.kind == kKindObjInCam ? o.rot[f] * o.pos[f] : o.pos[f]; }

}  // namespace

// Works in two passes, cameras first, because the moving-object pass reads the stereoScaled marks
// and the rescaled camera positions that the camera pass leaves.
void Crank::StereoScaleFix() {
    const int n = static_cast<int>(objects.size());
    auto partnerOf = [&](const ObjTrace& o) -> ObjTrace* {
        return o.otherStereo >= 0 && o.otherStereo < n ? objects[o.otherStereo].get() : nullptr;
    };
    for (auto& object : objects) {
        ObjTrace& a = *object;
        ObjTrace* b = partnerOf(a);
        // Starting only from the eye with stereoMode 1 handles each pair once. Pairs marked
        // stereoSolved are left as they are.
        if (a.kind != kKindCamera || a.stereoMode != 1 || a.stereoSolved || !b || !a.lens) continue;
        const LensTrace& L = *a.lens;
        if (!L.stereoConstraints || L.chanMode[0] != 1 || !a.nActiveFrames || !b->nActiveFrames) continue;
        LogMean mean;
        for (int f = 0; f < a.nFrames && f < static_cast<int>(L.chanValue[0].size()); ++f)
            if (Active(a, f) && Active(*b, f))
                mean.Add(L.chanValue[0][f], vecops::Length(vecops::Sub(a.pos[f], b->pos[f])), f);
        if (mean.count == 0) continue;
        // A set distance of 6 against a solved separation of 3 on every frame gives s = 2.
        const double s = mean.Scale();
        const Transform T = About(Pivot(a, *b, mean.firstFrame), s);
        // Both eyes take the same scale and transform, so the pair grows or shrinks as one body
        // around the pivot.
        a.ApplyAlign(s, T);
        b->ApplyAlign(s, T);
        a.stereoScaled = b->stereoScaled = 1;
    }
    for (auto& object : objects) {
        ObjTrace& a = *object;
        ObjTrace* b = partnerOf(a);
        if (a.kind == kKindCamera || a.stereoMode != 1 || a.stereoScaled || !b || !a.lens || !b->lens)
            continue;
        ObjTrace* ca = a.lens->camTrace;
        ObjTrace* cb = b->lens->camTrace;
        if (!ca || !cb) continue;
        // Disabled cameras are taken at their present positions, so such a pair needs neither a
        // rescale in the first pass nor active camera frames.
        const bool camerasDisabled = ca->solveMode == kSolveDisabled && cb->solveMode == kSolveDisabled;
        if (!(ca->stereoScaled || camerasDisabled) || !a.nActiveFrames || !b->nActiveFrames) continue;
        LogMean mean;
        for (int f = 0; f < a.nFrames; ++f) {
            if (!Active(a, f) || !Active(*b, f)) continue;
            if (!camerasDisabled && (!Active(*ca, f) || !Active(*cb, f))) continue;
            // The two solutions of one object, each relative to its own eye, should lie as far
            // apart as the eyes do. The camera separation is therefore the wanted length and this
            // one the measured length.
            const double objects = vecops::Length(vecops::Sub(InCamera(a, f), InCamera(*b, f)));
            const double cameras = vecops::Length(vecops::Sub(ca->pos[f], cb->pos[f]));
            if (cameras != 0) mean.Add(cameras, objects, f);
        }
        if (mean.count == 0) continue;
        const double s = mean.Scale();
        const Vector p = Pivot(a, *b, mean.firstFrame);
        // An object in world coordinates is scaled about the pivot. Otherwise the identity leaves
        // the origin as the fixed point of the scaling.
        for (ObjTrace* o : {&a, b}) o->ApplyAlign(s, o->kind == kKindObjInWorld ? About(p, s) : kIdentity);
        a.stereoScaled = b->stereoScaled = 1;
    }
}
