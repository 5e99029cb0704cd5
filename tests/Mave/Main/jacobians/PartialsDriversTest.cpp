#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "PartialsScene.h"
#include "tests/Mave/Main/numerics/PoolRuns.h"

namespace {

void Zero(Matrix& m, int64_t r, int64_t c) {
    m.SetSize(r, c);
    std::fill(m.data, m.data + r * c, 0.0);
}

// The bundle's matrices for the scene's layout, the dense part cleared and the block matrices stale (the
// passes clear those); the lens's classic evaluator made, as the bundle does before the pass.
void LayOut(PartialsScene& s) {
    Crank& run = *s.run;
    LensTrace& L = s.Lens();
    const int P = s.pointColumns, G = L.lensColumnCount, N = P + G, B = L.nFrames;
    run.pointUnknowns = P;
    run.reducedUnknowns = N;
    run.globalUnknowns = G;
    run.blockCount = B;
    for (auto* blocks : {&run.blockDiag, &run.blockPointCoupling, &run.blockGlobalCoupling, &run.blockRhs})
        *blocks = std::make_unique<Matrix[]>(B);
    run.blockFirstColumn.assign(B, 0);
    run.blockFirstPoint.assign(B, 0);
    run.blockLastPoint.assign(B, P);
    run.blockMembers.assign(B, {});
    for (int b = 0; b < B; ++b) {
        Zero(run.blockDiag[b], s.blockColumns, s.blockColumns);
        Zero(run.blockPointCoupling[b], s.blockColumns, P);
        Zero(run.blockGlobalCoupling[b], s.blockColumns, G);
        Zero(run.blockRhs[b], s.blockColumns, 1);
        run.blockDiag[b].data[0] = 99;
        for (int o = 0; o < (s.setup.kind == kKindCamera ? 1 : 2); ++o)
            run.blockMembers[b].insert(run.blockMembers[b].end(), {b, o});
    }
    Zero(run.reducedMatrix, N, N);
    Zero(run.reducedRhs, N, 1);
    if (L.advLensType == kLensClassic && !L.is360VR) L.MakePartiaLens();
    if (run.threadScratch) run.LayoutPartialGroups();
}

struct NormalEquations {
    std::vector<double> dense, gradient, blocks;
};

NormalEquations Pass(const PartialsSetup& setup, bool vr, PoolKind pool) {
    NormalEquations out;
    WithPool(pool, [&] {
        PartialsScene s(setup, 7);
        LensTrace& L = s.Lens();
        L.rollingShutter = 0.1;
        L.is360VR = vr;
        // A damaged weight and a missing observation count as none.
        s.Camera().points[0]->obs[3 * 2 + 2] = std::nanf("");
        s.Camera().points[1]->obs[3 * 5 + 2] = 0;
        LayOut(s);
        Crank& run = *s.run;
        if (pool == PoolKind::kNone)
            run.AccumPartials();
        else
            run.ParallelPartials();
        out.dense.assign(run.reducedMatrix.data, run.reducedMatrix.data + run.reducedMatrix.size);
        out.gradient.assign(run.reducedRhs.data, run.reducedRhs.data + run.reducedRhs.size);
        for (int b = 0; b < run.blockCount; ++b)
            for (const Matrix* m : {&run.blockDiag[b], &run.blockPointCoupling[b],
                                    &run.blockGlobalCoupling[b], &run.blockRhs[b]})
                out.blocks.insert(out.blocks.end(), m->data, m->data + m->size);
    });
    return out;
}

bool AllFinite(const std::vector<double>& v) {
    return std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
}

void ExpectClose(const std::vector<double>& a, const std::vector<double>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 1e-12 * (1 + std::fabs(b[i]))) << i;
}

PartialsSetup PassSetup(int lens, int kind, bool zoom, bool perFrameTrack, int trackers = 3) {
    PartialsSetup c;
    c.lens = lens;
    c.kind = kind;
    c.zoom = zoom;
    c.perFrameTrack = perFrameTrack;
    c.rolling = true;
    c.trackers = trackers;
    return c;
}

// Each frame block is filled by one task in member order whatever the pool: those agree to the last bit.
// The pooled dense sums are added group by group in group order, so one worker and many agree to the
// last bit; the serial pass adds straight into the matrix, and there only the rounding differs.
TEST(PartialsDrivers, SerialAndPooledPassesBuildTheSameNormalEquations) {
    WithPool(PoolKind::kOne, [] {});
    WithPool(PoolKind::kMany, [] {});
    const struct {
        const char* name;
        PartialsSetup setup;
        bool vr;
    } kCases[] = {
        {"camera and moving object, advanced zoom lens with a per-frame track",
         PassSetup(kLensRadial4, kKindObjInCam, true, true), false},
        {"world-locked object, classic lens", PassSetup(kClassicMaxi, kKindObjInWorld, false, false), false},
        {"360-degree camera", PassSetup(kClassicNull, kKindCamera, false, false), true},
        {"enough trackers that the groups' sums run on the pool",
         PassSetup(kClassicMaxi, kKindCamera, false, false, 180), false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const NormalEquations serial = Pass(c.setup, c.vr, PoolKind::kNone);
        const NormalEquations one = Pass(c.setup, c.vr, PoolKind::kOne);
        const NormalEquations many = Pass(c.setup, c.vr, PoolKind::kMany);
        ASSERT_TRUE(AllFinite(serial.dense) && AllFinite(serial.gradient) && AllFinite(serial.blocks));
        EXPECT_NE(serial.blocks[0], 99) << "the pass clears the frame blocks";
        EXPECT_GT(std::count_if(serial.dense.begin(), serial.dense.end(), [](double x) { return x != 0; }),
                  20);
        EXPECT_EQ(many.dense, one.dense);
        EXPECT_EQ(many.gradient, one.gradient);
        ExpectClose(one.dense, serial.dense);
        ExpectClose(one.gradient, serial.gradient);
        EXPECT_EQ(one.blocks, serial.blocks);
        EXPECT_EQ(many.blocks, serial.blocks);
        ExpectClose(many.dense, serial.dense);
        ExpectClose(many.gradient, serial.gradient);
        // The global rows over the point columns mirror the point rows.
        const int n = static_cast<int>(std::sqrt(double(serial.dense.size())));
        const int p = 3 * c.setup.trackers * (c.setup.kind == kKindCamera ? 1 : 2);
        for (int g = p; g < n; ++g)
            for (int k = 0; k < p; ++k) EXPECT_EQ(serial.dense[g * n + k], serial.dense[k * n + g]);
    }
}

// Groups whose blocks are gone since the layout keep the sums of the last pass they took part in; those
// must not be added again. With no block at all only the (empty) mirror runs.
TEST(PartialsDrivers, IdleWorkersAddNothingAndNoBlocksAddNothing) {
    WithPool(PoolKind::kMany, [] {
        PartialsScene s(PassSetup(kLensRadial4, kKindCamera, false, false), 5);
        LayOut(s);
        Crank& run = *s.run;
        run.ParallelPartials();
        const std::vector<double> full(run.reducedMatrix.data,
                                       run.reducedMatrix.data + run.reducedMatrix.size);
        auto rerun = [&](int blocks) {
            run.blockCount = blocks;
            std::fill(run.reducedMatrix.data, run.reducedMatrix.data + run.reducedMatrix.size, 0.0);
            std::fill(run.reducedRhs.data, run.reducedRhs.data + run.reducedRhs.size, 0.0);
            run.ParallelPartials();
            return std::vector<double>(run.reducedMatrix.data,
                                       run.reducedMatrix.data + run.reducedMatrix.size);
        };
        const std::vector<double> one = rerun(1);
        EXPECT_NE(one, full);
        EXPECT_EQ(rerun(1), one);
        const std::vector<double> none = rerun(0);
        EXPECT_TRUE(std::all_of(none.begin(), none.end(), [](double x) { return x == 0; }));
        EXPECT_TRUE(std::all_of(run.reducedRhs.data, run.reducedRhs.data + run.reducedRhs.size,
                                [](double x) { return x == 0; }));
    });
}

}  // namespace
