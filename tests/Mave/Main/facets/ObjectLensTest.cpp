/*
 * Checks how a camera's stored fields and keyed coefficients become the lens model of one frame,
 * and how the scene decides whether that lens is animated. A classic lens is read from plain
 * fields of the camera, while an advanced one is read from coefficient channels whose keys are
 * interpolated at the frame. Field 138 chooses between them, and the channels have to be remade
 * after it changes. The remaining tests cover the order in which field-of-view lists are read, the
 * anamorphic distance channel, and what the two kinds of reset clear or leave.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "FacetScene.h"
#include "Mave/Main/facets/KeyAccessor.h"
#include "Mave/Main/facets/ObjectKeys.h"
#include "Mave/Main/lens/SolverLensModel.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

class ObjectLens : public ::testing::Test {
  protected:
    void SetUp() override {
        camera = scene.NewCamera();
        // Field 2 of the camera holds its shot. The tests need it to set the pixel aspect and the
        // last frame.
        shot = scene.GetI(3, camera, 2);
    }
    // The type has to be stored before the reset, because the reset makes the channels that belong
    // to the type it finds.
    void SetType(int type) {
        scene.Set(DT_INT, &type, 4, 3, camera, 138);
        scene.ResetObjAdvLensParms(camera, 1);
    }
    void SetDbl(int i0, int i1, int i2, double v) { scene.Set(DT_DBL, &v, 8, i0, i1, i2); }
    void SetInt(int i0, int i1, int i2, int v) { scene.Set(DT_INT, &v, 4, i0, i1, i2); }
    // Replaces field-of-view list `field` by one element per frame.
    void Fovs(int field, std::initializer_list<double> fovs) {
        // The prototype has valid 0, so an element counts as a value only once the loop below has
        // written it.
        const FovKey prototype = {0, 0, 1};
        scene.SetList(DT_FOVKEY, &prototype, sizeof prototype, 3, camera, field);
        int f = 0;
        for (double v : fovs) {
            const FovKey key = {v, 1, 1};
            scene.Set(DT_FOVKEY, &key, sizeof key, 3, camera, field, f++);
        }
    }
    SolverLensModel Lens(int frame) {
        SolverLensModel lens;
        // Filling the model with a junk pattern exposes a member that GetObjLensModel leaves
        // unwritten, which could otherwise pass as zero.
        std::memset(&lens, 0x5A, sizeof lens);
        scene.GetObjLensModel(camera, frame, lens);
        return lens;
    }

    FacetScene scene;
    Pint camera = 0;
    ShInt shot = 0;
};

TEST_F(ObjectLens, ANewClassicCameraHasTheNeutralClassicLens) {
    SetDbl(1, shot, 15, 1.5);
    const SolverLensModel lens = Lens(3);
    EXPECT_EQ(lens.type, kLensClassic);
    EXPECT_EQ(lens.k, 0);
    EXPECT_EQ(lens.cubic, 0);
    EXPECT_EQ(lens.quartic, 0);
    EXPECT_EQ(lens.centerX, 0);
    EXPECT_EQ(lens.centerY, 0);
    EXPECT_EQ(lens.eccentricity, 1);
    EXPECT_EQ(lens.anamorphicDistance, 1.7320508075688774) << "squash 1/tan(pi/6)";
    EXPECT_EQ(lens.squeeze, 1) << "squash slope";
    EXPECT_EQ(lens.focalRelative, 0);
    for (int n = 0; n < 23; ++n) EXPECT_EQ(lens.adv[n], 0) << n;
    EXPECT_EQ(lens.adv[23], 1.5) << "the shot's pixel aspect";
}

TEST_F(ObjectLens, TheClassicLensComesFromPlainFields) {
    SetDbl(3, camera, 12, 0.1);
    SetDbl(3, camera, 117, 0.2);
    SetDbl(3, camera, 118, 0.3);
    const double centre[2] = {0.01, -0.02};
    scene.Set(DT_PNT, centre, sizeof centre, 3, camera, 119);
    // The distance is 1/tan of half this angle: pi/2 gives 1/tan(pi/4) = 1, and the pi/3 of a new
    // camera gives 1.732.
    SetDbl(3, camera, 121, kPi / 2);
    SetDbl(3, camera, 122, 0.7);
    // Sets bit 8 along with the eight bits below it; the check after the loop keeps those eight
    // and drops bit 8.
    SetInt(3, camera, 13, 0x1FF);
    // The stored value is squared with its sign kept: -0.5 becomes -0.25 and 2 becomes 4.
    const struct { double stored, used; } kEccentricity[] = {{-0.5, -0.25}, {0.5, 0.25}, {2, 4}, {0, 0}};
    for (const auto& e : kEccentricity) {
        SCOPED_TRACE(e.stored);
        SetDbl(3, camera, 120, e.stored);
        // Classic fields have no keys, so both frames must give the same lens.
        for (int frame : {0, 9}) {
            const SolverLensModel lens = Lens(frame);
            EXPECT_EQ(lens.eccentricity, e.used);
            EXPECT_EQ(lens.k, 0.1);
            EXPECT_EQ(lens.cubic, 0.2);
            EXPECT_EQ(lens.quartic, 0.3);
            EXPECT_EQ(lens.centerX, 0.01);
            EXPECT_EQ(lens.centerY, -0.02);
            EXPECT_DOUBLE_EQ(lens.anamorphicDistance, 1);
            EXPECT_EQ(lens.squeeze, 0.7);
            EXPECT_EQ(lens.focalRelative, 1);
        }
    }
    SetInt(3, camera, 13, 0xFF);
    EXPECT_EQ(Lens(0).focalRelative, 0) << "only bit 8 is the zoom flag";
}

TEST_F(ObjectLens, EveryAdvancedModelFillsItsOwnCoefficientsAtTheFrame) {
    SetDbl(1, shot, 15, 2.0);
    SetDbl(3, camera, 12, 0.4);  // classic values play no part in advanced models
    for (int type = 2; type <= 12; ++type) {
        SCOPED_TRACE(type);
        SetType(type);
        const int count = AdvLensCoefficientCount(type);
        ASSERT_EQ(scene.GetCount(3, camera, 139), count);
        SolverLensModel lens = Lens(5);
        for (int n = 0; n < count; ++n)
            EXPECT_EQ(lens.adv[n], AdvLensNeutralValue(type, n)) << "unkeyed " << n;
        for (int n = 0; n < count; ++n) {
            // Keys of 0.01 (n + 1) at frame 0 and 0.02 (n + 1) at frame 10 meet at 0.015 (n + 1)
            // at frame 5. The factor n + 1 gives each coefficient its own value, so swapped
            // channels would show.
            scene.SetObjAdvLensParm(n, camera, 0, 0.01 * (n + 1));
            scene.SetObjAdvLensParm(n, camera, 10, 0.02 * (n + 1));
        }
        lens = Lens(5);
        EXPECT_EQ(lens.type, type);
        for (int n = 0; n < count; ++n) EXPECT_DOUBLE_EQ(lens.adv[n], 0.015 * (n + 1)) << n;
        // Slots that the model does not use must read 0. Slot 23 is no coefficient here but
        // carries the pixel aspect.
        for (int n = count; n < 23; ++n) EXPECT_EQ(lens.adv[n], 0) << n;
        EXPECT_EQ(lens.adv[23], 2.0);
        EXPECT_EQ(lens.k, 0);
        EXPECT_EQ(lens.anamorphicDistance, 1.7320508075688774);
        EXPECT_DOUBLE_EQ(Lens(20).adv[count - 1], 0.02 * count) << "held after the last key";
        EXPECT_EQ(scene.ObjAdvLensParmKeyFrame(count - 1, camera, 1), 10);
        EXPECT_EQ(scene.ObjAdvLensParmKeyFrame(count - 1, camera, 2), -1) << "past the keys: the prototype's";
    }
    // Spells out two neutral values as numbers, since the loop above compares with
    // AdvLensNeutralValue and would follow any change to it.
    SetType(4);
    EXPECT_EQ(Lens(0).adv[3], 1);
    EXPECT_EQ(Lens(0).adv[4], 1);
    // Numbers outside the known types are passed through unchanged, with a neutral lens and the
    // pixel aspect still filled in.
    for (int type : {0, 13, -1}) {
        SetInt(3, camera, 138, type);
        const SolverLensModel lens = Lens(0);
        EXPECT_EQ(lens.type, type);
        EXPECT_EQ(lens.adv[0], 0);
        EXPECT_EQ(lens.adv[23], 2.0);
        EXPECT_EQ(lens.eccentricity, 1);
    }
}

TEST_F(ObjectLens, AClassicLensIsAnimatedWhenItsFieldOfViewChanges) {
    const struct {
        int zoomFlag;
        double slope;
        bool varies;
        // The answer is 1 when the field of view varies and either the zoom flag is set or the
        // slope is not 0. A constant field of view gives 0 whatever the other two are.
        int want;
    } kCases[] = {
        {1, 1, false, 0}, {0, 1, false, 0}, {1, 1, true, 1},
        {0, 1, true, 1},  {0, 0, true, 0},  {1, 0, true, 1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.zoomFlag << " " << c.slope << " " << c.varies);
        SetInt(3, camera, 13, c.zoomFlag << 8);
        SetDbl(3, camera, 122, c.slope);
        if (c.varies)
            Fovs(9, {0.8, 0.8, 0.8, 0.9, 0.8, 0.8, 0.8, 0.8, 0.8, 0.8});
        else
            Fovs(9, {0.8, 0.8, 0.8, 0.8, 0.8, 0.8, 0.8, 0.8, 0.8, 0.8});
        EXPECT_EQ(scene.ObjHasAnimatedLensDistortion(camera), c.want);
    }
    // The last case left the zoom flag set, so this list, which changes at frame 3, would count as
    // animated if the shot reached that far.
    Fovs(9, {0.8, 0.8, 0.8, 0.9, 0.8, 0.8, 0.8, 0.8, 0.8, 0.8});
    // Shot field 3 is the last frame, not a count: 2 leaves frames 0 to 2, which are all 0.8.
    SetInt(1, shot, 3, 2);
    EXPECT_EQ(scene.ObjHasAnimatedLensDistortion(camera), 0) << "the change lies past the shot's frames";
    SetInt(1, shot, 3, 0);
    EXPECT_EQ(scene.ObjHasAnimatedLensDistortion(camera), 0) << "a shot of one frame";
    SetInt(1, shot, 3, 50);
    Fovs(9, {0.8, 0.8, 0.8});
    Fovs(10, {0.8});
    EXPECT_EQ(scene.ObjHasAnimatedLensDistortion(camera), 0) << "frames past the list read its last element";
}

TEST_F(ObjectLens, AnAdvancedLensIsAnimatedWhenACoefficientChanges) {
    SetType(6);
    EXPECT_EQ(scene.ObjHasAnimatedLensDistortion(camera), 0);
    scene.SetObjAdvLensParm(7, camera, 0, 0.1);
    // Having two keys is not enough; the values have to differ. Frame 9 is the last frame of a new
    // shot, so a change there is still seen.
    scene.SetObjAdvLensParm(7, camera, 9, 0.1);
    EXPECT_EQ(scene.ObjHasAnimatedLensDistortion(camera), 0) << "equal keys";
    scene.SetObjAdvLensParm(7, camera, 9, 0.2);
    EXPECT_EQ(scene.ObjHasAnimatedLensDistortion(camera), 1);
    EXPECT_EQ(scene.ObjHasAnimatedAdvLensDistortion(camera), 1);
    // The unequal keys are still stored, but the advanced check answers 0 once the type is
    // classic.
    SetInt(3, camera, 138, 1);
    EXPECT_EQ(scene.ObjHasAnimatedAdvLensDistortion(camera), 0);
}

TEST_F(ObjectLens, FieldOfViewReadsTheSolvedListThenTheSeedList) {
    double fov = -1;
    // The result is the element's valid: 2 for a key, 1 for a filled-in value.
    EXPECT_EQ(scene.GetObjFOV(camera, 0, fov), 2) << "the seed list holds the camera's key";
    EXPECT_EQ(fov, kPi / 4);
    EXPECT_EQ(scene.GetObjFOV(camera, 5, fov), 1) << "filled in from the key";
    EXPECT_EQ(fov, kPi / 4);
    std::initializer_list<double> twenty = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0,
                                            1.1, 1.2, 1.3, 1.4, 1.5, 1.6, 1.7, 1.8, 1.9, 2.0};
    // Once the solved list has elements it is read instead of the seed list, and frames outside it
    // are clamped to its ends.
    Fovs(9, twenty);
    EXPECT_EQ(scene.GetObjFOV(camera, 50, fov), 1);
    EXPECT_EQ(fov, 2.0);
    scene.GetObjFOV(camera, 3, fov);
    EXPECT_EQ(fov, 0.4);
    scene.GetObjFOV(camera, -4, fov);
    EXPECT_EQ(fov, 0.1) << "a negative frame reads the first element";
}

TEST_F(ObjectLens, AnamorphicDistancePresence) {
    const struct {
        std::initializer_list<std::pair<int, double>> keys;
        // 0 means no keys or only zeros, 1 a constant distance other than zero, and 2 a distance
        // that changes. A NaN equals no other value, so it counts as a change.
        int want;
    } kCases[] = {
        {{}, 0},
        {{{0, 0.5}}, 1},
        {{{0, 0.0}}, 0},
        {{{0, 0.5}, {10, 0.7}}, 2},
        {{{0, 0.5}, {10, 0.5}}, 1},
        {{{0, 0.0}, {10, 0.0}}, 0},
        {{{0, 0.5}, {10, std::numeric_limits<double>::quiet_NaN()}}, 2},
    };
    for (const auto& c : kCases) {
        // Remaking the list empties the channel between cases. The prototype's frame of -1 is also
        // what a key index outside the list reports.
        const GenKey prototype = {{0, 0, 0}, -1, 1};
        scene.SetList(DT_GENKEY, &prototype, 32, 3, camera, 268);
        for (const auto& k : c.keys) scene.SetObjAnamorphDistance(camera, k.first, k.second);
        EXPECT_EQ(scene.ObjHasAnamorphDistance(camera), c.want) << c.keys.size() << " keys";
    }
    // These checks read the channel as the last case left it, with keys at frames 0 and 10, so
    // reordering the cases can break them.
    EXPECT_EQ(scene.ObjAnamorphDistanceKeyFrame(camera, 0), 0);
    EXPECT_EQ(scene.ObjAnamorphDistanceKeyFrame(camera, 1), 10);
    EXPECT_EQ(scene.ObjAnamorphDistanceKeyFrame(camera, 2), -1);
    EXPECT_EQ(scene.ObjAnamorphDistanceKeyFrame(camera, -1), -1);
    EXPECT_EQ(scene.GetObjAnamorphDistance(camera, 0), 0.5);
}

TEST_F(ObjectLens, ClearingSolvedCoefficientsFollowsTheirSolveModes) {
    SetType(3);
    // Channel n keeps its solve mode in element n of field 139 and its keys in field 140 + n, so
    // channel 20 is field 160.
    const char kModes[] = {1, 0, 3};
    for (int n = 0; n < 3; ++n) scene.Set(DT_CHAR, &kModes[n], 1, 3, camera, 139, n);
    const char mode2 = 2;
    scene.Set(DT_CHAR, &mode2, 1, 3, camera, 139, 20);
    for (int n : {0, 1, 20}) {
        scene.SetObjAdvLensParm(n, camera, 0, 0.3);
        scene.SetObjAdvLensParm(n, camera, 8, 0.6);
    }
    // Channel 2 has mode 3 but no keys, so only channel 20 is counted. Channel 0 loses its keys,
    // yet as a mode-1 channel it does not add to the result.
    EXPECT_EQ(scene.ResetObjAdvLensParms(camera, 3), 1) << "one mode-2 or mode-3 channel had keys";
    EXPECT_EQ(scene.GetCount(3, camera, 140), 0) << "mode 1: keys deleted";
    EXPECT_EQ(scene.GetObjAdvLensParm(0, camera, 8), 0);
    EXPECT_EQ(scene.GetCount(3, camera, 141), 2) << "mode 0: untouched";
    EXPECT_EQ(scene.GetObjAdvLensParm(1, camera, 8), 0.6);
    ASSERT_EQ(scene.GetCount(3, camera, 160), 2) << "mode 2: keys kept";
    // The mode-2 channel keeps its key frames while both values go back to the neutral 1.
    for (int frame : {0, 8}) EXPECT_EQ(scene.GetObjAdvLensParm(20, camera, frame), 1.0);
    EXPECT_EQ(scene.ObjAdvLensParmKeyFrame(20, camera, 1), 8);

    // Channel 1 already has keys at 0 and 8, so this one makes three, the count that must survive
    // the next reset.
    scene.SetObjAdvLensParm(1, camera, 4, 0.2);
    scene.SetObjAdvLensParm(20, camera, 4, 0.2);
    EXPECT_GT(scene.ResetObjAdvLensParms(camera, 2), 0);
    EXPECT_EQ(scene.GetCount(3, camera, 160), 0) << "kind 2 remakes mode-2 channels";
    EXPECT_EQ(scene.GetCount(3, camera, 141), 3) << "and leaves mode-0 channels";

    // Resetting a single channel drops its keys, after which a read gives the neutral value, 1 for
    // this coefficient and not 0.
    scene.SetObjAdvLensParm(21, camera, 4, 0.2);
    EXPECT_EQ(scene.ResetObjAdvLensParm(21, camera), 1);
    EXPECT_EQ(scene.GetCount(3, camera, 161), 0);
    EXPECT_EQ(scene.GetObjAdvLensParm(21, camera, 4), 1.0) << "the neutral scale";

    SetInt(3, camera, 138, 1);
    EXPECT_EQ(scene.ResetObjAdvLensParms(camera, 3), 0) << "the classic model has no coefficients";
}

TEST_F(ObjectLens, LensResetWritesOnlyTheChosenFields) {
    // Pairs each flag with the field it resets and the value written. The bits do not follow field
    // order: 0x20 goes with 122 and 0x40 with 121. Bit 0x8 resets the centre, which is a point and
    // so is tested separately below.
    const struct {
        int flags;
        int field;
        double value;
    } kBits[] = {{0x1, 12, 0},         {0x2, 117, 0},  {0x4, 118, 0}, {0x10, 120, 1},
                 {0x40, 121, kPi / 3}, {0x20, 122, 1}, {0x80, 123, 0}};
    for (const auto& b : kBits) {
        SCOPED_TRACE(b.flags);
        // None of the reset values is 9, so a field that still reads 9 was not touched.
        for (const auto& other : kBits) SetDbl(3, camera, other.field, 9);
        SetInt(3, camera, 13, 7);
        SetInt(3, camera, 124, 7);
        scene.ResetLensDistortion(camera, b.flags);
        for (const auto& other : kBits)
            EXPECT_EQ(scene.GetD(3, camera, other.field), other.field == b.field ? b.value : 9)
                << other.field;
        EXPECT_EQ(scene.GetI(3, camera, 13), 7);
        EXPECT_EQ(scene.GetI(3, camera, 124), 7);
    }
    const double centre[2] = {3, 4};
    scene.Set(DT_PNT, centre, sizeof centre, 3, camera, 119);
    // Bit 0x40000000 clears field 124. The flags are still positive here, so field 13 has to keep
    // its 7.
    scene.ResetLensDistortion(camera, 0x8 | 0x40000000);
    EXPECT_EQ(scene.GetI(3, camera, 124), 0);
    EXPECT_EQ(Lens(0).centerY, 0);
    EXPECT_EQ(scene.GetI(3, camera, 13), 7) << "field 13 only with flags negative";
    // With -1 the sign bit is set too, which is what lets the reset reach field 13.
    scene.ResetLensDistortion(camera, -1);
    EXPECT_EQ(scene.GetI(3, camera, 13), 0);
}

}  // namespace
