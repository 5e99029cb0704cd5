/*
 * Renders textured quads whose true motion is known and checks that the 2D and 3D searches find
 * them again. A SceneCase draws the reference and current frames, prepares the reference image and
 * builds the search input from the previous quad; the search then gets the current frame number
 * and returns 1 with the corners, or 0. Results are judged by the mean corner distance in pixels
 * and must not depend on the worker pool. Further tests cover the mode that only checks the quad's
 * position, a keyed search area, nested pool use and a quad without a pose.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Mave/Main/planar/ZPlanar2DSearch.h"
#include "Mave/Main/planar/ZPlanar3DSearch.h"
#include "Mave/Main/planar/ZPlanarCandidateFOM.h"
#include "Mave/Main/planar/ZPlanarPose.h"
#include "tests/Mave/Main/numerics/PoolRuns.h"
#include "tests/Mave/Main/planar/PlanarScene.h"

namespace {

constexpr int kW = 640, kH = 400;
constexpr double kAspect = double{kW} / kH;
constexpr double kDeg = 3.14159265358979323846 / 180;
constexpr double kFov = 50 * kDeg;
constexpr int kRefFrame = 0, kCurFrame = 1;

// The angles are in radians. The last value is the tangent of half the field of view, tan(25
// degrees) = 0.466, and must agree with the kFov that the 3D test hands to the search.
ZPlanarPose RefPose(double size) {
    return {{0.02, -0.03, 20 * kDeg, 6 * kDeg, 10 * kDeg, size, 1.3, std::tan(kFov / 2)}};
}

void Decode(ZPlanarPose const& pose, Vector corners[4]) { ZDecodePose(&pose, kAspect, corners, nullptr); }

// A 2D similarity about the quad's middle, in square pixels: scale, rotation and a shift in pixels.
struct Similarity {
    double scale, rotation, dxPix, dyPix;
};

// Works on the image points x / w and y / w and multiplies w back in, so each corner keeps its own
// w. The aspect factors make the turn rigid in pixels: at 90 degrees an x offset of 0.1, which is
// 32 pixels, becomes a y offset of 0.16, also 32 pixels.
void Apply(Similarity const& sim, Vector const in[4], Vector out[4]) {
    const QvPoint m = ZPlanarBilinearPoint(in, {0.5, 0.5}, true);
    const double c = sim.scale * std::cos(sim.rotation), s = sim.scale * std::sin(sim.rotation);
    for (int i = 0; i < 4; ++i) {
        const double w = in[i].z, ox = in[i].x / w - m.x, oy = in[i].y / w - m.y;
        const double x = m.x + c * ox - s * oy / kAspect + sim.dxPix * 2 / kW;
        const double y = m.y + s * kAspect * ox + c * oy + sim.dyPix * 2 / kH;
        out[i] = {x * w, y * w, w};
    }
}

// The image points of corners as affine corners (w = 1), as a 2D tracker keeps them.
void Affine(Vector corners[4]) {
    for (int i = 0; i < 4; ++i) corners[i] = {corners[i].x / corners[i].z, corners[i].y / corners[i].z, 1};
}

// Mean distance in pixels between the image points of two sets of corners.
double MeanCornerError(Vector const a[4], Vector const b[4]) {
    double sum = 0;
    for (int i = 0; i < 4; ++i) {
        // Coordinates run from -1 to 1 across the frame, so half its size converts to pixels:
        // 0.003125 * 320 = 1. Dividing by z lets affine and homogeneous corners be compared.
        const double dx = (a[i].x / a[i].z - b[i].x / b[i].z) * kW / 2;
        const double dy = (a[i].y / a[i].z - b[i].y / b[i].z) * kH / 2;
        sum += std::hypot(dx, dy);
    }
    return sum / 4;
}

// The reference and current frames of one case, and the images a search prepares from them.
struct SceneCase {
    SceneFrame frames[2];
    Vector ref[4], prev[4], cur[4];

    // gain scales the current frame's samples.
    SceneCase(Vector const ref0[4], Vector const prev0[4], Vector const cur0[4], double gain = 1) {
        // Both frames use the same plane texture, so the pattern travels with the quad from ref to
        // cur. Being static, the textures are built once and shared by all scenes.
        static const SceneTexture plane(7), background(99);
        for (int i = 0; i < 4; ++i) {
            ref[i] = ref0[i];
            prev[i] = prev0[i];
            cur[i] = cur0[i];
        }
        frames[kRefFrame] = RenderScene(kW, kH, ref, plane, background, 64);
        frames[kCurFrame] = RenderScene(kW, kH, cur, plane, background, 64);
        for (float& v : frames[kCurFrame].pixels) v = static_cast<float>(v * gain);
    }

    bool Prepare(ZPlanarSearchImages& images, int perspective) const {
        ZPlanarImageSetup setup;
        setup.frameWidth = kW;
        setup.frameHeight = kH;
        setup.aspect = kAspect;
        setup.perspective = perspective;
        // The callback captures this, so the scene must stay alive and in place for as long as the
        // images may ask for a window.
        setup.sampleWindow = [this](int frame, QvRect& rect) { return SceneWindow(frames[frame], rect); };
        return images.PrepareReference(setup, kRefFrame, ref);
    }

    // The search input from the previous frame's quad with a search area of +/- 6 pixels.
    ZPlanarSearchInput Input(int flags) const {
        ZPlanarSearchInput in;
        for (int i = 0; i < 4; ++i) in.corners[i] = prev[i];
        in.flags = flags;
        in.rotationRange = 2.5 * kDeg;
        in.scaleRange = 0.02;
        in.prefs.scaleStep = 0.01;
        // The lowest flag bit selects perspective: with it the predicted position is taken from
        // homogeneous corners, without it from affine ones.
        in.searchPos = ZPlanarBilinearPoint(prev, in.refPoint, (flags & 1) != 0);
        in.searchSize = {12.0 * 2 / kW, 12.0 * 2 / kH};
        return in;
    }
};

using SearchFn = int (*)(ZPlanarSearchInput const&, ZPlanarSearchImages&, int, ZPlanarSearchResult*);

// Runs the search with no pool, one worker and many; the two pools must give the pool-free result exactly.
// twoLevel: whether the patch is big enough for a coarse level.
ZPlanarSearchResult SearchOnEveryPool(SceneCase const& c, ZPlanarSearchInput const& in, SearchFn search,
                                      bool twoLevel) {
    // Set by the run without a pool, which has to come first because the later runs are compared
    // with it.
    ZPlanarSearchResult first;
    // A fatal assertion leaves only this lambda, so after a failure the remaining pools still run.
    ForEachPool([&](PoolKind pool) {
        SCOPED_TRACE(PoolName(pool));
        // Fresh images for each pool, so no run can reuse what an earlier one prepared.
        ZPlanarSearchImages images;
        ASSERT_TRUE(c.Prepare(images, in.flags & 1));
        ZPlanarSearchResult r;
        ASSERT_EQ(search(in, images, kCurFrame, &r), 1);
        EXPECT_EQ(images.TwoLevel(), twoLevel);
        if (pool == PoolKind::kNone) {
            first = r;
            return;
        }
        // Compared exactly, without a tolerance: splitting the work differently must not change
        // the result.
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(r.corners[i].x, first.corners[i].x) << i;
            EXPECT_EQ(r.corners[i].y, first.corners[i].y) << i;
            EXPECT_EQ(r.corners[i].z, first.corners[i].z) << i;
        }
        EXPECT_EQ(r.fom, first.fom);
    });
    return first;
}

struct Case2D {
    const char* name;
    int flags;       // 22 adds a bit the 2D refinement must ignore
    double refSize;  // two levels at 0.72, one at 0.42
    // The two motions are chained: prev moves the reference quad and cur moves the result. The
    // first case thus ends at a scale of 1.15 * 1.02 = 1.173 and a turn of 7.5 degrees from the
    // reference.
    Similarity prev, cur;
    double gain = 1;
    int matchMethod = 0;  // 1 compensates the lighting
    double rotationRange = 2.5 * kDeg;
};

// The case's frames; the search's corners are affine, the truth's homogeneous.
SceneCase Scene2D(Case2D const& k) {
    Vector ref[4], prev[4], cur[4];
    Decode(RefPose(k.refSize), ref);
    Apply(k.prev, ref, prev);
    Apply(k.cur, prev, cur);
    SceneCase scene(ref, prev, cur, k.gain);
    // Must follow the constructor, which renders from the homogeneous corners. The pictures keep
    // their perspective while the search starts from corners with w = 1; cur stays homogeneous as
    // the truth.
    Affine(scene.ref);
    Affine(scene.prev);
    return scene;
}

}  // namespace

// Every motion lies within what the search is given: shifts below 6 pixels, scales within 0.02 of
// 1 and turns inside the rotation range. The error limit of 0.1 pixel is far finer than the
// motion, so a merely close candidate does not pass.
TEST(ZPlanar2DSearch, RecoversTheMovedQuadOnEveryPool) {
    const Case2D cases[] = {
        {"grown, two levels", 6, 0.72, {1.15, 6 * kDeg, 10, -6}, {1.02, 1.5 * kDeg, 3.4, -2.3}},
        {"shrunk, one level, flags 22", 22, 0.42, {0.85, -8 * kDeg, -12, 5}, {0.985, -2 * kDeg, -2.7, 3.6}},
        {"25 % brighter, compensated", 6, 0.42, {1.1, 4 * kDeg, 6, 8}, {1.01, -1 * kDeg, 2.2, -3.1}, 1.25, 1},
        {"turned within a rotation range of 1.5 steps",
         6,
         0.42,
         {1, 0, 0, 0},
         {1, 1.1 * kDeg, 1.5, -1},
         1,
         0,
         1.2 * kDeg},
    };
    for (Case2D const& k : cases) {
        SCOPED_TRACE(k.name);
        const SceneCase scene = Scene2D(k);
        ZPlanarSearchInput in = scene.Input(k.flags);
        in.matchMethod = k.matchMethod;
        in.rotationRange = k.rotationRange;
        const ZPlanarSearchResult r = SearchOnEveryPool(scene, in, ZRunPlanar2D, k.refSize > 0.6);
        EXPECT_LT(MeanCornerError(r.corners, scene.cur), 0.1);
    }
}

TEST(ZPlanarTulmo, ChecksTheQuadAgainstTheShotAndNeverTracks) {
    struct Case {
        const char* name;
        bool hasLastGood;
        QvPoint searchPos;
        bool outside;
    };
    // In the second case the quad reaches 0.2 to the right of its middle, which puts its edge at
    // 0.796875 + 0.2 = 0.996875. That is 0.003125, or 1 pixel, short of the border at 1.
    const Case cases[] = {
        {"inside", true, {0, 0}, false},
        {"within 3 pixels of the right edge", true, {0.8 - 2.0 / kW, 0}, true},
        {"no last good frame", false, {0.99, 0}, false},
    };
    const DRect roi{-1, -1, 1, 1};
    for (Case const& k : cases) {
        SCOPED_TRACE(k.name);
        ZPlanarSearchInput in;
        const Vector quad[4] = {{-0.2, -0.1, 1}, {0.2, -0.1, 1}, {-0.2, 0.1, 1}, {0.2, 0.1, 1}};
        for (int i = 0; i < 4; ++i) in.corners[i] = quad[i];
        in.searchPos = k.searchPos;
        // Starts as the opposite of the expected answer, so the test passes only if the call
        // writes it, even without a last good frame.
        bool outside = !k.outside;
        EXPECT_EQ(ZRunPlanarTulmo(in, k.hasLastGood, roi, kW, kH, kAspect, &outside), 0);
        EXPECT_EQ(outside, k.outside);
    }
}

// Trackers searched at once on the workers (as a tracking run does) run their images and grids inline.
TEST(ZPlanar2DSearch, SearchesInsidePoolTasksGiveThePlainResult) {
    const SceneCase scene = Scene2D({"", 6, 0.42, {1, 0, 0, 0}, {0.99, -1 * kDeg, -2.5, 1.5}});
    const ZPlanarSearchInput in = scene.Input(6);
    // Each call owns its images and only reads the shared scene and input, so two calls can run at
    // the same time.
    auto search = [&](ZPlanarSearchResult* r) {
        ZPlanarSearchImages images;
        return scene.Prepare(images, 0) && ZRunPlanar2D(in, images, kCurFrame, r) == 1;
    };
    ZPlanarSearchResult plain;
    ASSERT_TRUE(search(&plain));
    class Trackers : public ParallelTask {
      public:
        explicit Trackers(decltype(search)& run) : run_(run) {}
        void Run(int first, int count, int) override {
            // Each item writes only its own slots, so no lock is needed. As found starts out
            // false, an item that never ran fails the check below.
            for (int i = first; i < first + count; ++i) found[i] = run_(&results[i]);
        }
        bool found[2] = {false, false};
        ZPlanarSearchResult results[2];

      private:
        decltype(search)& run_;
    } trackers(search);
    WithPool(PoolKind::kMany, [&] { task_server->Run(&trackers, 0, 2, 1); });
    for (int t = 0; t < 2; ++t) {
        ASSERT_TRUE(trackers.found[t]);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(trackers.results[t].corners[i].x, plain.corners[i].x);
            EXPECT_EQ(trackers.results[t].corners[i].y, plain.corners[i].y);
        }
    }
}

TEST(ZPlanar2DSearch, SearchAreaKeyReplacesThePrediction) {
    const SceneCase scene = Scene2D({"", 6, 0.42, {1, 0, 0, 0}, {1.01, 1 * kDeg, 3.2, 2.1}});
    ZPlanarSearchInput in = scene.Input(6);
    in.searchPos = {0.9, 0.9};  // would lose the quad if it were used
    in.hasSearchArea = true;
    // Moves each corner of the true quad 8 pixels outwards, 0.025 in x and 0.04 in y, with the
    // direction taken from the corner's side of the middle. The right answer then fits inside the
    // area with room to spare.
    const QvPoint grow{8.0 * 2 / kW, 8.0 * 2 / kH};
    const QvPoint m = ZPlanarBilinearPoint(scene.cur, {0.5, 0.5}, true);
    for (int i = 0; i < 4; ++i) {
        const QvPoint p{scene.cur[i].x / scene.cur[i].z, scene.cur[i].y / scene.cur[i].z};
        in.searchArea[i] = {p.x + (p.x < m.x ? -grow.x : grow.x), p.y + (p.y < m.y ? -grow.y : grow.y)};
    }
    ZPlanarSearchImages images;
    ASSERT_TRUE(scene.Prepare(images, 0));
    ZPlanarSearchResult r;
    ASSERT_EQ(ZRunPlanar2D(in, images, kCurFrame, &r), 1);
    EXPECT_LT(MeanCornerError(r.corners, scene.cur), 0.1);

    // An area that holds no candidate fails the search.
    for (int i = 0; i < 4; ++i) in.searchArea[i] = {0.9 + 0.05 * (i & 1), 0.9 + 0.05 * (i >> 1)};
    ZPlanarSearchImages again;
    ASSERT_TRUE(scene.Prepare(again, 0));
    EXPECT_EQ(ZRunPlanar2D(in, again, kCurFrame, &r), 0);
}

// Tilts are absolute, while sizes, rotations and shifts build on the pose before: the first case
// has size 0.72 * 1.15 = 0.828 in the previous frame and 0.828 * 1.02 = 0.84456 in the current
// one.
struct Case3D {
    const char* name;
    int flags;
    double refSize;
    double prevTilt[2], curTilt[2];    // p2, p3 in degrees
    double prevSize, curSize;          // factors on the size
    double prevRotation, curRotation;  // degrees added to p4
    double dxPix, dyPix;               // pixels from the previous frame's centre
};

TEST(ZPlanar3DSearch, RecoversThePoseOnEveryPool) {
    const Case3D cases[] = {
        {"grown and tilting back", 1, 0.72, {16, 3}, {14.5, 4}, 1.15, 1.02, 6, 1.5, 3.1, -2.6},
        {"shrunk, perspective refined", 17, 0.42, {18, 8}, {19, 7}, 0.85, 0.985, -8, -2, -2.8, 3.4},
    };
    for (Case3D const& k : cases) {
        SCOPED_TRACE(k.name);
        const ZPlanarPose ref = RefPose(k.refSize);
        ZPlanarPose prev = ref, cur;
        prev.p[0] += 0.03;
        prev.p[2] = k.prevTilt[0] * kDeg;
        prev.p[3] = k.prevTilt[1] * kDeg;
        prev.p[4] += k.prevRotation * kDeg;
        prev.p[5] *= k.prevSize;
        // Copied only once prev is complete, because the changes below are relative to it.
        cur = prev;
        cur.p[0] += k.dxPix * 2 / kW;
        // The pose measures y in the same units as x, hence the extra division by the aspect: -2.6
        // pixels give -0.008125, the same as -2.6 * 2 / 640.
        cur.p[1] += k.dyPix * 2 / kH / kAspect;
        cur.p[2] = k.curTilt[0] * kDeg;
        cur.p[3] = k.curTilt[1] * kDeg;
        cur.p[4] += k.curRotation * kDeg;
        cur.p[5] *= k.curSize;
        Vector refCorners[4], prevCorners[4], curCorners[4];
        Decode(ref, refCorners);
        Decode(prev, prevCorners);
        Decode(cur, curCorners);
        const SceneCase scene(refCorners, prevCorners, curCorners);
        ZPlanarSearchInput in = scene.Input(k.flags);
        in.hasFieldOfView = true;
        in.fieldOfView = kFov;
        const ZPlanarSearchResult r = SearchOnEveryPool(scene, in, ZRunPlanar3D, k.refSize > 0.6);
        EXPECT_LT(MeanCornerError(r.corners, curCorners), 0.1);
        EXPECT_LT(r.fom, 0.05);
    }
}

TEST(ZPlanar3DSearch, LastGoodQuadWithoutPoseFails) {
    Vector ref[4];
    Decode(RefPose(0.42), ref);
    // All four corners lie on the line y = 0, so the quad has no area and no pose can be derived
    // from it. Only the previous quad is flat; the frames and the reference image use ref, so
    // preparation succeeds and the search itself has to fail.
    const Vector flat[4] = {{-0.2, 0, 1}, {0, 0, 1}, {0.2, 0, 1}, {0.4, 0, 1}};
    const SceneCase scene(ref, flat, ref);
    ZPlanarSearchImages images;
    ASSERT_TRUE(scene.Prepare(images, 1));
    ZPlanarSearchResult r;
    EXPECT_EQ(ZRunPlanar3D(scene.Input(1), images, kCurFrame, &r), 0);
}
