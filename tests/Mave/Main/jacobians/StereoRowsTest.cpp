/*
 * Checks the stereo rows against hand-computed rig values, against numeric derivatives of the
 * stereo error sums, and between serial and pooled runs. A test first sets poses, channel modes,
 * lock words and lens inputs, then calls Layout, which assigns blocks and columns, measures the
 * rig means and zeroes the equations, and then InsertStereo, which adds the rows. Inputs that
 * decide the layout must therefore be in place before Layout, while values that Layout measures
 * can be moved off their optimum only after it. The derivative checks nudge the same state the
 * rows were built from and put it back after each step.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "Mave/Main/jacobians/StereoRows.h"
#include "StereoDerivatives.h"
#include "tests/Mave/Main/numerics/PoolRuns.h"

namespace {

constexpr int kFrame = 4;
constexpr double kPi = 3.14159265358979323846;

// Asks the left eye for its six rig values relative to the right eye at one frame; the result is
// indexed by the kRig constants.
std::vector<double> Actuals(StereoFixture& f, int frame = 0) {
    std::vector<double> six(6);
    f.Left().GetStereoActuals(&f.Right(), frame, six.data());
    return six;
}

void PlaceEyes(StereoFixture& f, const Rot3& left, const Vector& lp, const Rot3& right, const Vector& rp) {
    f.Left().rot[0] = left;
    f.Left().pos[0] = lp;
    f.Right().rot[0] = right;
    f.Right().pos[0] = rp;
}

TEST(StereoActuals, RigValuesOfKnownPoses) {
    // The toe-in of one eye. Turning the right eye by the transposed rotation or the left eye by
    // the plain one closes the same angle between them, so both cases expect a vergence of +a.
    const double a = 0.03;
    const struct {
        const char* name;
        int dominance;
        Rot3 left, right;
        Vector rightPos;
        // Worked values: in the mid-line cases the direction is measured from halfway between the
        // eyes' headings, which gives -0.03 / 2 = -0.015. For the offset (0.3, 0.3, -0.3) the
        // distance is sqrt(3 * 0.09) = sqrt(0.27), the direction atan(0.3 / 0.3) and the elevation
        // atan(0.3 / (0.3 * sqrt(2))). Eyes at the same place have no baseline, and their angles
        // must come out as 0.
        double distance, direction, elevation, vergence, tilt;
    } kCases[] = {
        {"identical poses", 0, AxisRotation(0, 0.4), AxisRotation(0, 0.4), {0, 0, 0}, 0, 0, 0, 0, 0},
        {"sideways from the left eye", 0, Rot3Identity(), Rot3Identity(), {0.3, 0, 0}, 0.3, 0, 0, 0, 0},
        {"sideways from the right eye", 1, Rot3Identity(), Rot3Identity(), {0.3, 0, 0}, 0.3, 0, 0, 0, 0},
        {"right eye toed in", 0, Rot3Identity(), Transposed(AxisRotation(1, a)), {0.3, 0, 0}, 0.3, 0, 0, a, 0},
        {"left eye toed in", 1, AxisRotation(1, a), Rot3Identity(), {0.3, 0, 0}, 0.3, 0, 0, a, 0},
        {"mid-line direction", 2, Rot3Identity(), Transposed(AxisRotation(1, a)), {0.3, 0, 0}, 0.3, -a / 2, 0, a, 0},
        {"mid-line, right dominant", 3, AxisRotation(1, a), Rot3Identity(), {0.3, 0, 0}, 0.3, -a / 2, 0, a, 0},
        {"ahead and above", 0, Rot3Identity(), Rot3Identity(), {0.3, 0.3, -0.3}, std::sqrt(0.27), kPi / 4,
         std::atan(1 / std::sqrt(2.0)), 0, 0},
        {"secondary looking up", 0, Rot3Identity(), Transposed(AxisRotation(0, a)), {0.3, 0, 0}, 0.3, 0, 0, 0, a},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        StereoFixture f(false, c.dominance);
        PlaceEyes(f, c.left, {0, 0, 0}, c.right, c.rightPos);
        const std::vector<double> six = Actuals(f);
        EXPECT_NEAR(six[kRigDistance], c.distance, 1e-12);
        EXPECT_NEAR(six[kRigDirection], c.direction, 1e-12);
        EXPECT_NEAR(six[kRigElevation], c.elevation, 1e-12);
        EXPECT_NEAR(six[kRigVergence], c.vergence, 1e-12);
        EXPECT_NEAR(six[kRigTilt], c.tilt, 1e-12);
        // None of the table's poses turns an eye about its viewing axis, so roll stays 0
        // throughout; the next test covers it.
        EXPECT_NEAR(six[kRigRoll], 0, 1e-12);
    }
}

TEST(StereoActuals, RollIsATurnAboutTheViewingAxis) {
    StereoFixture f;
    PlaceEyes(f, Rot3Identity(), {0, 0, 0}, Transposed(AxisRotation(2, 0.05)), {0.3, 0, 0});
    EXPECT_NEAR(Actuals(f)[kRigRoll], 0.05, 1e-12);
}

TEST(StereoLockedColumns, WhichColumnsALockClears) {
    const struct {
        const char* name;
        std::function<void(ObjTrace&, Crank&)> setup;
        // Column numbers, not lock bits. Columns hold the turns first (0 to 2) and the moves after
        // them (3 to 5), while the lock word has the position bits first, so y clears column 4 and
        // pan column 1.
        std::vector<int> cleared;
    } kCases[] = {
        {"no lock", [](ObjTrace&, Crank&) {}, {}},
        {"locked roll without constraints",
         [](ObjTrace& t, Crank& run) {
             // The roll lock is a setting of the trace and not one of the constraints, so it has
             // to clear column 2 even with constraints off.
             t.rollLocked = 1;
             run.wantConstraints = 0;
         },
         {2}},
        {"lock bits without lock values",
         [](ObjTrace& t, Crank&) {
             // lockPos and lockAng stay empty here; bits alone must not clear a column.
             t.lockBits.assign(t.nFrames, kLockY | kLockPan);
             t.hardLockBits = t.lockBits;
         },
         {}},
        {"locked y and pan with values",
         [](ObjTrace& t, Crank&) {
             t.lockBits.assign(t.nFrames, kLockY | kLockPan);
             t.hardLockBits = t.lockBits;
             t.lockPos.assign(t.nFrames, {0, 0, 0});
             t.lockAng.assign(t.nFrames, {0, 0, 0});
         },
         {1, 4}},
        {"locks while constraints are off",
         [](ObjTrace& t, Crank& run) {
             t.lockBits.assign(t.nFrames, kLockX | kLockTilt);
             t.hardLockBits = t.lockBits;
             t.lockPos.assign(t.nFrames, {0, 0, 0});
             t.lockAng.assign(t.nFrames, {0, 0, 0});
             run.wantConstraints = 0;
         },
         {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        StereoFixture f;
        c.setup(f.Left(), *f.run);
        double D[2][6];
        // Every entry starts non-zero so that a cleared column can be told from an untouched one,
        // and two rows show that the clearing covers all rows passed in.
        for (auto& row : D)
            for (int j = 0; j < 6; ++j) row[j] = j + 1;
        f.run->ClearLockedColumns(f.Left(), kFrame, D, 2);
        for (int j = 0; j < 6; ++j) {
            const bool cleared = std::find(c.cleared.begin(), c.cleared.end(), j) != c.cleared.end();
            EXPECT_EQ(D[0][j], cleared ? 0 : j + 1) << j;
            EXPECT_EQ(D[1][j], cleared ? 0 : j + 1) << j;
        }
    }
}

// The rig of the fixture at kFrame made parallel, with only kFrame shared by both eyes, every channel
// in the given mode with its target off the rig and its weight keyed.
void OneFrameRig(StereoFixture& f, const int (&modes)[6], double offset) {
    LensTrace& lens = f.LeftLens();
    for (int k = 0; k < 10; ++k) {
        // Equal rotations make the eyes parallel; the offset between them stays as the fixture
        // placed it.
        f.Right().rot[k] = f.Left().rot[k];
        // With the right eye inactive elsewhere, the rig has rows at kFrame alone, and the error
        // sum depends on no other frame's pose.
        if (k != kFrame) f.Right().frameActive[k] = 0;
    }
    // Measured after the rotations are copied, so an offset of 0 puts the targets exactly on the
    // rig.
    const std::vector<double> six = Actuals(f, kFrame);
    for (int n = 0; n < 6; ++n) {
        lens.chanMode[n] = modes[n];
        // Each channel gets its own miss and weight: an offset of 0.02 gives misses from 0.02 to
        // 0.12, and the weights run from 0.5 to 1.5. Two channels mixed up would then change the
        // sums.
        lens.chanValue[n].assign(10, six[n] + offset * (n + 1));
        lens.chanWeight[n].assign(10, 0.5 + 0.2 * n);
    }
    lens.stereoLockWords.assign(10, 0);
}

// Must run after Layout, which hands out the blocks and columns read here. The list holds the pose
// unknowns of both eyes, then one entry per channel with a solved column, then one per hold span.
std::vector<StereoUnknown> RigUnknowns(StereoFixture& f) {
    std::vector<StereoUnknown> list;
    AddPoseUnknowns(list, f.Left(), kFrame, "left");
    AddPoseUnknowns(list, f.Right(), kFrame, "right");
    LensTrace& lens = f.LeftLens();
    for (int n = 0; n < 6; ++n)
        if (lens.chanColumn[n] >= 0)
            list.push_back({"solved " + std::to_string(n),
                            [&lens, n](double d) { lens.stereoMeans[n] += d * (n == 0 ? lens.iodValue : 1); }, -1,
                            lens.chanColumn[n]});
    for (auto* spans : {&lens.iodSpans, &lens.vergSpans})
        for (auto& span : *spans) {
            // The lambda keeps a raw pointer because the lens owns the span; the list must not
            // outlive the fixture or a reconfigured hold.
            StereoChanTrace* s = span.get();
            const double scale = spans == &lens.iodSpans ? lens.iodValue : 1;
            list.push_back({"span", [s, scale](double d) { s->value += d * scale; }, -1, s->column});
        }
    return list;
}

// The eye's angles, which it then keeps and steps.
void KeepAngles(ObjTrace& t) {
    t.angles.resize(t.nFrames);
    for (int k = 0; k < t.nFrames; ++k) TPRfromR(t.angles[k], t.rot[k], t.kind);
}

TEST(StereoCameraRows, RowsMatchTheErrorSumForEveryDominanceAndMode) {
    // Mixes solved (2), keyed everywhere (1) and keyed on locked frames (3) channels in one rig.
    const int kAllModes[6] = {2, 1, 1, 3, 3, 2};
    const struct {
        int dominance;
        bool angles;
    } kRigs[] = {{0, false}, {1, false}, {2, false}, {3, false}, {0, true}, {1, true}};
    for (const auto& rig : kRigs) {
        SCOPED_TRACE(rig.dominance + (rig.angles ? 10 : 0));
        // At offset 0 every residual is zero and the matrix can be compared with the Hessian; at
        // 0.02 the residuals are not zero and the right-hand side is compared with the gradient.
        for (const double offset : {0.0, 0.02}) {
            SCOPED_TRACE(offset);
            StereoFixture f(false, rig.dominance);
            OneFrameRig(f, kAllModes, offset);
            if (rig.angles) {
                KeepAngles(f.Left());
                KeepAngles(f.Right());
            }
            LensTrace& lens = f.LeftLens();
            // Bits 64 and 128 put the frame in a distance and a vergence span; the low bits lock
            // single channels. At kFrame vergence is locked but tilt is not, so tilt must add no
            // row there.
            lens.stereoLockWords[kFrame] = (1 << kRigVergence) | 64 | 128;
            lens.stereoLockWords[kFrame + 1] = (1 << kRigTilt) | 64;
            // Builds the spans from the lock words, so it comes after they are set and before
            // Layout gives the spans their columns.
            lens.iodHold = lens.ConfigStereoHold(64, lens.iodSpans);
            lens.vergHold = lens.ConfigStereoHold(128, lens.vergSpans);
            f.Layout();
            if (offset != 0) {
                // Comes after Layout because that measures the means and spans afresh and would
                // undo the shift.
                lens.stereoMeans[0] *= 1.1;
                lens.stereoMeans[5] += offset;
                lens.iodSpans[0]->value += offset;
                lens.vergSpans[0]->value -= offset;
            }
            f.run->InsertStereo();
            const std::vector<StereoUnknown> list = RigUnknowns(f);
            // Twelve pose unknowns, two solved channels and one span of each kind.
            ASSERT_EQ(list.size(), 16u);
            if (offset != 0)
                ExpectGradient(f, list);
            else
                ExpectHessian(f, list);
        }
    }
}

TEST(StereoCameraRows, RowsTheFrameAsksFor) {
    const int kKeyed[6] = {1, 1, 1, 1, 1, 1};
    const int kLockedTilt[6] = {0, 0, 0, 0, 3, 0};
    const struct {
        const char* name;
        const int (*modes)[6];
        std::function<void(StereoFixture&)> setup;
        // Six columns are three turns and three moves. A rotation-only eye keeps the turns, a lone
        // tilt row reaches one turn of each eye, and a locked y takes one move from the left eye
        // without touching the right.
        int leftColumns, rightColumns;  // pose columns the rows reach
    } kCases[] = {
        {"every channel", &kKeyed, [](StereoFixture&) {}, 6, 6},
        {"rotation only", &kKeyed, [](StereoFixture& f) { f.Left().isTripod = f.Right().isTripod = 1; }, 3, 3},
        {"partner inactive", &kKeyed, [](StereoFixture& f) { f.Right().frameActive[kFrame] = 0; }, 0, 0},
        {"keyed on locked frames without the lock", &kLockedTilt, [](StereoFixture&) {}, 0, 0},
        {"keyed on locked frames with the lock", &kLockedTilt,
         [](StereoFixture& f) { f.LeftLens().stereoLockWords[kFrame] = 1 << kRigTilt; }, 1, 1},
        {"left eye's y locked", &kKeyed,
         [](StereoFixture& f) {
             ObjTrace& t = f.Left();
             t.lockBits.assign(t.nFrames, 0);
             t.lockBits[kFrame] = kLockY;
             t.hardLockBits = t.lockBits;
             // The lock values have to be present, since lock bits without them clear nothing.
             t.lockPos.assign(t.nFrames, {0, 0, 0});
         },
         5, 6},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        StereoFixture f;
        OneFrameRig(f, *c.modes, 0.01);
        c.setup(f);
        f.Layout();
        f.run->InsertStereo();
        auto reached = [&](ObjTrace& t) {
            const int k = f.Left().frameBlock[kFrame];
            int n = 0;
            // An eye with no pose in the left eye's block at kFrame has no columns there to count.
            if (t.frameBlock[kFrame] != k) return n;
            const Matrix& B = f.run->blockDiag[k];
            // A tripod has no move unknowns, so the count stops at its three turns and does not
            // read columns that are not its pose.
            for (int i = 0; i < (t.isTripod ? 3 : 6); ++i) {
                const int col = t.frameBlockCol[kFrame] + i;
                // A diagonal entry is a sum of squares, so it is above zero exactly when some row
                // reaches the column.
                n += B.data[col * B.cols + col] > 1e-12 ? 1 : 0;
            }
            return n;
        };
        EXPECT_EQ(reached(f.Left()), c.leftColumns);
        EXPECT_EQ(reached(f.Right()), c.rightColumns);
        std::vector<StereoGlobalTerm> terms;
        f.run->InsertStereoConstraint(f.right, kFrame, terms);
        EXPECT_TRUE(terms.empty()) << "the right eye adds nothing of its own";
    }
}

// The fixture's object pair sharing only kFrame, of the given kinds; with aligned, the right copy is
// placed on the left one's world pose.
void OneFrameObjects(StereoFixture& f, int leftKind, int rightKind, bool aligned) {
    for (int k = 0; k < 10; ++k)
        if (k != kFrame) f.Obj(1).frameActive[k] = 0;
    for (int eye = 0; eye < 2; ++eye) {
        ObjTrace& o = f.Obj(eye);
        const int kind = eye == 0 ? leftKind : rightKind;
        if (kind == kKindObjInWorld && o.kind != kind) {
            Vector X;
            Rot3 W;
            // Read before the kind is changed, because the same numbers mean a different pose
            // under the other kind. The object keeps its place in the world.
            WorldPose(o, kFrame, X, W);
            o.kind = kind;
            o.pos[kFrame] = X;
            o.rot[kFrame] = W;
        }
        // Sizes 1.5 and 2.5 differ, so scaling a move by the wrong object's size would show in the
        // derivatives.
        o.worldSize = 1.5 + eye;
    }
    if (!aligned) return;
    Vector X;
    Rot3 W;
    WorldPose(f.Obj(0), kFrame, X, W);
    ObjTrace& b = f.Obj(1);
    if (b.kind == kKindObjInWorld) {
        b.pos[kFrame] = X;
        b.rot[kFrame] = W;
        return;
    }
    const ObjTrace& cam = f.Right();
    const Vector& c = cam.pos[kFrame];
    // Undoes WorldPose for an object held relative to its camera: the world offset from the camera
    // is turned into camera axes. Both copies then have one world pose and no residual.
    b.pos[kFrame] = cam.rot[kFrame] * Vector{X.x - c.x, X.y - c.y, X.z - c.z};
    b.rot[kFrame] = cam.rot[kFrame] * W;
}

TEST(StereoObjectRows, RowsMatchTheErrorSumForEveryKindPair) {
    for (const auto& kinds : {std::pair{1, 1}, std::pair{1, 2}, std::pair{2, 1}, std::pair{2, 2}}) {
        SCOPED_TRACE(kinds.first * 10 + kinds.second);
        for (const bool aligned : {false, true}) {
            StereoFixture f(true);
            OneFrameObjects(f, kinds.first, kinds.second, aligned);
            f.Layout();
            f.run->InsertStereo();
            std::vector<StereoUnknown> list;
            // Both cameras are listed for every kind pair. An object placed directly in the world
            // does not depend on its camera, and the differences then expect no contribution from
            // that camera.
            AddPoseUnknowns(list, f.Left(), kFrame, "left camera");
            AddPoseUnknowns(list, f.Right(), kFrame, "right camera");
            AddPoseUnknowns(list, f.Obj(0), kFrame, "left object");
            AddPoseUnknowns(list, f.Obj(1), kFrame, "right object");
            // The camera pair is free, so the rig adds no rows of its own.
            if (aligned) {
                EXPECT_NEAR(f.Error(), 0, 1e-24);
                ExpectHessian(f, list);
            } else {
                ExpectGradient(f, list);
            }
        }
    }
}

TEST(StereoObjectRows, LockedRollAndInactivePairs) {
    StereoFixture f(true);
    OneFrameObjects(f, 1, 1, false);
    f.Obj(0).rollLocked = 1;
    f.Layout();
    f.run->InsertStereo();
    const int k = f.Obj(0).frameBlock[kFrame];
    const Matrix& B = f.run->blockDiag[k];
    const int roll = f.Obj(0).frameBlockCol[kFrame] + 2;
    EXPECT_EQ(B.data[roll * B.cols + roll], 0);
    // The neighbouring turn is not zero, which shows that the rows were added and that only roll
    // was cleared.
    EXPECT_NE(B.data[(roll - 1) * B.cols + roll - 1], 0);
    const int other = f.Obj(0).frameBlock[kFrame + 1];
    const Matrix& idle = f.run->blockDiag[other];
    for (int64_t i = 0; i < idle.size; ++i) ASSERT_EQ(idle.data[i], 0) << "the partner is inactive there";
}

TEST(StereoErrorSums, WeightsAreCountedWhateverTheResiduals) {
    StereoFixture f(true);
    const int kKeyed[6] = {1, 1, 1, 1, 1, 1};
    OneFrameRig(f, kKeyed, 0);
    f.Layout();
    double e = 0, w = 0;
    f.run->ComputeStereoError(0, &e, &w);
    EXPECT_NEAR(e, 0, 1e-24) << "at its keyed targets";
    double weights = 0;
    // The distance weight is divided by iodValue because its residual is relative to that scale.
    // With a scale of 1 the sum is 0.25 + 0.49 + 0.81 + 1.21 + 1.69 + 2.25 = 6.7.
    for (int n = 0; n < 6; ++n) weights += std::pow((0.5 + 0.2 * n) / (n == 0 ? f.LeftLens().iodValue : 1), 2);
    EXPECT_NEAR(w, weights, 1e-12);
    e = w = 0;
    f.run->ComputeStereoError(f.right, &e, &w);
    EXPECT_EQ(w, 0) << "the right eye";
    f.run->ComputeStereoObjError(f.leftObj, &e, &w);
    // The total is still 0 from the right eye's call, so this is the object pair's own weight: 12
    // per shared frame, and 120 for the ten frames below.
    EXPECT_EQ(w, 12) << "the one frame both cameras are active";
    StereoFixture all(true);
    all.Layout();
    e = w = 0;
    all.run->ComputeStereoObjError(all.leftObj, &e, &w);
    EXPECT_EQ(w, 120) << "ten shared frames";
    EXPECT_GT(e, 0);
}

// Field-of-view ties of a left lens with weight 2 against a constant right lens.
struct TiedLenses : StereoFixture {
    TiedLenses() {
        LensTrace& l = LeftLens();
        l.identiWeight = 2;
        for (LensTrace* lens : {&l, run->lenses[1].get()}) lens->lensMode = kLensFixed;
        l.focalScale = 1.2;
        run->lenses[1]->focalScale = 1.5;
    }
};

TEST(StereoFovTie, ConstantEyesShareOneRow) {
    TiedLenses f;
    f.Layout();
    const LensTrace& l = f.LeftLens();
    const LensTrace& r = *f.run->lenses[1];
    ASSERT_EQ(l.fovTie, 1);
    f.run->InsertStereo();
    // A constant lens has its focal unknown in a dense column, counted from the lens's base.
    const int h = l.lensBase + l.focalColumn, o = r.lensBase + r.focalColumn;
    const Matrix& G = f.run->reducedMatrix;
    const double* g = f.run->reducedRhs.data;
    // The tie is one row with -1 for the left eye and +1 for the right, weighted 2 * 2 = 4. The
    // scales differ by 1.5 - 1.2 = 0.3, which gives a right-hand side of 1.2 and an error of 4 *
    // 0.09 = 0.36.
    EXPECT_DOUBLE_EQ(G.data[h * G.cols + h], 4);
    EXPECT_DOUBLE_EQ(G.data[h * G.cols + o], -4);
    EXPECT_DOUBLE_EQ(G.data[o * G.cols + h], -4);
    EXPECT_DOUBLE_EQ(g[h], 4 * 0.3);
    EXPECT_DOUBLE_EQ(g[h] + g[o], 0);
    double e = 0, w = 0;
    f.run->IdenticalFOVError(&e, &w);
    EXPECT_DOUBLE_EQ(w, 4);
    EXPECT_NEAR(e, 4 * 0.09, 1e-12);

    TiedLenses unpaired;
    unpaired.Layout();
    // Cleared after Layout, so the tie's columns still exist and h from the first fixture, laid
    // out from the same inputs, is valid here too.
    unpaired.Left().stereoMode = 0;
    unpaired.run->InsertStereo();
    const Matrix& U = unpaired.run->reducedMatrix;
    EXPECT_EQ(U.data[h * U.cols + h], 0) << "no left eye, no tie";
}

TEST(StereoFovTie, AZoomingEyeTiesItsActiveFramesAndASoftLockFreesItsSide) {
    TiedLenses f;
    LensTrace& l = f.LeftLens();
    l.lensMode = kLensZoom;
    for (int k = 0; k < 10; ++k) l.focalActive[k] = k < 4;
    // Has to agree with the flags above, since the tie's weight is shared out over the active
    // frames.
    l.nFocalActive = 4;
    l.fovLockWeight.assign(10, 0);
    l.fovLockWeight[2] = 1;
    f.Layout();
    ASSERT_EQ(l.fovTie, 1);
    double e = 0, w = 0;
    f.run->IdenticalFOVError(&e, &w);
    // Each of the four rows has a weight of 1, so the total equals that of the single row between
    // constant eyes.
    EXPECT_DOUBLE_EQ(w, 4) << "four rows of weight 2/2";
    f.run->InsertStereo();
    const LensTrace& r = *f.run->lenses[1];
    const int o = r.lensBase + r.focalColumn;
    for (int k = 0; k < 10; ++k) {
        SCOPED_TRACE(k);
        const int b = l.focalBlock[k];
        if (k >= 4) {
            EXPECT_LT(b, 0);
            continue;
        }
        const Matrix& B = f.run->blockDiag[b];
        const int c = l.focalBlockCol[k];
        // The soft lock at frame 2 clears only the zooming eye's column. Its row remains, so the
        // weight above and the constant eye's entry below still count four rows.
        EXPECT_DOUBLE_EQ(B.data[c * B.cols + c], k == 2 ? 0 : 1.2 * 1.2) << "(v·focalScale)^2, v = 1";
        const Matrix& C = f.run->blockGlobalCoupling[b];
        // The coupling matrix leaves out the point columns, so a dense column is shifted down by
        // pointUnknowns.
        EXPECT_DOUBLE_EQ(C.data[c * C.cols + o - f.run->pointUnknowns], k == 2 ? 0 : -1.2 * 1);
    }
    EXPECT_DOUBLE_EQ(f.run->reducedMatrix.data[o * f.run->reducedMatrix.cols + o], 4) << "the constant eye, 4 rows";
}

// Everything InsertStereo writes, for comparison.
std::vector<double> Equations(Crank& run) {
    std::vector<double> all;
    auto add = [&all](const Matrix& m) { all.insert(all.end(), m.data, m.data + m.size); };
    add(run.reducedMatrix);
    add(run.reducedRhs);
    for (int b = 0; b < run.blockCount; ++b) {
        add(run.blockDiag[b]);
        add(run.blockGlobalCoupling[b]);
        add(run.blockRhs[b]);
    }
    return all;
}

TEST(StereoDriver, SerialAndPooledRowsAreBitIdentical) {
    std::vector<double> first;
    ForEachPool([&](PoolKind pool) {
        SCOPED_TRACE(PoolName(pool));
        // All ten frames are shared here, unlike in the one-frame tests, so a pool has several
        // frames' rows to divide.
        StereoFixture f(true);
        LensTrace& lens = f.LeftLens();
        const int modes[6] = {2, 1, 1, 2, 1, 1};
        for (int n = 0; n < 6; ++n) {
            lens.chanMode[n] = modes[n];
            lens.chanValue[n].assign(10, 0.1 * n);
            lens.chanWeight[n].assign(10, 1);
        }
        f.Layout();
        f.run->InsertStereo();
        const std::vector<double> now = Equations(*f.run);
        // The first pool's result is the reference for the others.
        if (first.empty()) {
            first = now;
            return;
        }
        // Must stop on a mismatch, because memcmp reads the same number of bytes from both
        // vectors.
        ASSERT_EQ(now.size(), first.size());
        // Bytes are compared, not values within a tolerance: the order in which rows are summed
        // may not depend on the pool.
        EXPECT_EQ(std::memcmp(now.data(), first.data(), now.size() * sizeof(double)), 0);
    });
}

TEST(StereoRigMeans, SolvedChannelsAndSpansStartAtTheirMeans) {
    StereoFixture f;
    f.Layout();
    EXPECT_EQ(f.Left().stereoSolved, 1);
    EXPECT_EQ(f.LeftLens().iodValue, 1) << "nothing solved or held: the distance scale stays";
    StereoFixture g;
    LensTrace& lens = g.LeftLens();
    lens.chanMode[kRigVergence] = 2;
    lens.stereoLockWords.assign(10, 0);
    // Frames 2, 3 and 4 form one distance span, whose value is the mean over those three frames
    // alone.
    for (int k = 2; k < 5; ++k) lens.stereoLockWords[k] = 64;
    lens.iodHold = lens.ConfigStereoHold(64, lens.iodSpans);
    double distance = 0, span = 0, vergence = 0;
    for (int k = 0; k < 10; ++k) {
        const std::vector<double> six = Actuals(g, k);
        distance += six[0] / 10;
        vergence += six[kRigVergence] / 10;
        if (k >= 2 && k < 5) span += six[0] / 3;
    }
    // The second round shows that the means are not accumulated from one layout to the next.
    for (int layout = 0; layout < 2; ++layout) {
        g.Layout();
        // The distance mean is filled although vergence is the only solved channel.
        EXPECT_NEAR(lens.stereoMeans[0], distance, 1e-12);
        EXPECT_NEAR(lens.stereoMeans[kRigVergence], vergence, 1e-12);
        EXPECT_NEAR(lens.iodSpans[0]->value, span, 1e-12) << "measured afresh at every layout";
        // With the distance held, its scale comes from the span and not from the mean over all ten
        // frames.
        EXPECT_EQ(lens.iodValue, lens.iodSpans[0]->value);
    }
}

}  // namespace
