/*
 * Edits shot settings in a scene, builds FrameDesc objects from them and checks what they record,
 * what they leave out and when Equiv calls two prepared frames interchangeable. A descriptor is a
 * snapshot: it keeps the values found when it was built, so an edit shows only in descriptors made
 * after it. Settings count only where they affect the prepared pixels, which is why many cases
 * pair the same edit with and without something that uses it. The tests share raw_caching, the
 * colour-map manager and the "grid" lens map, so whatever they change there must be put back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "../facets/FacetScene.h"
#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/KeyAccessor.h"
#include "Mave/Main/image/FrameDesc.h"
#include "Mave/Main/image/ReaderSettings.h"
#include "Mave/Main/lens/AdvLensParms.h"
#include "Mave/Main/lens/CaliManager.h"
#include "Mave/Main/lens/CaliMap.h"
#include "Mave/Main/preproc/ColorMapManager.h"

namespace {

// The blur is a channel, keyed frame by frame; the sensor width and the map name are set as one
// value for the shot.
constexpr int kBlurChannel = 28;
constexpr int kSensorWidth = 14;
constexpr int kLensMapName = 71;

// A scene of two default shots, with the colour-map manager the descriptors need and a lens map
// "grid" known to the lens-map manager.
class FrameDescTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Building a full descriptor without this manager throws std::logic_error, so it has to
        // exist before any test runs.
        if (!colormap_manager) colormap_manager = new ColorMapManager;
        InitLensManager();
        if (!cali_manager->FindMap("grid")) {
            CaliMap* map = new CaliMap;
            map->name = "grid";
            // The reference that goes with the manager's list; it keeps the map alive when the
            // tests release the ones they took.
            map->AddRef();
            EnterCriticalSection(&cali_manager->critical);
            cali_manager->maps.Append(map);
            LeaveCriticalSection(&cali_manager->critical);
        } else {
            Grid()->Release();
        }
    }
    // The flag and the map outlive each test, so both go back to their defaults here, even after a
    // test that failed half way.
    void TearDown() override {
        raw_caching = 0;
        CaliMap* grid = Grid();
        grid->scalesBySensorWidth = 0;
        grid->Release();
    }
    // The "grid" map; the caller releases the reference taken.
    static CaliMap* Grid() { return cali_manager->FindMap("grid"); }

    // Works on the fixture's own scene; the cases of EquivalenceRules build a scene each and use a
    // lambda of their own instead.
    void Key(ShInt shot, int field, int frame, double value) {
        KeyAccessor(1, &scene, 1, shot, field).SetKeyDbl(frame, value);
    }

    // Declared before the shots, because members are initialized in this order and both shots are
    // created from the scene.
    FacetScene scene;
    ShInt a = scene.NewShot();
    ShInt b = scene.NewShot();
};

// Which settings make two prepared frames interchangeable: each case edits both shots (context), then
// each shot on its own, and compares the descriptors at frame 0.
TEST_F(FrameDescTest, EquivalenceRules) {
    using Edit = std::function<void(FacetScene&, ShInt)>;
    // The edits run after these helpers have returned, so they capture field and value by copy; a
    // reference would dangle.
    auto setInt = [](int field, int value) {
        return [=](FacetScene& s, ShInt shot) { SetInt(&s, value, 1, shot, field); };
    };
    auto model = [](int type) {  // with fresh channels for its coefficients
        return [=](FacetScene& s, ShInt shot) {
            SetInt(&s, type, 1, shot, shotf::kLensModel);
            CheckAdvLensParms(&s, type, 1, shot, shotf::kAdvLens, 1);
        };
    };
    auto setDouble = [](int field, double value) {
        return [=](FacetScene& s, ShInt shot) { SetDouble(&s, value, 1, shot, field); };
    };
    // Keyed at frame 0, the frame at which the descriptors are compared.
    auto key = [](int field, double value) {
        return [=](FacetScene& s, ShInt shot) { KeyAccessor(1, &s, 1, shot, field).SetKeyDbl(0, value); };
    };
    auto lensMap = [](FacetScene& s, ShInt shot) { SetText(&s, "grid", 1, shot, kLensMapName); };
    auto none = [](FacetScene&, ShInt) {};
    auto bend = [](FacetScene& s, ShInt shot) {  // the end point of curve 1 moves down
        // By default this end point has a y of 1.0; 0.8 is enough to make the curve differ.
        const GenKey point = {{1, 0.8, 0}, 0, 1};
        s.Set(DT_GENKEY, &point, sizeof point, 1, shot, shotf::kCurvePoints + 1, 1, 0);
    };
    // Related cases show when a setting starts to count. A source aspect of 1.5 changes nothing
    // alone, but does once a blur of 1 makes the frame resample. Distortion is ignored under a
    // lens map or under model 4, which has coefficients of its own. Bit n of the curve bits turns
    // on curve n: the value 2 has bit 1 set, so bending curve 1 matters, while the value 1 turns
    // on curve 0 only and the same bend is ignored.
    const struct {
        const char* name;
        Edit context, onA, onB;
        int equivalent;
    } kCases[] = {
        {"the same settings", none, none, none, 1},
        {"interlace 1 and 2, fields matter", key(kBlurChannel, 1), setInt(shotf::kInterlace, 1),
         setInt(shotf::kInterlace, 2), 1},
        {"interlace 0 and 1, nothing to do", none, none, setInt(shotf::kInterlace, 1), 1},
        {"interlace 0 and 2, nothing to do", none, none, setInt(shotf::kInterlace, 2), 1},
        {"interlace 0 and 3", none, none, setInt(shotf::kInterlace, 3), 0},
        {"interlace 0 and 1 with a blur", key(kBlurChannel, 1), none, setInt(shotf::kInterlace, 1), 0},
        {"source aspect, nothing resamples", none, none, setDouble(shotf::kSourceAspect, 1.5), 1},
        {"source aspect with a blur", key(kBlurChannel, 1), none, setDouble(shotf::kSourceAspect, 1.5), 0},
        {"output aspect, nothing resamples", none, none, setDouble(shotf::kAspect, 2.0), 1},
        {"sensor width without a map", none, none, setDouble(kSensorWidth, 24.892), 1},
        {"sensor width with a map", lensMap, none, setDouble(kSensorWidth, 24.892), 1},
        {"a lens map on one", none, none, lensMap, 0},
        {"distortion", none, none, key(shotf::kDistort, 0.01), 0},
        {"distortion under a lens map", lensMap, none, key(shotf::kDistort, 0.01), 1},
        {"eccentricity", none, none, key(shotf::kEccentricity, -1), 0},
        {"scale", none, none, key(shotf::kScale, 1.1), 0},
        {"blur", none, none, key(kBlurChannel, 0.5), 0},
        {"negative blur counts as none", none, none, key(kBlurChannel, -0.5), 1},
        {"colour", none, none, key(shotf::kColor, 0.9), 0},
        {"channel selection", none, none, setInt(26, 2), 0},
        {"lens model", none, none, setInt(shotf::kLensModel, 4), 0},
        {"advanced coefficient", model(4), none, key(shotf::kAdvLens + 2, 0.1), 0},
        {"classic terms ignored by another model", model(4), none, key(shotf::kDistort, 0.2), 1},
        {"fixed output size", setInt(shotf::kGyroFlags, 0x80), none, setInt(52, 1280), 0},
        {"curve points with curves off", none, none, bend, 1},
        {"curve points with the curve on", setInt(shotf::kCurveBits, 2), none, bend, 0},
        {"curve points of a curve that is off", setInt(shotf::kCurveBits, 1), none, bend, 1},
        {"stabilizer shift", none, none,
         [](FacetScene& s, ShInt shot) {
             // The shift is a point, so its accessor is made for 2 values rather than 1. The angle
             // in the next case has no effect while the shift is zero.
             KeyAccessor(2, &s, 1, shot, 48).SetKeyPt(0, QvPoint{0.1, 0});
         },
         0},
        {"stabilizer angle while still", none, none, key(51, 0.5), 1},
        {"stabilizer angle under warp option", setInt(118, 2), none, key(51, 0.5), 0},
        {"alpha source", none, none, setInt(10, 2), 0},
        {"NaN distortion", key(shotf::kDistort, NAN), none, none, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // A new scene for each case, so no edit leaks into the next one.
        FacetScene s;
        const ShInt x = s.NewShot(), y = s.NewShot();
        // The context has to come first: the advanced coefficient, for instance, is keyed on
        // channels that model(4) has just created.
        c.context(s, x);
        c.context(s, y);
        c.onA(s, x);
        c.onB(s, y);
        const FrameDesc dx(s, x, 0, kFrameFull), dy(s, y, 0, kFrameFull);
        EXPECT_EQ(dx.Equiv(dy), c.equivalent);
        const FrameDesc copy(dx);
        // NaN compares unequal to itself, so a descriptor holding one does not even match its own
        // copy. For the other cases this checks that copying preserves whatever Equiv compares.
        EXPECT_EQ(dx.Equiv(copy), std::isnan(dx.distortion) ? 0 : 1);
    }
}

TEST_F(FrameDescTest, InterlaceThreeAndFourStayApart) {
    SetInt(&scene, 3, 1, a, shotf::kInterlace);
    SetInt(&scene, 4, 1, b, shotf::kInterlace);
    const FrameDesc three(scene, a, 0, kFrameFull), four(scene, b, 0, kFrameFull);
    // There is nothing to do per field here, yet 3 matches neither 4 nor 1. That sets it apart
    // from 0, 1 and 2, which are interchangeable as long as fields do not matter.
    EXPECT_EQ(three.InterlaceMatters(), 0);
    EXPECT_EQ(three.Equiv(four), 0);
    SetInt(&scene, 1, 1, b, shotf::kInterlace);
    EXPECT_EQ(three.Equiv(FrameDesc(scene, b, 0, kFrameFull)), 0);
}

TEST_F(FrameDescTest, SensorWidthMattersForAMapThatSaysSo) {
    CaliMap* grid = Grid();
    // Set before the descriptors are built. With the flag off, the table above finds two widths
    // under the same map equivalent; with it on, 24.892 and 36 must differ.
    grid->scalesBySensorWidth = 1;
    SetText(&scene, "grid", 1, a, kLensMapName);
    SetText(&scene, "grid", 1, b, kLensMapName);
    SetDouble(&scene, 24.892, 1, a, kSensorWidth);
    SetDouble(&scene, 36, 1, b, kSensorWidth);
    const FrameDesc da(scene, a, 0, kFrameFull), db(scene, b, 0, kFrameFull);
    EXPECT_EQ(da.lensMap, grid);
    EXPECT_EQ(da.needsWarp, 1);
    EXPECT_EQ(da.Equiv(db), 0);
    // The descriptors and their copies hold references of their own.
    const int held = grid->refCount;
    {
        // Copying takes one more reference to the map and the end of the block gives it back; a
        // copy that shared the pointer without counting would release the map too often.
        const FrameDesc copy(da);
        EXPECT_EQ(grid->refCount, held + 1);
    }
    EXPECT_EQ(grid->refCount, held);
    EXPECT_EQ(da.Lens().lensMap, grid);
    // Gives back the reference taken at the top of the test; da and db still hold theirs.
    grid->Release();
}

TEST_F(FrameDescTest, CoefficientCountsFollowTheModel) {
    // Each model sets how many advanced coefficients are recorded. Only model 1 is expected to
    // warp because of the keyed distortion of 0.05; model 12 warps even with neutral coefficients,
    // and 7, 4, 5 and 2 do not warp.
    const struct { int model, count; } kModels[] = {{7, 23}, {4, 7}, {5, 14}, {2, 8}, {12, 8}, {1, 0}};
    for (const auto& m : kModels) {
        SCOPED_TRACE(m.model);
        SetInt(&scene, m.model, 1, a, shotf::kLensModel);
        CheckAdvLensParms(&scene, m.model, 1, a, shotf::kAdvLens, 1);
        Key(a, shotf::kDistort, 0, 0.05);
        const FrameDesc d(scene, a, 0, kFrameFull);
        EXPECT_EQ(d.advanced.count, m.count);
        // The classic term is recorded for model 1 alone and reads 0.0 for the others, so a
        // leftover key cannot make their frames differ.
        EXPECT_EQ(d.distortion, m.model == 1 ? 0.05 : 0.0);
        const FrameLens lens = d.Lens();
        EXPECT_EQ(lens.type, m.model);
        EXPECT_EQ(lens.advCount, m.count);
        // Neutral coefficients need no warp, except for models 9 to 12.
        EXPECT_EQ(d.needsWarp, m.model == 1 || m.model >= 9 ? 1 : 0);
    }
}

// Raw frames ignore lens, colour, curve and stabilizer settings, so editing them keeps a cached raw
// frame valid.
TEST_F(FrameDescTest, RawDescriptorsIgnorePreparation) {
    raw_caching = 1;
    // Taken before the edits, in the role of the descriptor stored with a cached raw frame.
    const FrameDesc before(scene, a, 0, kFrameRaw);
    Key(a, shotf::kDistort, 0, 0.1);
    Key(a, shotf::kColor, 0, 0.5);
    SetText(&scene, "grid", 1, a, kLensMapName);
    SetInt(&scene, 9, 1, a, shotf::kLensModel);
    SetInt(&scene, 3, 1, a, shotf::kCurveBits);
    KeyAccessor(2, &scene, 1, a, 48).SetKeyPt(0, QvPoint{3, 4});
    // This flag makes the output size count in full descriptors; the raw one must still report an
    // outputWidth of 0.
    SetInt(&scene, 0x80, 1, a, shotf::kGyroFlags);
    const FrameDesc raw(scene, a, 0, kFrameRaw);
    EXPECT_EQ(raw.lensModel, kLensClassic);
    EXPECT_EQ(raw.lensMap, nullptr);
    EXPECT_EQ(raw.colorMap, nullptr);
    EXPECT_EQ(raw.colour, 1.0);
    EXPECT_EQ(raw.curveBits, 0);
    EXPECT_EQ(raw.stabilizerBits, 0);
    EXPECT_EQ(raw.outputWidth, 0);
    EXPECT_EQ(raw.needsWarp, 0);
    EXPECT_EQ(raw.Equiv(before), 1);
    // Without raw caching every descriptor is full.
    raw_caching = 0;
    // Asks for kFrameRaw again, but with the switch off the edited lens model 9 comes through and
    // the earlier raw descriptor no longer matches.
    const FrameDesc full(scene, a, 0, kFrameRaw);
    EXPECT_EQ(full.lensModel, 9);
    EXPECT_EQ(full.Equiv(before), 0);
}

TEST_F(FrameDescTest, StabilizerFieldsOfInterlacedFrames) {
    SetInt(&scene, 2, 1, a, shotf::kInterlace);
    KeyAccessor(2, &scene, 1, a, 48).SetKeyPt(0, QvPoint{0.1, 0.2});
    Key(a, 51, 6, 0.6);
    Key(a, 51, 7, 0.7);
    // The scene counts fields here: index 7 belongs to frame 7 / 2 = 3, made of fields 6 and 7.
    // With interlace 2 the later one comes first, so fields[0] takes the angle keyed at 7 and
    // fields[1] the one keyed at 6.
    const FrameDesc d(scene, a, 7, kFrameFull);
    EXPECT_EQ(d.frame, 3);
    EXPECT_EQ(d.fieldsPerFrame, 2);
    EXPECT_EQ(d.stabilizerBits, 2);
    EXPECT_EQ(d.fields[0].angle, 0.7);
    EXPECT_EQ(d.fields[1].angle, 0.6);
    // The shift has a single key, at 0, whose value holds for the later fields as well.
    EXPECT_EQ(d.fields[0].shift[1], 0.2);
    EXPECT_EQ(d.needsWarp, 1);
    // The per-frame vectors count once both lists hold data and a low stabilizer bit is on.
    const double v[3] = {1, 2, 3};
    // The first list gets data at element 7 and the second at element 0 only. So fields[0] finds
    // its vectorA, while vectorB at element 7 is still zero.
    scene.Set(DT_VEC, v, sizeof v, 1, a, 56, 7);
    scene.Set(DT_VEC, v, sizeof v, 1, a, 57, 0);
    SetInt(&scene, 0x21, 1, a, shotf::kGyroFlags);
    const FrameDesc withVectors(scene, a, 7, kFrameFull);
    // The shift and angle already gave 2; the vectors add 1.
    EXPECT_EQ(withVectors.stabilizerBits, 3);
    EXPECT_EQ(withVectors.stabilizerOption, 1);
    EXPECT_EQ(withVectors.fields[0].vectorA[2], 3.0);
    EXPECT_EQ(withVectors.fields[1].vectorA[2], 0.0);  // element 6: the prototype
    EXPECT_EQ(withVectors.fields[0].vectorB[0], 0.0);
    EXPECT_EQ(withVectors.Equiv(d), 0);
    EXPECT_EQ(FieldDesc::Neutral() == FieldDesc::Neutral(), 1);
}

TEST_F(FrameDescTest, CurvesAreComparedPointByPoint) {
    SetInt(&scene, 0x2, 1, a, shotf::kCurveBits);
    SetInt(&scene, 0x2, 1, b, shotf::kCurveBits);
    // Only shot b is edited below, so da can be kept while b's descriptor is built afresh for each
    // comparison.
    const FrameDesc da(scene, a, 0, kFrameFull);
    EXPECT_EQ(da.curveX[1].count, 2);
    EXPECT_EQ(da.curveY[1][1], 1.0);
    EXPECT_EQ(da.Equiv(FrameDesc(scene, b, 0, kFrameFull)), 1);
    const GenKey bent = {{1, 0.8, 0}, 0, 1};
    scene.Set(DT_GENKEY, &bent, sizeof bent, 1, b, shotf::kCurvePoints + 1, 1, 0);
    EXPECT_EQ(da.Equiv(FrameDesc(scene, b, 0, kFrameFull)), 0);
}

TEST_F(FrameDescTest, NoColourMapManagerIsALogicError) {
    ColorMapManager* manager = colormap_manager;
    colormap_manager = nullptr;
    EXPECT_THROW(FrameDesc(scene, a, 0, kFrameFull), std::logic_error);
    // Reached even if the expectation fails, since EXPECT_THROW does not leave the test; later
    // tests need the manager back.
    colormap_manager = manager;
}

}  // namespace
