#pragma once
// A solve laid out by hand for constraint-row tests: camera 0 with three trackers over ten frames,
// every frame active with a block of six pose columns and one focal column, the trackers' points in
// dense columns 0, 3 and 6, world size 2. Every constraint input starts off. With withObject the scene
// also has a moving object (object 1) with one tracker.

#include <algorithm>
#include <memory>

#include "Mave/Main/solver/Crank.h"
#include "tests/Mave/Main/jacobians/OwnBlocks.h"
#include "tests/Mave/Main/solver/SolverScene.h"

struct RowFixture {
    static constexpr int kPoints = 3;
    static constexpr int kBlockSize = 7;
    static constexpr int kFocalColumn = 6;
    static constexpr double kWorldSize = 2;

    explicit RowFixture(bool withObject = false) {
        for (int i = 0; i < kPoints; ++i) scene.AddTracker(0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
        if (withObject) scene.AddTracker(scene.AddObject(), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
        run = std::make_unique<Crank>(&scene.phase, &scene.stop);
        Crank& r = *run;
        r.wantConstraints = 1;
        ObjTrace& cam = Cam();
        frames = cam.nFrames;
        cam.worldSize = kWorldSize;
        cam.isSolved = 1;
        cam.distanceScale = 0.8;
        cam.frameActive.assign(frames, 1);
        cam.nActiveFrames = frames;
        for (int k = 0; k < frames; ++k) {
            cam.frameBlock[k] = k;
            cam.frameBlockCol[k] = 0;
        }
        for (int i = 0; i < kPoints; ++i) {
            PtTrace& p = Point(i);
            p.active = 1;
            p.pointColumn = 3 * i;
            p.cur = {0.3 + i, -0.7 * i, 1.1 - 0.4 * i};
            p.axisLock = 0;
        }
        r.reducedUnknowns = r.pointUnknowns = 3 * kPoints;
        r.blockCount = frames;
        r.blockSizes.assign(frames, kBlockSize);
        r.blockDiag = std::make_unique<Matrix[]>(frames);
        r.blockRhs = std::make_unique<Matrix[]>(frames);
        LensTrace& lens = Lens();
        lens.focalBlock.assign(frames, -1);
        lens.focalBlockCol.assign(frames, -1);
        Clear();
    }

    ~RowFixture() { FreeOwnBlocks(*run); }

    // Zeroes the normal equations.
    void Clear() {
        Zeroed(run->reducedMatrix, run->reducedUnknowns, run->reducedUnknowns);
        Zeroed(run->reducedRhs, run->reducedUnknowns, 1);
        for (int b = 0; b < run->blockCount; ++b) {
            Zeroed(run->blockDiag[b], kBlockSize, kBlockSize);
            Zeroed(run->blockRhs[b], kBlockSize, 1);
        }
    }
    static void Zeroed(Matrix& m, int rows, int cols) {
        m.SetSize(rows, cols);
        std::fill(m.data, m.data + m.size, 0.0);
    }

    // A soft lock of the camera at frame k on lock bit axis (0-2 position, 3-5 angles) with its weight;
    // the first one sizes every lock array.
    void SoftLock(int k, int axis, double weight) {
        ObjTrace& t = Cam();
        const int n = t.nFrames;
        if (t.lockBits.empty()) {
            t.lockBits.assign(n, 0);
            t.hardLockBits.assign(n, 0);
            t.softLockWeight.assign(6 * n, 0);
            t.lockPos.assign(n, {0, 0, 0});
            t.lockAng.assign(n, {0, 0, 0});
            t.angles.assign(n, {0, 0, 0});
        }
        t.lockBits[k] |= static_cast<uint8_t>(1 << axis);
        t.softLockWeight[axis * n + k] = weight;
    }
    // A field-of-view lock of the camera, made a zoom lens in use, at frame k with its focal unknown in
    // the frame's block; the first one sizes the lens arrays (every focal value 1 and active).
    void FovLock(int k, double value, double weight) {
        LensTrace& lens = Lens();
        const int n = lens.nFrames;
        lens.inUse = 1;
        lens.isZoom = 1;
        if (lens.fovLockData.empty()) {
            lens.focalActive.assign(n, 1);
            lens.focal.assign(n, 1);
            lens.fovLockData.assign(n, 0);
            lens.fovLockWeight.assign(n, 0);
        }
        lens.fovLockData[k] = value;
        lens.fovLockWeight[k] = weight;
        lens.focalBlock[k] = k;
        lens.focalBlockCol[k] = kFocalColumn;
    }

    ObjTrace& Cam() { return *run->objects[0]; }
    PtTrace& Point(int i) { return *Cam().points[i]; }
    LensTrace& Lens() { return *run->lenses[0]; }
    double& N(int i, int j) { return run->reducedMatrix.data[i * run->reducedMatrix.cols + j]; }
    double& G(int i) { return run->reducedRhs.data[i]; }
    double& BlockN(int b, int i, int j) { return run->blockDiag[b].data[i * kBlockSize + j]; }
    double& BlockG(int b, int i) { return run->blockRhs[b].data[i]; }

    // The sum of the absolute values of every entry of the normal equations.
    double Total() const {
        double sum = 0;
        auto add = [&](const Matrix& m) {
            for (int64_t i = 0; i < m.size; ++i) sum += std::abs(m.data[i]);
        };
        add(run->reducedMatrix);
        add(run->reducedRhs);
        for (int b = 0; b < run->blockCount; ++b) {
            add(run->blockDiag[b]);
            add(run->blockRhs[b]);
        }
        return sum;
    }

    SolverScene scene;
    std::unique_ptr<Crank> run;
    int frames = 0;
};
