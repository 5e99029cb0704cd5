/*
 * Compares every derivative block of a measured observation with central differences, for each
 * pairing of a lens with a pose case, then checks special situations one by one. Unknowns extends
 * the pose and point list with whatever lens parameters the scene solves for. Derivatives of
 * shared and per-frame lens parameters are read from the scene's scratch storage, which holds the
 * latest measurement only, so reading must follow the measurement it belongs to. The remaining
 * tests cover rejected observations, locks, rolling shutter and the placement of blocks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "FiniteDifferences.h"

namespace {

void AddLensColumn(std::vector<Unknown>& list, PartialsScene& s, const char* name, int column, double* value) {
    // A negative column means the parameter is not solved for, so there is no derivative to check.
    if (column < 0) return;
    list.push_back({name, [value](double d) { *value += d; },
                    [&s, column](const MeasurementRows&) { return s.LensColumn(column); }, false});
}

// The entries point into the lens and its parameter traces, so the scene must stay alive and its
// containers must not be resized while the list is in use.
std::vector<Unknown> Unknowns(PartialsScene& s) {
    std::vector<Unknown> list = PoseAndPointUnknowns(s);
    LensTrace& L = s.Lens();
    AddLensColumn(list, s, "focal scale", L.focalColumn, &L.focalScale);
    AddLensColumn(list, s, "rolling shutter", L.rollingColumn, &L.rollingShutter);
    if (L.isZoom)
        list.push_back({"field of view", [&L](double d) { L.focal[kMeasuredFrame] += d; },
                        [](const MeasurementRows& r) { return QvPoint{r.fov[0], r.fov[1]}; }, false});
    SolverLensModel& m = L.model;
    AddLensColumn(list, s, "k", L.kColumn, &m.k);
    AddLensColumn(list, s, "cubic", L.cubicColumn, &m.cubic);
    AddLensColumn(list, s, "quartic", L.quarticColumn, &m.quartic);
    AddLensColumn(list, s, "centre x", L.centerColumn, &m.centerX);
    // The two centre coordinates occupy consecutive columns. Without the test, a column of -1
    // would turn into 0 and pass as a real one.
    AddLensColumn(list, s, "centre y", L.centerColumn < 0 ? -1 : L.centerColumn + 1, &m.centerY);
    AddLensColumn(list, s, "eccentricity", L.eccentricityColumn, &m.eccentricity);
    AddLensColumn(list, s, "squeeze", L.squeezeColumn, &m.squeeze);
    AddLensColumn(list, s, "squeeze distance", L.anamorphicDistanceColumn, &m.anamorphicDistance);
    for (size_t i = 0; i < L.coeffs.size(); ++i) {
        ParmTrace& c = *L.coeffs[i];
        const std::string name = "coefficient " + std::to_string(i);
        if (c.mode == kParmFixed) AddLensColumn(list, s, name.c_str(), c.keys[0].column, &c.keys[0].value);
        // The fisheyes find their angle by a search that stops within 1e-8: their output follows the
        // coefficients only over larger steps, and only to about 1e-5.
        if (L.advLensType >= kLensFisheyeStereographic && !list.empty() && list.back().name == name) {
            list.back().step = 1e-3;
            list.back().tolerance = 1e-5;
        }
        // The value at the frame has its own unknown, stored with the frame's lens columns instead
        // of the shared ones.
        if (c.perFrameId >= 0)
            list.push_back({name + " at the frame", [&c](double d) { c.perFrame[kMeasuredFrame].value += d; },
                            [&s, &c](const MeasurementRows&) { return s.FrameLensColumn(c.perFrameId); }, false});
    }
    ParmTrace* distance = L.anamorphTrace.get();
    if (distance && distance->mode == kParmFixed)
        AddLensColumn(list, s, "anamorphic distance", distance->keys[0].column, &distance->keys[0].value);
    if (distance && distance->perFrameId >= 0)
        list.push_back({"anamorphic distance at the frame", [distance](double d) { distance->perFrame[kMeasuredFrame].value += d; },
                        [&s, distance](const MeasurementRows&) { return s.FrameLensColumn(distance->perFrameId); }, false});
    return list;
}

const int kLenses[] = {kClassicNull, kClassicQuad, kClassicMaxi, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

TEST(MeasurementPartials, EveryBlockMatchesFiniteDifferencesForEveryLensAndLockCase) {
    unsigned seed = 1;
    for (const int lens : kLenses)
        for (const auto& c : kPoseCases) {
            PartialsSetup setup = c.setup;
            setup.lens = lens;
            SCOPED_TRACE(testing::Message() << "lens " << lens << ", " << c.name);
            // A new seed for each of the 14 * 11 = 154 combinations varies the scene while keeping
            // a failing one reproducible, as long as the tables keep their order.
            PartialsScene s(setup, seed++);
            // Checked so that the distance unknowns are really present for these lenses; otherwise
            // Unknowns would silently leave them out.
            const bool anamorphic = lens == 3 || lens == 5 || lens == 7 || lens == 8;
            EXPECT_EQ(s.Lens().anamorphTrace != nullptr, anamorphic);
            ExpectFiniteDifferences(Unknowns(s), [&s](MeasurementRows& rows) { return s.Measure(rows); });
        }
}

// The scene is constructed directly in the caller's variable, with no copy or move.
PartialsScene Scene(void (*change)(PartialsSetup&), unsigned seed = 3) {
    PartialsSetup c;
    change(c);
    return PartialsScene(c, seed);
}

TEST(MeasurementPartials, AZeroOrDamagedWeightOrAnUnknownLensTypeAddsNothing) {
    for (const float weight : {0.0f, std::nanf(""), std::numeric_limits<float>::infinity()}) {
        PartialsScene s(PartialsSetup{});
        // Observations take three floats per frame with the weight last, so frame f's weight is at
        // 3 * f + 2.
        s.Point().obs[3 * kMeasuredFrame + 2] = weight;
        MeasurementRows rows;
        EXPECT_FALSE(s.Measure(rows)) << weight;
    }
    PartialsSetup radial;
    radial.lens = kLensRadial4;
    PartialsScene s(radial);
    // Changed after the scene is built, so the scene itself is set up with a valid type and only
    // the measurement meets the unknown one.
    s.Lens().advLensType = kLensTypeCount + 1;
    MeasurementRows rows;
    EXPECT_FALSE(s.Measure(rows));
}

TEST(MeasurementPartials, AHardFieldOfViewLockZeroesTheScaleAndFieldOfViewColumnsASoftOneKeepsThem) {
    for (const int lens : {int(kClassicMaxi), int(kLensRadial4)})
        for (const double weight : {0.0, 0.5}) {
            SCOPED_TRACE(testing::Message() << "lens " << lens << " weight " << weight);
            PartialsSetup c;
            c.lens = lens;
            c.zoom = true;
            PartialsScene s(c);
            LensTrace& L = s.Lens();
            L.fovLockData.assign(L.nFrames, 1.2);
            // A weight of zero denotes the hard lock, not an absent one; a positive weight makes
            // it soft.
            L.fovLockWeight.assign(L.nFrames, weight);
            MeasurementRows rows;
            ASSERT_TRUE(s.Measure(rows));
            const QvPoint scale = s.LensColumn(L.focalColumn);
            // The hard lock must clear all four values, while the soft one passes as soon as any
            // of them is nonzero.
            EXPECT_EQ(weight == 0, scale.x == 0 && scale.y == 0 && rows.fov[0] == 0 && rows.fov[1] == 0);
        }
}

TEST(MeasurementPartials, RollingShutterMotionFromTheObservedNeighbours) {
    const struct {
        const char* name;
        int frame;
        std::vector<int> unobserved;
        bool moves;
    } kCases[] = {
        {"first frame, forward", 0, {}, true},
        {"last frame, backward", 9, {}, true},
        {"no observed neighbour", 4, {3, 5}, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        PartialsScene s = Scene([](PartialsSetup& p) { p.rolling = true; });
        PtTrace& pt = s.Point();
        for (int f : c.unobserved) pt.obs[3 * f + 2] = 0;
        LensTrace& L = s.Lens();
        L.rollingShutter = 0.2;
        MeasurementRows still, rolling;
        ASSERT_TRUE(s.Measure(still));  // makes the lens evaluator and sizes the scratch
        const int column = L.rollingColumn;
        // Without a column the rolling term drops out, which gives the reference residual for the
        // same frame. Restoring the column afterwards brings the term back.
        L.rollingColumn = -1;
        // Called directly because the frame varies by case, which the scene's Measure does not
        // take as an argument.
        ASSERT_TRUE(MeasureObservation(*s.run, ResolveLens(L, nullptr), 0, c.frame, 0, s.scratch, still));
        L.rollingColumn = column;
        ASSERT_TRUE(MeasureObservation(*s.run, ResolveLens(L, nullptr), 0, c.frame, 0, s.scratch, rolling));
        EXPECT_EQ(still.residual[0] != rolling.residual[0], c.moves);
        // Refers to the rolling measurement because that ran last; swapping the two calls would
        // read the wrong derivative.
        const QvPoint derivative = s.LensColumn(column);
        EXPECT_EQ(derivative.x != 0 || derivative.y != 0, c.moves);
    }
}

TEST(MeasurementPartials, APerFrameDistanceWithoutPerFrameColumnsAddsNothing) {
    PartialsScene s = Scene([](PartialsSetup& p) {
        p.lens = kLensAnamorphic6;
        p.perFrameAnamorphic = true;
    });
    LensTrace& L = s.Lens();
    ASSERT_TRUE(L.anamorphTrace && L.anamorphTrace->perFrameId >= 0);
    // The track still varies by frame, but this frame now has no columns to put its derivative in.
    L.perFrameBlockCol[kMeasuredFrame] = -1;
    MeasurementRows rows;
    s.scratch.work[PartialCache::kFrameLens].Resize(2, L.nPerFrameTracks);
    // Seven serves as a marker: if it survives the measurement, nothing was written there.
    std::fill(s.scratch.work[PartialCache::kFrameLens].data, s.scratch.work[PartialCache::kFrameLens].data + 2, 7.0);
    ASSERT_TRUE(s.Measure(rows));
    const QvPoint untouched = s.FrameLensColumn(L.anamorphTrace->perFrameId);
    EXPECT_EQ(untouched.x, 7);
    EXPECT_EQ(untouched.y, 7);
    // The storage must not be listed as a frame block either, or the marker values would be
    // accumulated as derivatives.
    for (int i = 0; i < rows.frameCount; ++i) EXPECT_NE(rows.frameBlocks[i].data, s.scratch.work[PartialCache::kFrameLens].data);
}

// Where the blocks go: the frame block's columns, shared positions among the globals, the lens's
// globals, and nothing of a world-locked object's camera at a frame where it is not solved.
TEST(MeasurementPartials, BlocksAreListedAtTheirColumns) {
    PartialsScene s = Scene([](PartialsSetup& p) {
        p.kind = kKindObjInWorld;
        p.zoom = true;
    });
    ObjTrace& o = s.Measured();
    ObjTrace& cam = s.Camera();
    const int f = kMeasuredFrame;
    MeasurementRows rows;
    ASSERT_TRUE(s.Measure(rows));
    ASSERT_EQ(rows.frameCount, 3);
    // The camera takes frame columns 0 to 5, the object 6 to 11 and the field of view 12. The list
    // order differs from the column order, with the object first.
    EXPECT_EQ(rows.frameColumns[0], 6);
    EXPECT_EQ(rows.frameBlocks[0].cols, 6);
    EXPECT_EQ(rows.frameColumns[1], 0) << "the camera";
    EXPECT_EQ(rows.frameColumns[2], 12) << "the field of view";
    ASSERT_EQ(rows.globalCount, 1);
    EXPECT_EQ(rows.globalColumns[0], s.Lens().lensBase);
    EXPECT_EQ(rows.pointColumn, 3);

    o.holdBlock.assign(o.nFrames, -1);
    // A value of -1 keeps a frame's position in the frame block; 40 moves this frame's position to
    // the shared columns starting there.
    o.holdBlock[f] = 40;
    // The camera is not solved at this frame, so its block disappears from the list while the
    // others keep their columns.
    cam.frameActive[f] = 0;
    ASSERT_TRUE(s.Measure(rows));
    ASSERT_EQ(rows.frameCount, 2);
    EXPECT_EQ(rows.frameBlocks[0].cols, 3) << "the position is shared";
    EXPECT_EQ(rows.frameColumns[1], 12);
    ASSERT_EQ(rows.globalCount, 2);
    EXPECT_EQ(rows.globalColumns[0], 40);
    // The shared position is a view of columns 3 to 5 of the object's own derivative rows, not a
    // copy, so rows must outlive its use.
    EXPECT_EQ(rows.globalBlocks[0].data, &rows.object[0][3]);

    // A field-of-view unknown in another block is not this observation's.
    s.Lens().focalBlock[f] = 0;
    ASSERT_TRUE(s.Measure(rows));
    // Only the object's rotation is left, its position being shared and its camera inactive.
    EXPECT_EQ(rows.frameCount, 1);
}

}  // namespace
