// The per-frame lists of observed trackers that the bundle's frame-by-frame passes walk instead of
// every tracker of the object, and the per-frame point-column ranges its layout reads.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/solver/ObjTrace.h"
#include "Mave/Main/solver/PtTrace.h"

namespace {

// Below this many weights a listing stays on the calling thread.
constexpr int64_t kInlineWeights = 100000;

// Per tracker, the frames below the object's frame count at which it has a weight: their count into
// at[i + 1], or with frames given, the frames themselves, ascending, into frames[at[i] …].
class ObservedFramesTask : public ParallelTask {
  public:
    ObservedFramesTask(const ObjTrace& o, int* at, int* frames) : o_(o), at_(at), frames_(frames) {}

    void Run(int first, int count, int) override {
        for (int i = first; i < first + count; ++i) {
            const PtTrace& p = *o_.points[i];
            const int n = std::min(o_.nFrames, p.nFrames);
            if (!frames_) {
                int seen = 0;
                for (int k = 0; k < n; ++k) seen += p.Weight(k) != 0;
                at_[i + 1] = seen;
                continue;
            }
            int* to = frames_ + at_[i];
            for (int k = 0; k < n; ++k)
                if (p.Weight(k) != 0) *to++ = k;
        }
    }

  private:
    const ObjTrace& o_;
    int* at_;
    int* frames_;
};

void RunOverTrackers(const ObjTrace& o, ParallelTask& task) {
    if (static_cast<int64_t>(o.nPoints) * o.nFrames < kInlineWeights)
        task.Run(0, o.nPoints, 0);
    else
        RunParallelTask(&task, 0, o.nPoints, 0);
}

}  // namespace

void ObjTrace::ListObservations() {
    std::vector<int> at(static_cast<size_t>(nPoints) + 1, 0);
    ObservedFramesTask counting(*this, at.data(), nullptr);
    RunOverTrackers(*this, counting);
    for (int i = 0; i < nPoints; ++i) at[i + 1] += at[i];
    std::vector<int> frames(at[nPoints]);
    ObservedFramesTask listing(*this, at.data(), frames.data());
    RunOverTrackers(*this, listing);

    observedStart.assign(static_cast<size_t>(nFrames) + 1, 0);
    for (const int k : frames) ++observedStart[k + 1];
    for (int k = 0; k < nFrames; ++k) observedStart[k + 1] += observedStart[k];
    observedTrackers.resize(observedStart[nFrames]);
    std::vector<int> next(observedStart.begin(), observedStart.end() - 1);
    for (int i = 0; i < nPoints; ++i)
        for (int e = at[i]; e < at[i + 1]; ++e) observedTrackers[next[frames[e]]++] = i;
}

void ObjTrace::ForgetObservations() {
    observedStart.clear();
    observedTrackers.clear();
}

void ObjTrace::ListFrameColumns() {
    frameColumnLo.assign(nFrames, -1);
    frameColumnHi.assign(nFrames, -1);
    for (int k = 0; k < nFrames; ++k)
        ForEachObserved(k, [&](int i) {
            const PtTrace& p = *points[i];
            const int c = p.pointColumn;
            if (c < 0 || k >= p.nFrames || p.Weight(k) == 0) return;
            if (frameColumnLo[k] < 0 || c < frameColumnLo[k]) frameColumnLo[k] = c;
            frameColumnHi[k] = std::max(frameColumnHi[k], c + 3);
        });
}
