// LensTrace::CheckStereoCam: whether a stereo camera pair is solved together in this bundle, and the
// starting values of its solved rig channels and hold spans: their means over the shared frames.

#include "Mave/Main/solver/Crank.h"

namespace {

constexpr int kRigChannels = 6;
constexpr int kDistance = 0;
constexpr int kVergence = 3;
constexpr int kSolvedChannel = 2;

bool Shared(const ObjTrace& a, const ObjTrace& b, int k) {
    return k < static_cast<int>(a.frameActive.size()) && k < static_cast<int>(b.frameActive.size()) &&
           a.frameActive[k] && b.frameActive[k];
}

// Adds value to the span holding frame k, when one does.
void AddToSpan(const std::vector<int>& hold, std::vector<std::unique_ptr<StereoChanTrace>>& spans, int k,
               double value) {
    const int s = k < static_cast<int>(hold.size()) ? hold[k] : -1;
    if (s < 0 || s >= static_cast<int>(spans.size())) return;
    spans[s]->value += value;
    ++spans[s]->count;
}

}  // namespace

void LensTrace::CheckStereoCam(ObjTrace* other) {
    if (!camTrace) return;
    ObjTrace& cam = *camTrace;
    cam.stereoSolved = 0;
    if (!other || !cam.isSolved || !other->isSolved || stereoSide != 1 || nFrames <= 0) return;
    const int n = std::min(cam.nFrames, other->nFrames);
    bool shared = false;
    for (int k = 0; k < n && !shared; ++k) shared = Shared(cam, *other, k);
    if (!shared) return;
    cam.stereoSolved = 1;
    int solved = 0;
    for (int c = 0; c < kRigChannels; ++c) solved += chanMode[c] == kSolvedChannel ? 1 : 0;
    if (solved == 0 && iodSpans.empty() && vergSpans.empty()) return;
    // Spans are measured afresh at every layout.
    for (auto* spans : {&iodSpans, &vergSpans})
        for (auto& span : *spans) span->value = span->count = 0;
    double sums[kRigChannels] = {};
    int count = 0;
    for (int k = 0; k < n; ++k) {
        if (!Shared(cam, *other, k)) continue;
        double six[kRigChannels];
        cam.GetStereoActuals(other, k, six);
        if (solved != 0) {
            for (int c = 0; c < kRigChannels; ++c) sums[c] += six[c];
            ++count;
        }
        AddToSpan(iodHold, iodSpans, k, six[kDistance]);
        AddToSpan(vergHold, vergSpans, k, six[kVergence]);
    }
    if (count != 0) {
        for (int c = 0; c < kRigChannels; ++c) stereoMeans[c] = sums[c] / count;
        iodValue = stereoMeans[kDistance];
    }
    for (auto* spans : {&iodSpans, &vergSpans})
        for (auto& span : *spans) {
            if (span->count == 0) continue;
            span->value /= span->count;
            if (spans == &iodSpans) iodValue = span->value;
        }
    if (iodValue == 0) iodValue = 1;
}
