// The unknown layout of a bundle adjustment: frame blocks, point and global columns, the index fields
// of the traces, and the block bookkeeping.

#include <algorithm>
#include <new>

#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/solver/BundleStorage.h"
#include "Mave/Main/solver/Crank.h"

namespace {

// Decides which column of the normal equations each unknown gets and allocates the matrices to
// match. The poses of a frame, with any focal and lens values of that frame, form a small block
// that is eliminated first. What remains is the reduced system: three columns per point, then the
// global columns for lenses, holds, stereo and advanced constraints. LayoutBundle keeps that
// order, since pointUnknowns marks the border between the two kinds. The traces store their own
// column numbers, with -1 for a value that is not solved.
constexpr int kTripodPose = 3;
constexpr int kFullPose = 6;

int PoseSize(const ObjTrace& o) { return o.isTripod ? kTripodPose : kFullPose; }

void FillColumns(std::vector<int>& v, int n) { v.assign(std::max(n, 0), -1); }

// A point trace of the stereo rule that shares the column of its linked tracker in another object.
bool SharesLinkedColumn(const PtTrace& p) {
    // A link within the same object does not count, and if the linked trace is inactive this one
    // keeps columns of its own.
    return p.linkObj >= 0 && p.linkObj != p.objIndex && p.linkTrace && p.linkTrace->active;
}

// Gives every active point trace of the solved objects three columns; with sort, renumbers them in
// PtTraceCompare order so that the points of neighbouring frames sit in neighbouring columns.
void AssignPoints(Crank& run, const std::vector<ObjTrace*>& set, bool sort, bool stereo) {
    const int start = run.reducedUnknowns;
    std::vector<PtTrace*> numbered;
    for (ObjTrace* o : set)
        for (auto& p : o->points) {
            // Cleared before the test, so a trace that has dropped out does not keep a column from
            // an earlier layout.
            p->pointColumn = -1;
            if (!o->isSolved || !p->active || (stereo && SharesLinkedColumn(*p))) continue;
            p->pointColumn = run.reducedUnknowns;
            run.reducedUnknowns += 3;
            numbered.push_back(p.get());
        }
    if (!sort) return;
    std::stable_sort(numbered.begin(), numbered.end(),
                     [](const PtTrace* a, const PtTrace* b) { return PtTraceCompare(&a, &b) < 0; });
    // Hands out the same range again in sorted order: with start 30, the third point gets column
    // 36. A block stores its coupling to points as one unbroken span of columns, so close
    // numbering keeps the blocks narrow.
    for (size_t i = 0; i < numbered.size(); ++i) numbered[i]->pointColumn = start + 3 * static_cast<int>(i);
}

}  // namespace

// Callers that do not know the size yet pass 0 and settle it with FinishBlock.
int Crank::AddBlock(int size) {
    blockSizes.push_back(size);
    blockMembers.emplace_back();
    return blockCount++;
}

// Widens the block's half-open range of point columns to take in those the object sees at frame f:
// [30, 45) joined with [24, 36) becomes [24, 45). An object without points there leaves the range
// as it is, and a block still at -1 in the end makes LayoutBundle abort.
void Crank::UpdateBRange(int b, ObjTrace* obj, int f) {
    if (b >= static_cast<int>(blockFirstPoint.size())) {
        blockFirstPoint.resize(b + 1, -1);
        blockLastPoint.resize(b + 1, -1);
    }
    // Built on first use from the point columns, so points must have their final numbers before
    // the first pose is added.
    if (obj->frameColumnLo.empty()) obj->ListFrameColumns();
    const int first = obj->frameColumnLo[f], end = obj->frameColumnHi[f];
    if (first < 0) return;
    int& lo = blockFirstPoint[b];
    int& hi = blockLastPoint[b];
    if (lo < 0 || hi < end) hi = end;
    if (lo < 0 || first < lo) lo = first;
}

// Acts on the block added last. A size of zero means that no solved object was active in the
// frame, and the block is taken back so that no empty block reaches the elimination.
void Crank::FinishBlock(int size) {
    if (blockCount == 0) return;
    if (size != 0) {
        blockSizes.back() = size;
        return;
    }
    blockMembers.pop_back();
    blockSizes.pop_back();
    --blockCount;
}

void Crank::ReleaseBundle() {
    // The data pointers are cleared before the headers go, so that no Matrix tries to free pool
    // memory. blockCount must still hold the old count here, which is why it is reset further
    // down.
    for (auto* headers : {&blockDiag, &blockInverse, &blockPointCoupling, &blockScaledCoupling,
                          &blockGlobalCoupling, &blockInverseGlobal, &blockRhs, &blockSolution}) {
        // Block storage belongs to the pool.
        if (*headers)
            for (int b = 0; b < blockCount; ++b) (*headers)[b].data = nullptr;
        headers->reset();
    }
    blockFirstColumn.clear();
    blockLiveStart.clear();
    blockLiveCount.clear();
    reduceBlockCount = 0;
    reduceBlockStarts.clear();
    reduceBlockMap.clear();
    blockMembers.clear();
    blockSizes.clear();
    blockFirstPoint.clear();
    blockLastPoint.clear();
    blockCount = 0;
    matrixPool.Reset();
}

namespace {

// Pose columns of object o at frame f in block b from column t on; returns the next column.
int AddPose(Crank& run, ObjTrace& o, int f, int b, int t) {
    o.frameBlock[f] = b;
    o.frameBlockCol[f] = t;
    // Members are stored as flat pairs, the frame first and then the object index.
    run.blockMembers[b].push_back(f);
    run.blockMembers[b].push_back(o.objIndex);
    run.UpdateBRange(b, &o, f);
    return t + PoseSize(o);
}

// The frame's focal column (zooming lens) and per-frame lens columns from t on; returns the next column.
int AddFrameLens(LensTrace& lens, int f, int b, int t, bool focal) {
    // With t = 6 and two per-frame tracks, the focal value takes column 6, the tracks take 7 and
    // 8, and 9 is returned.
    if (focal) {
        lens.focalBlock[f] = b;
        lens.focalBlockCol[f] = t++;
    }
    if (lens.nPerFrameTracks > 0) {
        lens.perFrameBlock[f] = b;
        lens.perFrameBlockCol[f] = t;
        t += lens.nPerFrameTracks;
    }
    return t;
}

void LayoutFixed(Crank& run, LensTrace& lens) {
    lens.isZoom = 0;
    std::vector<ObjTrace*> posed;
    for (ObjTrace* o : lens.objs)
        if (o->kind != kKindObjInCam) posed.push_back(o);
    AssignPoints(run, posed, posed.size() >= 2, false);
    for (int f = 0; f < lens.nFrames; ++f) {
        // The block stays open until all poses of the frame are in. Lens columns are added only
        // behind at least one pose, so a frame without poses ends with size 0 and is dropped.
        if (!lens.focalActive[f]) continue;
        const int b = run.AddBlock(0);
        int t = 0;
        for (ObjTrace* o : posed)
            if (o->isSolved && o->frameActive[f]) t = AddPose(run, *o, f, b, t);
        if (t > 0) t = AddFrameLens(lens, f, b, t, false);
        run.FinishBlock(t);
    }
    // Objects relative to the camera get one block per active frame for themselves instead of
    // joining the camera's, which keeps these blocks at three or six columns.
    for (ObjTrace* o : lens.objs) {
        if (o->kind != kKindObjInCam) continue;
        AssignPoints(run, {o}, false, false);
        for (int f = 0; f < o->nFrames; ++f)
            if (o->frameActive[f]) AddPose(run, *o, f, run.AddBlock(PoseSize(*o)), 0);
    }
}

void LayoutZoom(Crank& run, LensTrace& lens) {
    lens.isZoom = 1;
    AssignPoints(run, lens.objs, lens.objs.size() > 1, false);
    for (int f = 0; f < lens.nFrames; ++f) {
        if (!lens.focalActive[f]) continue;
        const int b = run.AddBlock(0);
        int t = 0;
        // All objects of the lens share the frame's block, because each of them depends on the
        // same focal column and there is no storage for coupling between two blocks.
        for (ObjTrace* o : lens.objs)
            if (o->isSolved && o->frameActive[f]) t = AddPose(run, *o, f, b, t);
        if (t > 0) t = AddFrameLens(lens, f, b, t, true);
        run.FinishBlock(t);
    }
}

void LayoutStereo(Crank& run, LensTrace& left, LensTrace& other) {
    left.isZoom = left.lensMode == kLensZoom;
    other.isZoom = other.lensMode == kLensZoom;
    std::vector<ObjTrace*> both(left.objs);
    both.insert(both.end(), other.objs.begin(), other.objs.end());
    AssignPoints(run, both, true, true);
    // Linked points copy their partner's column only after AssignPoints has sorted, since sorting
    // changes the numbers. It must also happen before the first AddPose, which builds the column
    // lists.
    for (ObjTrace* o : both) {
        if (!o->isSolved) continue;
        for (auto& p : o->points)
            if (p->active && SharesLinkedColumn(*p)) p->pointColumn = p->linkTrace->pointColumn;
    }
    for (int f = 0; f < left.nFrames; ++f) {
        const bool onLeft = left.focalActive[f];
        // The other eye may have fewer frames, so its length is checked before its flags are read.
        // A frame active in either eye gets a block.
        const bool onOther = f < other.nFrames && other.focalActive[f];
        if (!onLeft && !onOther) continue;
        const int b = run.AddBlock(0);
        int t = 0;
        for (LensTrace* eye : {&left, &other}) {
            if (!(eye == &left ? onLeft : onOther)) continue;
            for (ObjTrace* o : eye->objs)
                if (o->isSolved && o->frameActive[f]) t = AddPose(run, *o, f, b, t);
        }
        // Focal columns come after the poses of both eyes, so the poses sit together at the start
        // of the block.
        if (t > 0)
            for (LensTrace* eye : {&left, &other})
                if (eye->isZoom && (eye == &left ? onLeft : onOther)) t = AddFrameLens(*eye, f, b, t, true);
        run.FinishBlock(t);
    }
}

// Whole-shot lens columns of one lens, relative to its base.
void LayoutLensColumns(Crank& run, LensTrace& lens) {
    // Counts columns from zero within the lens; adding lensBase gives the real column. With only a
    // fixed focal, k and the centre solved, they get 0, 1 and 2 to 3, lensColumnCount is 4, and a
    // base of 300 puts the centre at 302.
    int a = 0;
    lens.focalColumn = lens.lensMode == kLensFixed || lens.lensMode == kLensGuess ? a++ : -1;
    auto keyColumns = [&a](ParmTrace* track, bool solved) {
        if (!track) return;
        for (ParmKey& k : track->keys) k.column = solved && k.active ? a++ : -1;
    };
    for (ParmTrace* track : {lens.anamorphTrace.get(), lens.driverTrace.get()})
        keyColumns(track, track && (track->mode == kParmFixed || track->mode == kParmKeyed));
    lens.rollingColumn = lens.solveRolling ? a++ : -1;
    const bool classic = lens.advLensType == kLensClassic;
    // The order has to match the indices of solveClassic.
    int* classicColumns[] = {&lens.kColumn,
                             &lens.cubicColumn,
                             &lens.quarticColumn,
                             &lens.centerColumn,
                             &lens.eccentricityColumn,
                             &lens.squeezeColumn,
                             &lens.anamorphicDistanceColumn};
    for (int i = 0; i < 7; ++i) {
        *classicColumns[i] = classic && lens.solveClassic[i] ? a : -1;
        // The centre has two coordinates and takes two columns; the others take one.
        if (*classicColumns[i] >= 0) a += classicColumns[i] == &lens.centerColumn ? 2 : 1;
    }
    for (auto& track : lens.coeffs)
        keyColumns(track.get(), !classic && (track->mode == kParmFixed || track->mode == kParmKeyed));
    lens.lensColumnCount = a;
    lens.lensBase = a > 0 ? run.reducedUnknowns : -1;
    run.reducedUnknowns += a;
}

// A lens left out of this bundle may still carry columns from an earlier one, which would point at
// unknowns that now belong to something else.
void ClearLensColumns(LensTrace& lens) {
    lens.lensBase = -1;
    lens.lensColumnCount = 0;
    for (int* c :
         {&lens.focalColumn, &lens.kColumn, &lens.cubicColumn, &lens.quarticColumn, &lens.centerColumn,
          &lens.eccentricityColumn, &lens.squeezeColumn, &lens.anamorphicDistanceColumn, &lens.rollingColumn})
        *c = -1;
    for (ParmTrace* track : {lens.anamorphTrace.get(), lens.driverTrace.get()})
        if (track)
            for (ParmKey& k : track->keys) k.column = -1;
    for (auto& track : lens.coeffs)
        for (ParmKey& k : track->keys) k.column = -1;
}

// Whether the two eyes' fields of view are tied in this bundle.
bool FovTied(const LensTrace& l, const LensTrace& o) {
    // Only the lens with stereoSide 1 can answer true, so a pair is tied once and not from both
    // sides.
    if (l.identiWeight == 0 || l.stereoSide != 1 || l.nFocalActive == 0 || o.nFocalActive == 0) return false;
    // Two whole-shot focal values can be compared without a common frame. Once an eye zooms, there
    // must be a frame in which every zooming eye has an active focal value.
    if (!l.isZoom && !o.isZoom) return true;
    for (int f = 0; f < l.nFrames; ++f) {
        const bool leftOk = !l.isZoom || l.focalActive[f];
        const bool otherOk = !o.isZoom || (f < o.nFrames && o.focalActive[f]);
        if (leftOk && otherOk) return true;
    }
    return false;
}

bool SharesActiveFrame(const ObjTrace& a, const ObjTrace& b) {
    for (int f = 0; f < a.nFrames && f < b.nFrames; ++f)
        if (a.frameActive[f] && b.frameActive[f]) return true;
    return false;
}

}  // namespace

bool Crank::LayoutBundle() {
    ReleaseBundle();
    // Each kept block holds at least one pose of an active object frame, so this sum is enough
    // room for the block lists.
    int activeFrames = 0;
    for (auto& o : objects) {
        o->bundleFrames = o->nActiveFrames;
        o->bundlePoints = 0;
        if (!o->isPassive)
            for (auto& p : o->points) o->bundlePoints += p->active ? 1 : 0;
        // Passive objects keep a point count of zero and therefore never count as solved.
        o->isSolved = o->bundleFrames != 0 && o->bundlePoints != 0;
        for (auto& h : o->holds) h->CheckActive();
        activeFrames += o->nActiveFrames;
    }
    blockSizes.reserve(activeFrames);
    blockFirstPoint.reserve(activeFrames);
    blockLastPoint.reserve(activeFrames);

    for (auto& lens : lenses) {
        lens->bundleFocalFrames = lens->nFocalActive;
        lens->bundleObjects = lens->bundlePoints = 0;
        for (ObjTrace* o : lens->objs) {
            lens->bundleObjects += o->bundleFrames != 0 ? 1 : 0;
            lens->bundlePoints += o->bundlePoints;
        }
        lens->inUse = lens->nFocalActive != 0 && lens->bundleObjects != 0;
        for (auto* v :
             {&lens->focalBlock, &lens->focalBlockCol, &lens->perFrameBlock, &lens->perFrameBlockCol})
            FillColumns(*v, lens->nFrames);
        for (ObjTrace* o : lens->objs) {
            FillColumns(o->frameBlock, o->nFrames);
            FillColumns(o->frameBlockCol, o->nFrames);
        }
    }
    // Runs as a second pass because FovTied reads counts and flags of both lenses.
    for (auto& lens : lenses) {
        lens->liveStereoPairs = 0;
        const int other = lens->otherEyeLens;
        lens->fovTie = other >= 0 && other < nLenses && FovTied(*lens, *lenses[other]);
    }
    for (auto& o : objects) {
        if (o->stereoMode != 1 || o->otherStereo < 0 || o->otherStereo >= nObjects || !o->lens) continue;
        ObjTrace& q = *objects[o->otherStereo];
        if (o->kind != kKindCamera)
            o->stereoSolved = o->isSolved && q.isSolved && SharesActiveFrame(*o, q);
        else
            o->lens->CheckStereoCam(&q);
        if (o->stereoSolved) ++o->lens->liveStereoPairs;
    }

    reducedUnknowns = 0;
    blockCount = 0;
    // Empties the lists so that UpdateBRange rebuilds them from the columns of this layout.
    for (auto& o : objects) o->frameColumnLo.clear();
    for (auto& lens : lenses) {
        if (!lens->inUse) continue;
        const int other = lens->otherEyeLens;
        const bool hasOther = other >= 0 && other < nLenses;
        // A stereo pair is laid out once, from the lens that counts live pairs; the lens on side 2
        // is then skipped, as its columns are already assigned.
        if (lens->liveStereoPairs != 0 && hasOther)
            LayoutStereo(*this, *lens, *lenses[other]);
        else if (lens->stereoSide == 2 && hasOther && lenses[other]->liveStereoPairs != 0)
            continue;
        else if (lens->lensMode == kLensZoom)
            LayoutZoom(*this, *lens);
        else
            LayoutFixed(*this, *lens);
    }
    // Every column handed out from here on is global. SubtractBlock and BackSubstBlock rely on
    // this border to tell point columns from global ones.
    pointUnknowns = reducedUnknowns;
    for (auto& o : objects) {
        o->frameColumnLo.clear();
        o->frameColumnHi.clear();
    }
    for (auto& lens : lenses) {
        lens->solveFrameFocal = lens->isZoom != 0;
        lens->frameFocalColumn = lens->focalBlockCol;
        if (lens->inUse)
            LayoutLensColumns(*this, *lens);
        else
            ClearLensColumns(*lens);
    }
    for (auto& o : objects) {
        if (!o->holdBlock.empty()) std::fill(o->holdBlock.begin(), o->holdBlock.end(), -1);
        for (auto& h : o->holds) {
            h->column = -1;
            // An empty hold gets no columns. Otherwise its frames share one set of three: first 10
            // and end 20 give frames 10 to 19 the same column.
            if (h->count == 0) continue;
            h->column = reducedUnknowns;
            for (int f = h->first; f < h->end && f < static_cast<int>(o->holdBlock.size()); ++f)
                o->holdBlock[f] = h->column;
            reducedUnknowns += 3;
        }
    }
    for (auto& lens : lenses) {
        if (lens->stereoSide != 1 || !lens->camTrace || !lens->camTrace->stereoSolved) continue;
        for (int n = 0; n < 6; ++n) lens->chanColumn[n] = lens->chanMode[n] == 2 ? reducedUnknowns++ : -1;
        for (auto* spans : {&lens->iodSpans, &lens->vergSpans})
            for (auto& span : *spans) span->column = span->count != 0 ? reducedUnknowns++ : -1;
    }
    // Has to come before the count below, so that any columns it adds are included in
    // globalUnknowns.
    SetupAdvConstraints();
    globalUnknowns = reducedUnknowns - pointUnknowns;

    maxImageDim = 1;
    for (auto& lens : lenses)
        if (lens->inUse) maxImageDim = std::max(maxImageDim, lens->imgW);
    // Weighs objects by relative image width and evens out their length: a 1920 wide lens beside a
    // 3840 wide one, with 100 frames, gives 1920 / (3840 * 100) = 0.005. Starting maxImageDim at 1
    // keeps the divisor above zero.
    for (auto& o : objects)
        o->errScale =
            o->lens && o->nFrames > 0 ? static_cast<double>(o->lens->imgW) / (maxImageDim * o->nFrames) : 0;

    blockFirstPoint.resize(blockCount, -1);
    blockLastPoint.resize(blockCount, -1);
    try {
        AllocateBundle();
    } catch (const std::bad_alloc&) {
        // Allocation can fail halfway through the blocks, so everything is released before the
        // message is sent.
        ReleaseBundle();
        CrankMessage("*** Not enough memory for a bundle of %d unknowns, abort.", reducedUnknowns);
        if (*cancelFlag == 0) *cancelFlag = 1;
        return false;
    }
    ChooseReduction();
    // A block without point columns has no tracker to pin down its pose, so the solve stops here
    // instead of working on an undetermined block.
    if (std::any_of(blockFirstPoint.begin(), blockFirstPoint.end(), [](int c) { return c < 0; })) {
        CrankMessage("*** CRUCIAL: Some active frames no longer have any trackers, abort. ****");
        CrankMessage("Use 'Unsolve frames' on Advanced Solver Settings to fix this.");
        if (*cancelFlag == 0) *cancelFlag = 1;
        return false;
    }
    return true;
}

void Crank::AllocateBundle() {
    const int64_t n = reducedUnknowns, p = pointUnknowns, g = n - p;
    globalUnknowns = static_cast<int>(g);
    for (auto* headers : {&blockDiag, &blockInverse, &blockPointCoupling, &blockScaledCoupling,
                          &blockGlobalCoupling, &blockInverseGlobal, &blockRhs, &blockSolution})
        *headers = std::make_unique<Matrix[]>(blockCount);
    blockFirstColumn.assign(blockFirstPoint.begin(), blockFirstPoint.begin() + blockCount);
    // Running totals of the block widths: widths of 30 and 45 give 0, 30, 75, so the last entry is
    // the size blockLiveColumns needs.
    blockLiveStart.assign(blockCount + 1, 0);
    blockLiveCount.assign(blockCount, 0);
    if (threadScratch) LayoutPartialGroups();
    maxBlockSize = 0;
    for (int b = 0; b < blockCount; ++b) {
        const int64_t l = blockSizes[b];
        const int64_t w = blockFirstPoint[b] >= 0 ? blockLastPoint[b] - blockFirstPoint[b] : 0;
        maxBlockSize = std::max(maxBlockSize, static_cast<int>(l));
        blockLiveStart[b + 1] = blockLiveStart[b] + w;
        const struct {
            Matrix* m;
            int64_t cols;
        } shapes[] = {{blockDiag.get(), l},           {blockInverse.get(), l},
                      {blockPointCoupling.get(), w},  {blockScaledCoupling.get(), w},
                      {blockGlobalCoupling.get(), g}, {blockInverseGlobal.get(), g},
                      {blockRhs.get(), 1},            {blockSolution.get(), 1}};
        for (const auto& s : shapes) {
            const int64_t count = l * s.cols;
            // Tested in 64 bits, before the count is narrowed to the int that the pool takes.
            if (count > kMaxPoolRequest) throw std::bad_alloc();
            Matrix& m = s.m[b];
            // Borrowed from matrixPool, not owned by the Matrix; ReleaseBundle has to detach it
            // before the header is destroyed.
            m.data = matrixPool.Alloc(static_cast<int>(count));
            m.rows = l;
            m.cols = s.cols;
            m.size = count;
        }
    }
    blockLiveColumns.resize(blockLiveStart[blockCount]);
    // Grows with the square of the unknowns: 5000 of them need 25 million doubles, about 200 MB,
    // so this is a likely place for memory to run out.
    ResizeAligned(reducedMatrix, n, n);
    reducedRhs.Resize(n, 1);
    reducedSolution.Resize(n, 1);
}
