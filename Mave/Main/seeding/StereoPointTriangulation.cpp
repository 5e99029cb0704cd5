// Crank::EstimStereoPnt: one 3-D point for the two trackers that follow a feature in both eyes of a
// stereo rig, triangulated from both eyes' rows at once.

#include <cmath>
#include <initializer_list>

#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/seeding/EstimIndex.h"
#include "Mave/Main/seeding/TriangulationEye.h"
#include "Mave/Main/solver/Crank.h"

namespace {

constexpr uint8_t kAllAxes = 7;

// The first frame below frames at which both eyes see the feature; -1 if none.
int FirstSeenByBoth(const TriangulationEye& a, const TriangulationEye& b, int frames) {
    for (int f = 0; f < frames; ++f)
        if (a.Used(f) && b.Used(f)) return f;
    return -1;
}

void Store(PtTrace& a, PtTrace& b, const Vector& X, int firstView) {
    for (PtTrace* t : {&a, &b}) {
        t->cur = X;
        t->active = 1;
        t->segStart = firstView;
    }
}

}  // namespace

int Crank::EstimStereoPnt(int objA, PtTrace* trackerA, int objB, PtTrace* trackerB,
                          EstimPntCache* /*cache*/) {
    ObjTrace* oa = ObjectAt(*this, objA);
    ObjTrace* ob = ObjectAt(*this, objB);
    if (!oa || !ob || !oa->lens || !ob->lens || !trackerA || !trackerB) return 0;
    PtTrace& ta = *trackerA;
    PtTrace& tb = *trackerB;
    if (ta.isDisabled || tb.isDisabled) return 0;
    TriangulationEye a(*oa, ta), b(*ob, tb);
    const int frames = a.FrameCount();
    const int bothFirst = FirstSeenByBoth(a, b, frames);

    if ((ta.pegLock & kAllAxes) == kAllAxes || (tb.pegLock & kAllAxes) == kAllAxes) {
        const Vector lockPoint = (ta.pegLock & kAllAxes) == kAllAxes ? ta.lockPos : tb.lockPos;
        Store(ta, tb, lockPoint, bothFirst);
        return 1;
    }

    if (ta.wantFar) {
        // Like the one-eye direction: pegged axes and the first frame that contributed are kept too.
        Vector S{0, 0, 0};
        int first = -1;
        for (int f = 0; f < frames; ++f) {
            for (TriangulationEye* eye : {&a, &b}) {
                if (!eye->Used(f)) continue;
                S = S + eye->WeightedRay(f);
                if (first < 0) first = f;
            }
        }
        if (first < 0) return 0;
        PegAxes(S, ta);
        PegAxes(S, tb);
        const double length = vecops::Length(S);
        if (length == 0 || !std::isfinite(length)) return 0;
        Store(ta, tb, (oa->worldSize / length) * S, first);
        return 1;
    }

    if (frames < 1) return 0;
    TriangulationPasses passes;
    if (!passes.Run({&a, &b}, frames)) return 0;
    PegAxes(passes.X, ta);
    PegAxes(passes.X, tb);
    if (passes.behind != 0 || !passes.InRange(oa->worldSize)) return 0;
    Store(ta, tb, passes.X, bothFirst);
    return 1;
}
