#include <algorithm>
#include <cmath>
#include <memory>

#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/jacobians/MeasurementRows.h"
#include "Mave/Main/jacobians/PartialsEngine.h"
#include "Mave/Main/jacobians/RowParts.h"
#include "Mave/Main/lens/SolverLensEngine.h"
#include "Mave/Main/solver/BundleStorage.h"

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
        if (!pt.active || !pt.Observed(frame)) return;
        if (vr)
            run.VRPartials(object, frame, t, cache);
        else
            AccumulateObservation(run, lens.Call(), object, frame, t, cache);
    });
}

// The threaded pass's groups: at most this many, of consecutive frame blocks.
constexpr int kMaxGroups = 128;

// The point columns [first, end) that the frame blocks [begin, end) of a group couple to.
struct PointWindow {
    int first = 0, end = 0;
};

PointWindow WindowOf(const Crank& run, int begin, int end) {
    PointWindow window;
    bool any = false;
    for (int b = begin; b < end; ++b) {
        if (run.blockFirstPoint[b] < 0) continue;
        window.first = any ? std::min(window.first, run.blockFirstPoint[b]) : run.blockFirstPoint[b];
        window.end = any ? std::max(window.end, run.blockLastPoint[b]) : run.blockLastPoint[b];
        any = true;
    }
    return window;
}

// Each item below the group count is one group: its blocks' matrices and its own accumulators. The
// items after them, when asked for, zero the reduced matrix, zeroChunk pieces each.
class PartialsTask : public ParallelTask {
  public:
    PartialsTask(Crank& run, bool zeroMatrix, int threads)
        : run_(run),
          pieces_(zeroMatrix ? PieceCount(run.reducedMatrix.size) : 0),
          zeroChunk_(ChunkOf(pieces_, threads, 4)) {}

    int Items() const {
        return run_.partialGroupCount + static_cast<int>((pieces_ + zeroChunk_ - 1) / zeroChunk_);
    }

    void Run(int first, int count, int) override {
        for (int g = first; g < first + count; ++g) {
            if (g < run_.partialGroupCount) {
                Group(g);
                continue;
            }
            const int64_t from = static_cast<int64_t>(g - run_.partialGroupCount) * zeroChunk_;
            run_.ZeroReducedPieces(from, std::min<int64_t>(zeroChunk_, pieces_ - from));
        }
    }

  private:
    void Group(int g) {
        PartialCache& cache = run_.partialGroups[g];
        for (int w = PartialCache::kTrailing; w <= PartialCache::kPointGlobal; ++w) Clear(cache.work[w]);
        PassLens lens;
        const int begin = g * run_.partialGroupSize,
                  end = std::min(run_.blockCount, begin + run_.partialGroupSize);
        for (int b = begin; b < end; ++b) {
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

    Crank& run_;
    const int64_t pieces_;
    const int zeroChunk_;
};

// The global rows over the point columns [begin, end), from the point rows.
void MirrorPointRows(Crank& run, int64_t begin, int64_t end) {
    Matrix& n = run.reducedMatrix;
    const int64_t p = run.pointUnknowns, m = n.rows - p;
    for (int64_t i = 0; i < m; ++i)
        for (int64_t k = begin; k < end; ++k) n.data[(p + i) * n.cols + k] = n.data[k * n.cols + p + i];
}

// Point rows per item of the groups' sum, and the fewest point rows for which the sum runs on the pool.
constexpr int64_t kSumRows = 64;
constexpr int64_t kPooledSumRows = 512;

// Adds the groups' accumulators into the solve's matrices, groups in order for every element, and
// mirrors the point rows' global columns into the global rows. Item u < pieces takes the point rows
// [u·kSumRows, (u + 1)·kSumRows), item pieces the global rows and the global part of the right-hand side;
// each element is written by one item.
class SumGroupsTask : public ParallelTask {
  public:
    explicit SumGroupsTask(Crank& run) : run_(run), p_(run.pointUnknowns), m_(run.reducedMatrix.rows - p_) {}

    int Items() const { return static_cast<int>((p_ + kSumRows - 1) / kSumRows) + 1; }

    void Run(int first, int count, int) override {
        for (int u = first; u < first + count; ++u)
            if (u == Items() - 1)
                SumGlobalRows();
            else
                SumPointRows(u * kSumRows, std::min(p_, (u + 1) * kSumRows));
    }

  private:
    void SumGlobalRows() {
        Matrix& n = run_.reducedMatrix;
        for (int group = 0; group < run_.partialGroupCount; ++group) {
            const PartialCache& c = run_.partialGroups[group];
            const double* trailing = c.work[PartialCache::kTrailing].data;
            for (int64_t i = 0; i < m_; ++i)
                for (int64_t k = 0; k < m_; ++k) n.data[(p_ + i) * n.cols + p_ + k] += trailing[i * m_ + k];
            const double* gradient =
                c.work[PartialCache::kGradient].data + c.work[PartialCache::kPointDiagonal].cols;
            for (int64_t i = 0; i < m_; ++i) run_.reducedRhs.data[p_ + i] += gradient[i];
        }
    }

    void SumPointRows(int64_t begin, int64_t end) {
        Matrix& n = run_.reducedMatrix;
        for (int group = 0; group < run_.partialGroupCount; ++group) {
            const PartialCache& c = run_.partialGroups[group];
            const int64_t first = c.pointFirst, width = c.work[PartialCache::kPointDiagonal].cols;
            const double* gradient = c.work[PartialCache::kGradient].data;
            const double* cross = c.work[PartialCache::kPointGlobal].data;
            const double* diagonal = c.work[PartialCache::kPointDiagonal].data;
            for (int64_t r = std::max(begin, first); r < std::min(end, first + width); ++r) {
                const int64_t i = r - first, a = i - i % 3;
                run_.reducedRhs.data[r] += gradient[i];
                for (int64_t k = 0; k < m_; ++k) n.data[r * n.cols + p_ + k] += cross[i * m_ + k];
                if (a + 2 < width)
                    for (int j = 0; j < 3; ++j)
                        n.data[r * n.cols + first + a + j] += diagonal[(i % 3) * width + a + j];
            }
        }
        MirrorPointRows(run_, begin, end);
    }

    Crank& run_;
    const int64_t p_, m_;
};

}  // namespace

void Crank::LayoutPartialGroups() {
    const int64_t g = reducedUnknowns - pointUnknowns;
    partialGroupSize = std::max(1, (blockCount + kMaxGroups - 1) / kMaxGroups);
    const int groups = (blockCount + partialGroupSize - 1) / partialGroupSize;
    if (groups != partialGroupCount) {
        partialGroups = std::make_unique<PartialCache[]>(groups);
        partialGroupCount = groups;
    }
    for (int i = 0; i < groups; ++i) {
        const int begin = i * partialGroupSize;
        const PointWindow window = WindowOf(*this, begin, std::min(blockCount, begin + partialGroupSize));
        const int64_t width = window.end - window.first;
        PartialCache& c = partialGroups[i];
        c.pointFirst = window.first;
        c.work[PartialCache::kTrailing].Resize(g, g);
        c.work[PartialCache::kGradient].Resize(width + g, 1);
        c.work[PartialCache::kPointDiagonal].Resize(3, width);
        c.work[PartialCache::kPointGlobal].Resize(width, g);
    }
}

bool Crank::PartialsOnPool() const {
    return task_server && ParallelServer::numThreads() > 0 &&
           partialGroupCount * partialGroupSize >= blockCount;
}

void Crank::ParallelPartials(bool zeroMatrix) {
    if (!PartialsOnPool()) {
        if (zeroMatrix) StreamZero(reducedMatrix.data, reducedMatrix.size);
        AccumPartials();
        return;
    }
    PartialsTask task(*this, zeroMatrix, ParallelServer::numThreads());
    task_server->Run(&task, 0, task.Items(), 1);
    SumGroupsTask sum(*this);
    if (pointUnknowns < kPooledSumRows)
        sum.Run(0, sum.Items(), 0);
    else
        task_server->Run(&sum, 0, sum.Items(), 1);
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
    MirrorPointRows(*this, 0, pointUnknowns);
}
