#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "VRShot.h"

namespace {

// A noise-free shot at its truth, every tracker first seen at frame 0.
struct RunawayShot {
    RunawayShot() : shot(10, 6, 0, 9u) {
        shot.SetTruth();
        for (auto& p : shot.Camera().points) {
            p->segStart = 0;
            p->isGolden = 0;
        }
    }
    ObjTrace& Cam() { return shot.Camera(); }
    PtTrace& Point(int i) { return *Cam().points[i]; }

    // The centre of the box of the camera path.
    Vector Centre() {
        Vector lo = Cam().pos[0], hi = lo;
        for (const Vector& p : shot.truthPos) {
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
        }
        return {(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
    }
    // Tracker 0 mirrored through the first camera position: on its first ray, but behind the camera.
    void MirrorBehind() {
        const Vector& c = Cam().pos[0];
        Vector& x = Point(0).cur;
        x = {2 * c.x - x.x, 2 * c.y - x.y, 2 * c.z - x.z};
    }

    VRShot shot;
};

TEST(VRRunaways, APointBehindItsFirstViewIsDroppedOneInFrontIsKept) {
    RunawayShot s;
    EXPECT_EQ(s.shot.run->VRCatchRunaways(), 0);
    s.MirrorBehind();
    // The perspective check leaves 360-degree shots to this one and adds its count.
    EXPECT_EQ(s.shot.run->CatchRunaways(), 1);
    EXPECT_EQ(s.Point(0).active, 0);
    EXPECT_EQ(s.Point(0).isDisabled, 1);
    for (int i = 1; i < s.Cam().nPoints; ++i) EXPECT_EQ(s.Point(i).active, 1);
}

TEST(VRRunaways, ObjectsAndTrackersThatSkipTheBehindTest) {
    const struct {
        const char* name;
        void (*change)(RunawayShot&);
    } kCases[] = {
        {"no first view", [](RunawayShot& s) { s.Point(0).segStart = -1; }},
        {"first view on an inactive frame", [](RunawayShot& s) { s.Cam().frameActive[0] = 0; }},
        {"a camera that does not move",
         [](RunawayShot& s) { std::fill(s.Cam().pos.begin(), s.Cam().pos.end(), s.Cam().pos[0]); }},
        {"no active frame", [](RunawayShot& s) { std::fill(s.Cam().frameActive.begin(), s.Cam().frameActive.end(), 0); }},
        {"disabled solve", [](RunawayShot& s) { s.Cam().solveMode = kSolveDisabled; }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        RunawayShot s;
        s.MirrorBehind();
        c.change(s);
        EXPECT_EQ(s.shot.run->VRCatchRunaways(), 0);
        EXPECT_EQ(s.Point(0).active, 1);
    }
}

TEST(VRRunaways, APointBeyondTenWorldScalesIsMadeFarDroppedOrLeftByTheFarSetting) {
    const struct {
        const char* name;
        int noFarConvert;
        void (*lock)(PtTrace&);
        int changed, active, far;
    } kCases[] = {
        {"convert to far", 0, [](PtTrace&) {}, 1, 1, 1},
        {"make zero-weighted", 2, [](PtTrace&) {}, 1, 0, 0},
        {"disable", 3, [](PtTrace&) {}, 1, 0, 0},
        {"never convert", 1, [](PtTrace&) {}, 0, 1, 0},
        {"axis locked", 0, [](PtTrace& p) { p.axisLock = 2; }, 0, 1, 0},
        {"golden", 0, [](PtTrace& p) { p.isGolden = 1; }, 0, 1, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        RunawayShot s;
        s.Cam().noFarConvert = c.noFarConvert;
        PtTrace& p = s.Point(0);
        c.lock(p);
        // In front of the camera at its first view, 10.5 world scales from the path centre.
        const Vector centre = s.Centre();
        const Vector d = {p.cur.x - centre.x, p.cur.y - centre.y, p.cur.z - centre.z};
        const double r = 10.5 / std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        p.cur = {centre.x + r * d.x, centre.y + r * d.y, centre.z + r * d.z};
        const float weight = p.Weight(3);
        EXPECT_EQ(s.shot.run->VRCatchRunaways(), c.changed);
        EXPECT_EQ(p.active, c.active);
        EXPECT_EQ(p.wantFar, c.far);
        if (c.far) {
            // One world scale from the centre, in the same direction, at a quarter of the weight.
            EXPECT_NEAR(p.cur.x, d.x * r / 10.5, 1e-12);
            EXPECT_NEAR(p.cur.z, d.z * r / 10.5, 1e-12);
            EXPECT_EQ(p.Weight(3), weight * 0.25f);
        }
    }
}

}  // namespace
