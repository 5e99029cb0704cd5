#pragma once
// The unknowns a stereo row touches, each with how to move it and where its row lands, and checks of
// the normal equations against central differences of the stereo error sums: the right-hand side is
// -1/2 of the gradient, and, where every residual is zero, the matrix is 1/2 of the Hessian.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "StereoFixture.h"

struct StereoUnknown {
    std::string name;
    std::function<void(double)> nudge;
    int block;   // -1: a dense column
    int column;  // in the block, or the dense column
};

// The six pose unknowns of trace t at frame f.
inline void AddPoseUnknowns(std::vector<StereoUnknown>& list, ObjTrace& t, int f, const char* who) {
    const int block = t.frameBlock[f], first = t.frameBlockCol[f];
    for (int k = 0; k < 3; ++k)
        list.push_back({std::string(who) + " turn " + std::to_string(k),
                        [&t, f, k](double d) {
                            if (t.angles.empty()) {
                                t.rot[f] = AxisRotation(k, d) * t.rot[f];
                                return;
                            }
                            (&t.angles[f].x)[k] += d;
                            RfromTPR(t.rot[f], t.angles[f], t.kind);
                        },
                        block, first + k});
    if (t.isTripod) return;
    for (int k = 0; k < 3; ++k)
        list.push_back({std::string(who) + " move " + std::to_string(k),
                        [&t, f, k](double d) { (&t.pos[f].x)[k] += d * t.worldSize; }, block, first + 3 + k});
}

inline double Rhs(Crank& run, const StereoUnknown& u) {
    return u.block >= 0 ? run.blockRhs[u.block].data[u.column] : run.reducedRhs.data[u.column];
}

inline double Entry(Crank& run, const StereoUnknown& a, const StereoUnknown& b) {
    if (a.block >= 0 && b.block >= 0) {
        const Matrix& B = run.blockDiag[a.block];
        return B.data[a.column * B.cols + b.column];
    }
    if (a.block < 0 && b.block < 0) return run.reducedMatrix.data[a.column * run.reducedMatrix.cols + b.column];
    const StereoUnknown& framed = a.block >= 0 ? a : b;
    const StereoUnknown& dense = a.block >= 0 ? b : a;
    const Matrix& C = run.blockGlobalCoupling[framed.block];
    return C.data[framed.column * C.cols + dense.column - run.pointUnknowns];
}

inline void ExpectGradient(StereoFixture& f, const std::vector<StereoUnknown>& list, double h = 1e-6) {
    for (const StereoUnknown& u : list) {
        u.nudge(h);
        const double up = f.Error();
        u.nudge(-2 * h);
        const double down = f.Error();
        u.nudge(h);
        const double expected = -(up - down) / (4 * h);
        EXPECT_NEAR(Rhs(*f.run, u), expected, 1e-6 * (1 + std::abs(expected))) << u.name;
    }
}

inline void ExpectHessian(StereoFixture& f, const std::vector<StereoUnknown>& list, double h = 1e-4) {
    for (const StereoUnknown& a : list)
        for (const StereoUnknown& b : list) {
            double sum = 0;
            for (int sa : {1, -1})
                for (int sb : {1, -1}) {
                    a.nudge(sa * h);
                    b.nudge(sb * h);
                    sum += sa * sb * f.Error();
                    b.nudge(-sb * h);
                    a.nudge(-sa * h);
                }
            const double expected = sum / (8 * h * h);
            EXPECT_NEAR(Entry(*f.run, a, b), expected, 1e-5 * (1 + std::abs(expected))) << a.name << " x " << b.name;
        }
}
