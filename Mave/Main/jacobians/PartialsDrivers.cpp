#include <algorithm>
#include <cmath>

#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/jacobians/MeasurementRows.h"
#include "Mave/Main/jacobians/PartialsEngine.h"
#include "Mave/Main/jacobians/RowParts.h"
#include "Mave/Main/lens/SolverLensEngine.h"

namespace {

// The lens scratch of cache sized for the lens; storage only grows.
void SizeLensScratch(PartialCache& cache, const LensTrace& lens) {
    cache.work[PartialCache::kGlobalLens].Resize(2, lens.lensColumnCount);
    cache.work[PartialCache::kFrameLens].Resize(2, lens.nPerFrameTracks);
}

void Clear(Matrix& m) { std::fill(m.data, m.data + m.size, 0.0); }

void ClearBlock(Crank& run, int b) {
    Clear(run.blockDiag[b]);
    Clear(run.blockPointCoupling[b]);
    Clear(run.blockGlobalCoupling[b]);
    Clear(run.blockRhs[b]);
}

// The object takes part in this bundle.
bool Solved(const ObjTrace& o) { return o.isSolved && !o.isPassive; }

// The lens of one pass over observations: the current lens and its engine, set up for a frame only
// when the lens changes or its values change from frame to frame.
class PassLens {
  public:
    PassLens() : engine_(SolverLensModelInitial(), 1) { ResetEngineModel(engine_); }

    // Makes lens current at the frame: resizes scratch and sets up the engine as needed.
    void Enter(const LensTrace& lens, int frame, PartialCache& scratch) {
        if (&lens != current_) {
            current_ = &lens;
            SizeLensScratch(scratch, lens);
            call_ = ResolveLens(lens, &engine_);
            perFrame_ = false;
            if (lens.partiaLens) return;
            ResetEngineModel(engine_);
            Setup(lens, frame);
        } else if (perFrame_) {
            Setup(lens, frame);
        }
    }

    // Starts the lens afresh: the next Enter sets the engine up again.
    void Forget() { current_ = nullptr; }

    const LensCall& Call() const { return call_; }

  private:
    void Setup(const LensTrace& lens, int frame) {
        SetupEngine(engine_, lens, frame);
        perFrame_ = lens.animatedDistortion != 0;
    }

    SolverLensEngine engine_;
    const LensTrace* current_ = nullptr;
    bool perFrame_ = false;
    LensCall call_{LensCall::kAdvanced, nullptr, nullptr};
};

// Every solved tracker of the object at the frame, through the twin of its camera.
void ObserveFrame(Crank& run, const PassLens& lens, int object, int frame, PartialCache* cache) {
    const ObjTrace& o = *run.objects[object];
    const bool vr = o.lens->is360VR != 0;
    o.ForEachObserved(frame, [&](int t) {
        const PtTrace& pt = *o.points[t];
        if (!pt.active || !UsableWeight(pt.Weight(frame))) return;
        if (vr)
            run.VRPartials(object, frame, t, cache);
        else
            AccumulateObservation(run, lens.Call(), object, frame, t, cache);
    });
}

class PartialsTask : public ParallelTask {
  public:
    explicit PartialsTask(Crank& run) : run_(run) {}

    void Run(int first, int count, int thread) override {
        PartialCache& cache = run_.partialSlots[thread];
        if (!cache.used) {
            cache.used = 1;
            for (int w = PartialCache::kTrailing; w <= PartialCache::kPointGlobal; ++w) Clear(cache.work[w]);
        }
        PassLens lens;
        for (int b = first; b < first + count; ++b) {
            ClearBlock(run_, b);
            const std::vector<int>& members = run_.blockMembers[b];
            for (size_t i = 0; i + 1 < members.size(); i += 2) {
                const int frame = members[i], object = members[i + 1];
                const ObjTrace& o = *run_.objects[object];
                if (!Solved(o)) continue;
                lens.Enter(*o.lens, frame, cache);
                if (o.frameActive[frame]) ObserveFrame(run_, lens, object, frame, &cache);
            }
        }
    }

  private:
    Crank& run_;
};

// The global rows over the point columns, from the point rows.
void MirrorPointRows(Crank& run) {
    Matrix& n = run.reducedMatrix;
    const int64_t p = run.pointUnknowns, m = n.rows - p;
    for (int64_t i = 0; i < m; ++i)
        for (int64_t k = 0; k < p; ++k) n.data[(p + i) * n.cols + k] = n.data[k * n.cols + p + i];
}

// Adds the used caches into the solve's matrices, workers in index order.
void SumCaches(Crank& run, int threads) {
    Matrix& n = run.reducedMatrix;
    const int64_t p = run.pointUnknowns, m = n.rows - p;
    for (int t = 0; t < threads; ++t) {
        const PartialCache& c = run.partialSlots[t];
        if (!c.used) continue;
        const double* trailing = c.work[PartialCache::kTrailing].data;
        for (int64_t i = 0; i < m; ++i)
            for (int64_t k = 0; k < m; ++k) n.data[(p + i) * n.cols + p + k] += trailing[i * m + k];
        const Matrix& gradient = c.work[PartialCache::kGradient];
        for (int64_t i = 0; i < gradient.size; ++i) run.reducedRhs.data[i] += gradient.data[i];
        const double* cross = c.work[PartialCache::kPointGlobal].data;
        for (int64_t i = 0; i < p; ++i)
            for (int64_t k = 0; k < m; ++k) n.data[i * n.cols + p + k] += cross[i * m + k];
    }
    for (int t = 0; t < threads; ++t) {
        const PartialCache& c = run.partialSlots[t];
        if (!c.used) continue;
        const double* diagonal = c.work[PartialCache::kPointDiagonal].data;
        for (int64_t a = 0; a + 2 < p; a += 3)
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) n.data[(a + i) * n.cols + a + j] += diagonal[i * p + a + j];
    }
}

}  // namespace

void Crank::ParallelPartials() {
    const int threads = ParallelServer::numThreads();
    if (!task_server || threads <= 0 || !partialSlots) {
        AccumPartials();
        return;
    }
    const int64_t n = reducedMatrix.rows, p = pointUnknowns, g = n - p;
    for (int t = 0; t < threads; ++t) {
        PartialCache& c = partialSlots[t];
        c.used = 0;
        c.work[PartialCache::kTrailing].Resize(g, g);
        c.work[PartialCache::kGradient].Resize(n, 1);
        c.work[PartialCache::kPointDiagonal].Resize(3, p);
        c.work[PartialCache::kPointGlobal].Resize(p, g);
    }
    PartialsTask task(*this);
    const unsigned blocks = static_cast<unsigned>(blockCount), share = 8u * static_cast<unsigned>(threads);
    task_server->Run(&task, 0, blockCount, static_cast<int>((blocks + share - 1) / share));
    SumCaches(*this, threads);
    MirrorPointRows(*this);
}

void Crank::AccumPartials() {
    for (int b = 0; b < blockCount; ++b) ClearBlock(*this, b);
    PassLens lens;
    for (auto& trace : lenses) {
        LensTrace& L = *trace;
        if (!L.inUse) continue;
        auto observe = [&](const ObjTrace& o, int frame) {
            if (!Solved(o) || !o.frameActive[frame] || o.frameBlock[frame] < 0 || o.nPoints == 0) return;
            lens.Enter(L, frame, serialScratch);
            ObserveFrame(*this, lens, o.objIndex, frame, nullptr);
        };
        lens.Forget();
        if (L.lensMode == kLensZoom) {
            for (int frame = 0; frame < L.nFrames; ++frame)
                if (L.focalActive[frame])
                    for (ObjTrace* o : L.objs) observe(*o, frame);
            continue;
        }
        for (ObjTrace* o : L.objs) {
            lens.Forget();
            for (int frame = 0; frame < o->nFrames; ++frame) observe(*o, frame);
        }
    }
    MirrorPointRows(*this);
}
