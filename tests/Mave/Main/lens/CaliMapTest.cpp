#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

#include "LensTestLenses.h"
#include "Mave/Main/lens/CaliManager.h"
#include "Mave/Main/lens/SolverLensEngCali.h"
#include "Mave/Main/numerics/Spline.h"

namespace {

constexpr double kPlates[] = {16.0 / 9.0, 2.39};

FrameLens Classic(double k, double cubic, double quartic, double squeeze = 1, double eccentricity = 1) {
    FrameLens d;
    d.k = k;
    d.cubic = cubic;
    d.quartic = quartic;
    d.squeeze = squeeze;
    d.eccentricity = eccentricity;
    return d;
}

// The engine's classic model for the same terms; with c = 0 its squeeze is exactly a division of y.
SolverLensModel EngineModel(const FrameLens& d) {
    SolverLensModel m = SolverLensModelInitial();
    m.k = d.k;
    m.cubic = d.cubic;
    m.quartic = d.quartic;
    m.squeeze = d.squeeze;
    m.eccentricity = d.eccentricity;
    return m;
}

// The radius the region planner asks for: the padded image's corner.
double CornerRadius(double aspect, double eccentricity) {
    return std::sqrt(aspect * aspect + std::max(0.0, eccentricity));
}

std::vector<QvPoint> PlateGrid() {
    std::vector<QvPoint> grid;
    for (int i = 0; i <= 10; ++i)
        for (int j = 0; j <= 10; ++j) grid.push_back({-1 + i * 0.2, -1 + j * 0.2});
    return grid;
}

double Gap(QvPoint a, QvPoint b) { return std::max(std::fabs(a.x - b.x), std::fabs(a.y - b.y)); }

// Holds one reference for the test's scope.
struct Held {
    explicit Held(CaliMap* m) : map(m) { map->AddRef(); }
    ~Held() { map->Release(); }
    CaliMap* map;
};

template <class T>
bool Is(const CaliMap* m) {
    return dynamic_cast<const T*>(m) != nullptr;
}

struct ClassicCase {
    const char* name;
    FrameLens lens;
    bool (*kind)(const CaliMap*);
};

const ClassicCase kClassicCases[] = {
    {"quadratic barrel", Classic(-0.03, 0, 0), Is<QuadLensCali>},
    {"quadratic pincushion", Classic(0.06, 0, 0), Is<QuadLensCali>},
    {"cubic", Classic(-0.05, 0.01, 0), Is<CubeLensCali>},
    {"cubic alone", Classic(0, 0.02, 0), Is<CubeLensCali>},
    {"quartic", Classic(0.04, -0.01, 0.003), Is<QuartLensCali>},
    {"quartic only", Classic(-0.06, 0, 0.004), Is<QuartOnlyLensCali>},
    {"squeeze", Classic(0, 0, 0, 1.33), Is<VScaleLensCali>},
    {"eccentricity alone", Classic(0, 0, 0, 1, 0.5), Is<VScaleLensCali>},
    {"full", Classic(0.03, 0.005, -0.001, 1.2, 0.8), Is<FullLensCali>},
    {"full without cubic", Classic(-0.04, 0, 0.002, 0.9, 1), Is<FullLensCali>},
    {"negative eccentricity", Classic(0.05, 0.01, 0.002, 1.1, -0.5), Is<NegEccLensCali>},
};

TEST(CaliMap, ManagerPicksTheMapByTheTermsThatAreSet) {
    CaliManager manager;
    const double aspect = 16.0 / 9.0;
    for (const ClassicCase& c : kClassicCases) {
        SCOPED_TRACE(c.name);
        const double maxRadius = CornerRadius(aspect, c.lens.eccentricity);
        Held held(manager.GetCaliMap(c.lens, 0.8, maxRadius));
        const CaliMap* map = held.map;
        EXPECT_TRUE(c.kind(map));
        EXPECT_EQ(map->refCount, 1);
        EXPECT_EQ(map->Idle(), 0);
        EXPECT_EQ(map->IsImageMap(), 0);
        EXPECT_DOUBLE_EQ(map->rMax, Is<VScaleLensCali>(map) ? 3.16228 : 1.05 * maxRadius);
        // Only the maps removed through the reverse table build one.
        const bool tabulated = Is<CubeLensCali>(map) || Is<QuartLensCali>(map) ||
                               Is<QuartOnlyLensCali>(map) || Is<FullLensCali>(map);
        EXPECT_EQ(map->revCount > 1, tabulated);
    }

    // No term at all: the shared identity map, which the manager holds once.
    CaliMap* none = manager.GetCaliMap(Classic(0, 0, 0), 0.8, 2);
    EXPECT_EQ(none, manager.nullMap);
    EXPECT_EQ(none->Idle(), 1);
    EXPECT_EQ(none->refCount, 1);
    int inside = -1;
    const QvPoint p{0.3, -0.7};
    EXPECT_EQ(Gap(none->LensApply(p, 2, &inside), p), 0);
    EXPECT_EQ(inside, 1);
    EXPECT_EQ(Gap(none->LensRemove(p, 2, &inside), p), 0);

    // A frame with a map of its own gets it back, without a reference added.
    CubeLensCali own(0.1, 0.01);
    FrameLens withMap = Classic(0.2, 0, 0);
    withMap.lensMap = &own;
    EXPECT_EQ(manager.GetCaliMap(withMap, 0.8, 2), &own);
    EXPECT_EQ(own.refCount, 0);

    // Every other type gets the engine map, whatever its classic terms.
    FrameLens radial = Classic(0.2, 0, 0);
    radial.type = kLensRadial4;
    Held engineMap(manager.GetCaliMap(radial, 0.8, 2));
    EXPECT_TRUE(Is<SolverLensEngCali>(engineMap.map));
}

// Each classic map applies as the engine does wherever the engine calls the point valid, and removes as the
// engine does; its reverse table is not polished, so removal agrees to the spline's accuracy (about 1e-10).
TEST(CaliMap, ClassicMapsAgreeWithTheEngineOverThePlate) {
    CaliManager manager;
    for (const ClassicCase& c : kClassicCases)
        for (double aspect : kPlates) {
            SCOPED_TRACE(testing::Message() << c.name << " aspect " << aspect);
            Held held(manager.GetCaliMap(c.lens, 0.8, CornerRadius(aspect, c.lens.eccentricity)));
            const CaliMap& map = *held.map;
            const SolverLensEngine engine(EngineModel(c.lens), aspect);
            double applyGap = 0, removeGap = 0, roundTrip = 0;
            int valid = 0;
            for (QvPoint p : PlateGrid()) {
                int engineIn = -1, mapIn = -1;
                const QvPoint expected = engine.Apply(p, 0, &engineIn);
                const QvPoint applied = map.LensApply(p, aspect, &mapIn);
                EXPECT_EQ(mapIn, 1);
                if (!engineIn) continue;
                ++valid;
                applyGap = std::max(applyGap, Gap(applied, expected));
                const QvPoint removed = map.LensRemove(applied, aspect, &mapIn);
                EXPECT_EQ(mapIn, 1) << p.x << "," << p.y;
                roundTrip = std::max(roundTrip, Gap(removed, p));
                // Distorted positions on the plate, removed by both.
                const QvPoint fromEngine = engine.Remove(p, 0, &engineIn);
                const QvPoint fromMap = map.LensRemove(p, aspect, &mapIn);
                if (engineIn && mapIn) removeGap = std::max(removeGap, Gap(fromMap, fromEngine));
            }
            EXPECT_GT(valid, 60);
            EXPECT_LT(applyGap, 1e-12);
            EXPECT_LT(roundTrip, 1e-9);
            EXPECT_LT(removeGap, 1e-9);
        }
}

// A folding barrel lens: apply is valid everywhere for the map, and distorted radii beyond 0.99 of the fold's
// go to the fold radius, as in the engine.
TEST(CaliMap, QuadraticMapClampsBeyondTheFold) {
    const double k = -0.3, aspect = 16.0 / 9.0;
    QuadLensCali map(2.1, k);
    const double rf = 1 / std::sqrt(0.9);
    EXPECT_DOUBLE_EQ(map.rFold, rf);
    EXPECT_DOUBLE_EQ(map.clampRadius, 0.99 * rf * (1 + k * rf * rf));

    const SolverLensEngine engine(EngineModel(Classic(k, 0, 0)), aspect);
    for (QvPoint p : PlateGrid()) {
        int inside = -1;
        map.LensApply(p, aspect, &inside);
        EXPECT_EQ(inside, 1);
        EXPECT_LT(Gap(map.LensRemove(p, aspect, &inside), engine.Remove(p, 0, nullptr)), 1e-12);
    }

    const struct {
        double rd, factor;
    } kRadii[] = {
        {0, 1},
        {map.clampRadius, rf / map.clampRadius},
        {1.5, rf / 1.5},
    };
    for (const auto& c : kRadii) {
        SCOPED_TRACE(c.rd);
        double factor = -1;
        EXPECT_EQ(map.RadialRemove(c.rd, &factor), 1);
        EXPECT_DOUBLE_EQ(factor, c.factor);
    }
    // Newton below the clamp, for either sign of rd (the mapping is odd).
    double positive, negative;
    ASSERT_EQ(map.RadialRemove(0.5, &positive), 1);
    EXPECT_NEAR(positive * 0.5 * (1 + k * positive * positive * 0.25), 0.5, 1e-10);
    ASSERT_EQ(map.RadialRemove(-0.5, &negative), 1);
    EXPECT_DOUBLE_EQ(negative, positive);
}

TEST(CaliMap, SqueezeAloneScalesY) {
    VScaleLensCali map(2);
    int inside = -1;
    EXPECT_EQ(Gap(map.LensApply({0.4, 0.6}, 1.5, &inside), {0.4, 0.3}), 0);
    EXPECT_EQ(inside, 1);
    inside = -1;
    EXPECT_EQ(Gap(map.LensRemove({0.4, 0.6}, 1.5, &inside), {0.4, 1.2}), 0);
    EXPECT_EQ(inside, 1);
    double factor = 0;
    EXPECT_EQ(map.RadialRemove(0.7, &factor), 1);
    EXPECT_EQ(factor, 1);
}

// Where a²x² < 0.5·y², r² is negative and both directions go through the second polynomial, (-k, quartic).
TEST(CaliMap, NegativeEccentricityUsesTheSecondBranch) {
    const double k = 0.05, aspect = 1.5;
    CaliManager manager;
    Held held(manager.GetCaliMap(Classic(k, 0, 0, 1, -0.5), 0.8, aspect));
    const auto& map = dynamic_cast<const NegEccLensCali&>(*held.map);
    EXPECT_EQ(map.negativeInverse.k2, -k);
    EXPECT_EQ(map.positiveInverse.k2, k);

    const QvPoint p{0.1, 0.9};
    const double r2 = aspect * aspect * p.x * p.x - 0.5 * p.y * p.y;
    ASSERT_LT(r2, 0);
    const double g = 1 - k * std::fabs(r2);
    const QvPoint applied = map.LensApply(p, aspect, nullptr);
    EXPECT_DOUBLE_EQ(applied.x, g * p.x);
    EXPECT_DOUBLE_EQ(applied.y, g * p.y);
    int inside = -1;
    EXPECT_LT(Gap(map.LensRemove(applied, aspect, &inside), p), 1e-9);
    EXPECT_EQ(inside, 1);

    // On the line where r² = 0 nothing changes.
    const QvPoint zero{std::sqrt(0.5) * 0.6 / aspect, 0.6};
    EXPECT_LT(Gap(map.LensRemove(zero, aspect, &inside), zero), 1e-15);
}

// A map that folds before its distorted radius reaches rMax stops extending and keeps the increasing part.
TEST(CaliMap, BuildRemoveStopsAtTheFold) {
    QuartOnlyLensCali folding(-0.4, 0.01);
    folding.rMax = 2.1;
    folding.BuildRemove();
    const int n = folding.revCount;
    // rd' = 1 - 1.2 r² + 0.05 r⁴ first vanishes here.
    const double fold = std::sqrt((1.2 - std::sqrt(1.44 - 0.2)) / 0.1);
    const double spacing = 2.1 / 1050;
    ASSERT_GT(n, 2);
    EXPECT_NEAR(folding.rTable[n - 1], fold, spacing);
    for (int j = 1; j < n; ++j) EXPECT_GT(folding.rdTable[j], folding.rdTable[j - 1]);
    double factor = 0;
    EXPECT_EQ(folding.RadialRemove(folding.rdTable[n - 1] * 1.01, &factor), 0);
    EXPECT_EQ(factor, folding.endRatio);
    EXPECT_DOUBLE_EQ(folding.endRatio, folding.rTable[n - 1] / folding.rdTable[n - 1]);

    // A barrel lens that still reaches rMax further out: the table covers rMax.
    CubeLensCali barrel(-0.05, 0.01);
    barrel.rMax = 2.1;
    barrel.BuildRemove();
    EXPECT_GE(barrel.rdTable[barrel.revCount - 1], 2.1);
    EXPECT_GT(barrel.rTable[barrel.revCount - 1], 2.1);
    EXPECT_EQ(barrel.revCount, static_cast<int>(std::rint(500 * barrel.rTable[barrel.revCount - 1])) + 1);
}

// A damaged geometry can ask for an enormous radius; a lens whose distorted radius is -inf there used to
// march outward forever, since b + step == b.
TEST(CaliMap, BuildRemoveEndsForAnEnormousRadius) {
    CaliManager manager;
    Held held(manager.GetCaliMap(Classic(0.1, 0, -0.01), 0.8, 1e300));
    double factor;
    held.map->RadialRemove(0.5, &factor);
    held.map->LensRemove({0.3, 0.2}, 1e300, nullptr);
    EXPECT_GE(held.map->revCount, 1);
}

TEST(CaliMap, BaseTablesMapBothWays) {
    // An image-based map: a forward table of rd = r·(1 + 0.05·r²).
    CaliMap map;
    EXPECT_EQ(map.RadialApply(0.5), 0);
    double factor = -1;
    EXPECT_EQ(map.RadialRemove(0.5, &factor), 1);
    EXPECT_EQ(factor, 0);
    EXPECT_EQ(map.RadialRemove(0, &factor), 1);
    EXPECT_EQ(factor, 1);
    EXPECT_EQ(map.RadialRemove(-0.1, &factor), 0);
    EXPECT_EQ(factor, 1);

    const int n = 401;
    map.fwdCount = n;
    map.fwdR.resize(n);
    map.fwdRd.resize(n);
    map.fwdD2.resize(n);
    for (int i = 0; i < n; ++i) {
        const double r = 4.0 * i / (n - 1);
        map.fwdR[i] = r;
        map.fwdRd[i] = r * (1 + 0.05 * r * r);
    }
    spline(map.fwdR.data(), map.fwdRd.data(), n, map.fwdD2.data());
    map.rMax = 2.2;
    map.BuildRemove();
    const double aspect = 16.0 / 9.0;
    for (QvPoint p : PlateGrid()) {
        if (p.x == 0 && p.y == 0) continue;
        const double r2 = aspect * aspect * p.x * p.x + p.y * p.y;
        const QvPoint applied = map.LensApply(p, aspect, nullptr);
        EXPECT_NEAR(applied.x, p.x * (1 + 0.05 * r2), 1e-7);
        int inside = -1;
        EXPECT_LT(Gap(map.LensRemove(applied, aspect, &inside), p), 1e-7);
        EXPECT_EQ(inside, 1);
    }
}

// The engine map is the engine itself at the padded aspect, with the focal factor of the field of view.
TEST(CaliMap, EngineMapAgreesWithTheEngine) {
    const double fov = 1.1, c = 1 / std::tan(fov / 2);
    CaliManager manager;
    for (const LensCase& lc : AllLensCases()) {
        if (lc.lens.type == kLensClassic) continue;
        SCOPED_TRACE(lc.name);
        FrameLens d;
        d.type = lc.lens.type;
        d.adv = lc.lens.adv;
        d.advCount = AdvLensCoefficientCount(d.type);
        d.pixelAspect = lc.lens.adv[kAdvTakingSqueeze];
        Held held(manager.GetCaliMap(d, fov, 2));
        CaliMap& map = *held.map;
        EXPECT_EQ(map.Idle(), lc.lens.IsDistorted() ? 0 : 1);

        int inside = -7;
        EXPECT_EQ(Gap(map.LensApply({0.3, 0.4}, 1.5, &inside), {0, 0}), 0);
        EXPECT_EQ(Gap(map.LensRemove({0.3, 0.4}, 1.5, &inside), {0, 0}), 0);
        EXPECT_EQ(inside, -7);

        for (double aspect : kPlates) {
            map.SetPaddedAspect(aspect);
            const SolverLensEngine engine(lc.lens, aspect);
            for (QvPoint p : PlateGrid()) {
                int engineIn = -1, mapIn = -1;
                const QvPoint expected = engine.identity ? p : engine.Apply(p, c, &engineIn);
                EXPECT_EQ(Gap(map.LensApply(p, 9, &mapIn), expected), 0);
                if (!engine.identity) {
                    EXPECT_EQ(mapIn, engineIn);
                }
                const QvPoint back = engine.identity ? p : engine.Remove(p, c, &engineIn);
                EXPECT_EQ(Gap(map.LensRemove(p, 9, &mapIn), back), 0);
                if (!engine.identity) {
                    EXPECT_EQ(mapIn, engineIn);
                }
            }
        }
    }
}

// Coefficients come from the frame up to their count (never beyond the model's slots), the rest are 0 and
// the last slot carries the pixel aspect.
TEST(CaliMap, EngineMapTakesTheFramesCoefficients) {
    double adv[kAdvLensCoefficients];
    for (int i = 0; i < kAdvLensCoefficients; ++i) adv[i] = 0.001 * (i + 1);
    const struct {
        int count;
        int copied;
    } kCounts[] = {{3, 3}, {-2, 0}, {40, kAdvLensCoefficients - 1}};
    CaliManager manager;
    for (const auto& c : kCounts) {
        SCOPED_TRACE(c.count);
        FrameLens d;
        d.type = kLensAnamorphic6;
        d.adv = adv;
        d.advCount = c.count;
        d.pixelAspect = 1.25;
        Held held(manager.GetCaliMap(d, 0.9, 2));
        const auto& map = dynamic_cast<const SolverLensEngCali&>(*held.map);
        EXPECT_EQ(map.model.type, kLensAnamorphic6);
        EXPECT_DOUBLE_EQ(map.c, 1 / std::tan(0.45));
        for (int i = 0; i < kAdvTakingSqueeze; ++i)
            EXPECT_EQ(map.model.adv[i], i < c.copied ? adv[i] : 0) << i;
        EXPECT_EQ(map.model.adv[kAdvTakingSqueeze], 1.25);
        EXPECT_EQ(map.engine, nullptr);
    }
}

struct CountedMap : CaliMap {
    explicit CountedMap(std::function<void()> gone) : gone(std::move(gone)) {}
    ~CountedMap() override { gone(); }
    std::function<void()> gone;
};

TEST(CaliMap, ReferencesDeleteTheMapAtZero) {
    int deleted = 0;
    auto* map = new CountedMap([&] { ++deleted; });
    EXPECT_EQ(map->refCount, 0);
    EXPECT_EQ(map->AddRef(), 1);
    EXPECT_EQ(map->AddRef(), 2);
    EXPECT_EQ(map->Release(), 1);
    EXPECT_EQ(deleted, 0);

    // Many holders at once, as render threads share a map.
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([map] {
            for (int i = 0; i < 20000; ++i) {
                map->AddRef();
                map->LensApply({0.1, 0.2}, 1.5, nullptr);
                map->Release();
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(map->refCount, 1);
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(map->Release(), 0);
    EXPECT_EQ(deleted, 1);
}

}  // namespace
