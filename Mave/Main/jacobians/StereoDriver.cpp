// Crank::InsertStereo: the field-of-view ties of stereo lenses, then the camera-pair and object-pair
// rows of every frame block, serially or on the pool.

#include <new>

#include "Mave/Main/jacobians/StereoRows.h"
#include "Mave/Main/solver/BundleStorage.h"
#include "Mave/Main/solver/GuardedTask.h"

namespace {

// Rig rows one camera member can add: six channels and two holds.
constexpr size_t kTermsPerCamera = 8;

// The tie's rows at counted frames where an eye zooms: into the frame block holding that frame's focal
// unknowns, or the dense focal-scale columns of a constant eye.
void InsertFovTie(Crank& run, const FovTie& tie) {
    // Both eyes' columns are looked up first, because a focal unknown can sit in a dense column or
    // in a frame block and the rows differ accordingly.
    const LensTrace& L = *tie.L;
    const LensTrace& P = *tie.P;
    auto scaleColumn = [](const LensTrace& lens) {
        return lens.lensBase >= 0 && lens.focalColumn >= 0 ? lens.lensBase + lens.focalColumn : -1;
    };
    const int h = scaleColumn(L), o = scaleColumn(P);
    Matrix& G = run.reducedMatrix;
    double* g = run.reducedRhs.data;
    auto dense = [&G](int i, int j) -> double& { return G.data[static_cast<int64_t>(i) * G.cols + j]; };
    if (tie.Constant()) {
        if (h < 0 || o < 0) return;
        // The row asks for w·(L + dL - P - dP) = 0, so its derivative is w on L and -w on P. With
        // w = 2 and scales 1.0 and 1.5, r is 0.5: the diagonals gain 4, the cross terms -4, and
        // the right side +2 for L and -2 for P, which draws the scales together.
        const double w2 = tie.w * tie.w, r = P.focalScale - L.focalScale;
        dense(h, h) += w2;
        dense(o, o) += w2;
        dense(h, o) -= w2;
        dense(o, h) -= w2;
        g[h] += w2 * r;
        g[o] -= w2 * r;
        return;
    }
    auto frameColumn = [](const LensTrace& lens, int k, int& block) {
        block = -1;
        if (!lens.isZoom || k >= static_cast<int>(lens.focalBlock.size())) return -1;
        block = lens.focalBlock[k];
        return block >= 0 ? lens.focalBlockCol[k] : -1;
    };
    auto softLocked = [](const LensTrace& lens, int k) {
        return k < static_cast<int>(lens.fovLockWeight.size()) && lens.fovLockWeight[k] != 0;
    };
    auto factor = [](const LensTrace& lens, int k) { return k < static_cast<int>(lens.focal.size()) ? lens.focal[k] : 1; };
    tie.ForEachFrame([&](int k, double v) {
        int blockL, blockP;
        int HL = frameColumn(L, k, blockL), HP = frameColumn(P, k, blockP);
        const int block = HL >= 0 ? blockL : blockP;
        // A block out of range, or blocks without coupling storage, drop both frame columns; a
        // dense column of either eye still gets its row.
        if (block >= run.blockCount || (block >= 0 && !run.blockGlobalCoupling)) HL = HP = -1;
        // The focal value is focalScale · focal[k], so the derivative is focal[k] for a dense
        // scale and focalScale for a frame unknown. The dense column is tested first here and in
        // eyeRow, and the two must agree. P enters with a minus sign.
        double JL = h >= 0 ? factor(L, k) : HL >= 0 ? L.focalScale : 0;
        double JP = o >= 0 ? -factor(P, k) : HP >= 0 ? -P.focalScale : 0;
        // A nonzero lock weight zeroes only this eye's derivative. The residual stays, so the
        // other eye alone closes the gap.
        if (softLocked(L, k)) JL = 0;
        if (softLocked(P, k)) JP = 0;
        const double a = v * JL, d = v * JP, e = v * (FovTie::Focal(P, k) - FovTie::Focal(L, k));
        const bool inBlock = HL >= 0 || HP >= 0;
        Matrix* B = inBlock ? &run.blockDiag[block] : nullptr;
        Matrix* C = inBlock ? &run.blockGlobalCoupling[block] : nullptr;
        double* b = inBlock ? run.blockRhs[block].data : nullptr;
        // Adds one eye's line of the normal equations; the second call swaps the roles and fills
        // the mirrored term. A dense eye paired with a frame eye adds no cross term from the dense
        // side, since the coupling matrix holds that product once, on the frame side.
        auto eyeRow = [&](int own, int ownFrame, int other, int otherFrame, double mine, double theirs) {
            if (own >= 0) {
                dense(own, own) += mine * mine;
                if (other >= 0) dense(own, other) += mine * theirs;
                g[own] += mine * e;
            } else if (ownFrame >= 0) {
                B->data[ownFrame * B->cols + ownFrame] += mine * mine;
                // Coupling columns are counted from pointUnknowns: with 30 point unknowns, dense
                // column 34 is coupling column 4.
                if (otherFrame >= 0)
                    B->data[ownFrame * B->cols + otherFrame] += mine * theirs;
                else if (other >= 0)
                    C->data[ownFrame * C->cols + other - run.pointUnknowns] += mine * theirs;
                b[ownFrame] += mine * e;
            }
        };
        eyeRow(h, HL, o, HP, a, d);
        eyeRow(o, HP, h, HL, d, a);
    });
}

// The pair rows of frame blocks; each block's dense-column terms are kept in its own list.
class StereoCnsTask : public GuardedTask {
  public:
    StereoCnsTask(Crank& run, std::vector<std::vector<StereoGlobalTerm>>& terms) : run_(run), terms_(terms) {}

  protected:
    void Items(int first, int count, int) override {
        for (int b = first; b < first + count; ++b) {
            const std::vector<int>& members = run_.blockMembers[b];
            // Members are stored flat as frame, object, frame, object; testing m + 1 keeps an odd
            // tail from being read past the end.
            for (size_t m = 0; m + 1 < members.size(); m += 2) {
                const int frame = members[m], obj = members[m + 1];
                if (obj < 0 || obj >= run_.nObjects || !run_.objects[obj]) continue;
                if (run_.objects[obj]->kind != kKindCamera)
                    run_.InsertStereoObjConstraint(obj, frame);
                else
                    run_.InsertStereoConstraint(obj, frame, terms_[b]);
            }
        }
    }

  private:
    Crank& run_;
    std::vector<std::vector<StereoGlobalTerm>>& terms_;
};

bool HasLeftEye(const Crank& run) {
    for (const auto& o : run.objects)
        if (o && o->stereoMode == 1) return true;
    return false;
}

}  // namespace

void Crank::InsertStereo() {
    // Leaving here skips the field-of-view ties too, although FovTie::Of itself looks only at lens
    // fields.
    if (!HasLeftEye(*this)) return;
    for (const auto& lens : lenses) {
        FovTie tie;
        if (lens && FovTie::Of(*this, *lens, tie)) InsertFovTie(*this, tie);
    }
    if (blockCount <= 0 || !blockDiag || !blockRhs) return;
    bool failed = false;
    try {
        // Blocks can share a dense column, so each block gathers its terms in a list of its own
        // and they are added on this thread after the run.
        std::vector<std::vector<StereoGlobalTerm>> terms(blockCount);
        // Reserved here so that the workers never allocate.
        for (int b = 0; b < blockCount; ++b) terms[b].reserve(kTermsPerCamera * (blockMembers[b].size() / 2));
        StereoCnsTask task(*this, terms);
        const int threads = BundleThreads();
        RunParallelTask(&task, 0, blockCount, ChunkOf(blockCount, threads, 8));
        failed = task.failed.load();
        // The lists are summed in block order, so the rounding of these sums does not depend on
        // which worker took which block.
        std::vector<double> diag(reducedUnknowns, 0.0), grad(reducedUnknowns, 0.0);
        for (const auto& list : terms)
            for (const StereoGlobalTerm& t : list) {
                if (t.column < 0 || t.column >= reducedUnknowns) continue;
                diag[t.column] += t.diag;
                grad[t.column] += t.grad;
            }
        for (int j = 0; j < reducedUnknowns; ++j) {
            if (diag[j] == 0 && grad[j] == 0) continue;
            reducedMatrix.data[static_cast<int64_t>(j) * reducedMatrix.cols + j] += diag[j];
            reducedRhs.data[j] += grad[j];
        }
    } catch (const std::bad_alloc&) {
        failed = true;
    }
    if (!failed) return;
    CrankMessage("*** Not enough memory for the stereo rows, abort.");
    // A nonzero flag that is already set keeps its value.
    if (*cancelFlag == 0) *cancelFlag = 1;
}
