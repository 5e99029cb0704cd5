/*
 * Compares the analytic rotation derivatives with central differences of the rotated vector, for
 * each kind of object and form of rotation unknown. Each case builds a fresh scene, nudges one
 * unknown at a time both ways and puts it back, then checks that the matrix overload gives exact
 * zeros for a zero vector.
 */
#include <gtest/gtest.h>

#include "FiniteDifferences.h"

namespace {

Vector Difference(const Vector& a, const Vector& b, double over) {
    return {(a.x - b.x) / over, (a.y - b.y) / over, (a.z - b.z) / over};
}

// The columns are the derivatives of rot·v along the three rotation unknowns, in both forms and both
// angle conventions; a world-locked object's carry its camera's rotation.
TEST(RotationPartials, ColumnsAreTheDerivativesOfTheRotatedVector) {
    const struct {
        const char* name;
        int kind;
        bool angleForm;
    } kCases[] = {
        {"camera, incremental", kKindCamera, false},
        {"camera, angles", kKindCamera, true},
        {"moving object, incremental", kKindObjInCam, false},
        {"world-locked object, incremental", kKindObjInWorld, false},
        {"world-locked object, angles", kKindObjInWorld, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        PartialsSetup setup;
        setup.kind = c.kind;
        setup.angleForm = c.angleForm;
        PartialsScene s(setup, 11);
        ObjTrace& o = s.Measured();
        const Vector v{0.3, -1.2, 0.7};
        const Rot3 D = o.RotationPartials(kMeasuredFrame, v);
        const Rot3 outer = c.kind == kKindObjInWorld ? s.Camera().rot[kMeasuredFrame] : Rot3Identity();
        // Over a span of 2e-6, rounding contributes about 1e-10 to the quotient, well inside the
        // 1e-8 tolerance.
        constexpr double h = 1e-6;
        for (int k = 0; k < 3; ++k) {
            NudgeRotation(o, k, h);
            const Vector plus = outer * (o.rot[kMeasuredFrame] * v);
            // Goes from +h to −h in one move; the last nudge returns to the start before the next
            // unknown.
            NudgeRotation(o, k, -2 * h);
            const Vector minus = outer * (o.rot[kMeasuredFrame] * v);
            NudgeRotation(o, k, h);
            const Vector fd = Difference(plus, minus, 2 * h);
            EXPECT_NEAR(D.m[0][k], fd.x, 1e-8);
            EXPECT_NEAR(D.m[1][k], fd.y, 1e-8);
            EXPECT_NEAR(D.m[2][k], fd.z, 1e-8);
        }
        Matrix zero(nullptr, 0, 0, 0), out;
        double vz[3] = {0, 0, 0};
        zero.data = vz, zero.rows = 3, zero.cols = 1, zero.size = 3;
        out.SetSize(3, 3);
        o.RotationPartials(kMeasuredFrame, zero, out);
        for (int i = 0; i < 9; ++i) EXPECT_EQ(out.data[i], 0);
        // The data is a local array, so the pointer is cleared before the Matrix is destroyed.
        zero.data = nullptr;
    }
}

}  // namespace
