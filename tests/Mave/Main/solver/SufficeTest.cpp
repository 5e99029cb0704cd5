/*
 * Checks what MustNail reports as left undetermined by the constraints of a solve. Each table row
 * gets a fresh NailScene, edits its solver traces directly and compares the answer, so no solve
 * runs. The expected numbers act as sums of bits, not as counts: 4 for position, 2 for rotation
 * and 1 for scale, so 7 is wholly free and 0 wholly held. The partial value uses the same bits for
 * what is held in some directions only.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "Mave/Main/solver/Crank.h"
#include "SolverScene.h"

namespace {

const std::initializer_list<int> kEveryFrame = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

// Camera 0 with four active trackers, constraints on, every frame active; or, with stereo, camera 0
// as the left eye and camera 1 as the right eye of a rig.
struct NailScene {
    explicit NailScene(bool stereo = false) {
        if (stereo) {
            const Pint right = s.app.NewCamera();
            s.Range(1, 0, 9);
            s.AddTracker(right, kEveryFrame);
        }
        // With stereo the right eye's tracker is made first, but P(i) indexes the points of camera
        // 0's trace, so these four are 0 to 3 either way.
        for (int i = 0; i < 4; ++i) s.AddTracker(0, kEveryFrame);
        run = std::make_unique<Crank>(&s.phase, &s.stop);
        run->wantConstraints = 1;
        // No solve runs to set activity, so everything is marked active by hand; a case that needs
        // inactive data switches it off in its setup.
        for (auto& t : run->objects) {
            t->frameActive.assign(t->nFrames, 1);
            t->nActiveFrames = t->nFrames;
            for (auto& p : t->points) p->active = 1;
        }
    }
    ObjTrace& Cam() { return *run->objects[0]; }
    PtTrace& P(int i) { return *Cam().points[i]; }
    void Lock(int i, Vector at, int axes = 7) {
        P(i).axisLock = static_cast<uint8_t>(axes);
        P(i).lockPos = at;
    }
    // Trackers 0 to 2 locked on every axis at the corners of a triangle.
    void LockTriangle() {
        // The corners must not lie on one line, or the turn about that line would stay free.
        Lock(0, {0, 0, 0});
        Lock(1, {4, 0, 0});
        Lock(2, {0, 3, 1});
    }
    void LinkTo(int i, int j, int axes, double distance = 0) {
        P(i).linkTrace = &P(j);
        P(i).linkObj = 0;
        P(i).axisLock = static_cast<uint8_t>(axes);
        P(i).linkDist = distance;
    }

    // Declared before run and so destroyed after it, because run holds pointers to the phase and
    // the stop word in here.
    SolverScene s;
    std::unique_ptr<Crank> run;
};

TEST(Suffice, FreedomsLeftByTheConstraints) {
    const struct {
        const char* name;
        std::function<void(NailScene&)> setup;
        int first;
        int free, partial;
        // Stands last for its default: a row ends with first, free, partial and, only when two
        // frames are asked about, last.
        int last = -1;
    } kCases[] = {
        {"no locks", [](NailScene&) {}, -1, 7, 0},
        {"tripod without locks", [](NailScene& n) { n.Cam().isTripod = 1; }, -1, 6, 0},
        {"three locked trackers", [](NailScene& n) { n.LockTriangle(); }, -1, 0, 0},
        {"two locked trackers: the turn about their line",
         [](NailScene& n) {
             // Two fixed points settle position, scale and the direction of their line. One turn
             // remains, so rotation is both free (2) and partly held (2).
             n.Lock(0, {0, 0, 0});
             n.Lock(1, {4, 1, 0});
         },
         -1, 2, 2},
        {"two locked trackers and a tilt lock",
         [](NailScene& n) {
             n.Lock(0, {0, 0, 0});
             n.Lock(1, {4, 1, 0});
             n.Cam().lockBits.assign(n.Cam().nFrames, 0);
             n.Cam().lockBits[3] = kLockTilt;
         },
         -1, 0, 0},
        {"one locked tracker",
         [](NailScene& n) {
             n.Lock(0, {1, 2, 3});
         },
         -1, 3, 0},
        {"x and y of one tracker",
         [](NailScene& n) {
             n.Lock(0, {1, 2, 3}, kLockX | kLockY);
         },
         -1, 7, 4},
        {"a tracker distance fixes the scale",
         [](NailScene& n) {
             n.Lock(0, {1, 2, 3});
             // The lock takes position and the length takes scale, 7 - 4 - 1 = 2; no direction is
             // held, so partial stays 0.
             n.LinkTo(1, 2, 0, 2.5);
         },
         -1, 2 | 0, 0},
        {"constraints off",
         [](NailScene& n) {
             n.run->wantConstraints = 0;
             n.LockTriangle();
         },
         -1, 7, 0},
        {"constraints off but solved indirectly",
         [](NailScene& n) {
             n.run->wantConstraints = 0;
             n.Cam().solveMode = kSolveIndirectly;
             n.LockTriangle();
         },
         -1, 0, 0},
        {"locked trackers that are not active, over the active data",
         [](NailScene& n) {
             // The same triangle gives 0 when its trackers are active; asked with first = -2,
             // locks on inactive trackers do not count.
             for (int i = 0; i < 3; ++i) n.P(i).active = 0;
             n.LockTriangle();
         },
         -2, 7, 0},
        {"inactive locked trackers weighted at both frames",
         [](NailScene& n) {
             for (int i = 0; i < 3; ++i) n.P(i).active = 0;
             n.LockTriangle();
         },
         2, 0, 0, 7},
        {"one of them unweighted at the last frame",
         [](NailScene& n) {
             for (int i = 0; i < 3; ++i) n.P(i).active = 0;
             n.LockTriangle();
             // Entry 3 * 7 + 2 is the weight at frame 7. Without tracker 2 the answer is that of
             // two locked trackers.
             n.P(2).obs[3 * 7 + 2] = 0;
         },
         2, 2, 2, 7},
        {"a weight that is not a number counts",
         [](NailScene& n) {
             for (int i = 0; i < 3; ++i) n.P(i).active = 0;
             n.LockTriangle();
             // NaN is not equal to 0, so the tracker is still taken as weighted and the triangle
             // stays complete.
             n.P(2).obs[3 * 7 + 2] = std::nanf("");
         },
         2, 0, 0, 7},
        {"locked path keys",
         [](NailScene& n) {
             ObjTrace& t = n.Cam();
             t.lockBits.assign(t.nFrames, 0);
             t.lockPos.assign(t.nFrames, {0, 0, 0});
             const Vector at[3] = {{0, 0, 0}, {5, 0, 0}, {0, 5, 2}};
             for (int k = 0; k < 3; ++k) {
                 t.lockBits[2 * k] = 7;
                 t.lockPos[2 * k] = at[k];
             }
         },
         -1, 0, 0},
        {"a link chain that comes back to its start",
         [](NailScene& n) {
             // Trackers 0 and 1 link to each other and 2 leads into the loop, so the chain has no
             // end to reach. The call must still return, with position held in x only.
             n.LinkTo(0, 1, kLockX);
             n.LinkTo(1, 0, kLockX);
             n.LinkTo(2, 0, kLockX);
         },
         -1, 7, 4},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        NailScene n;
        c.setup(n);
        // No row expects -1, so a call that leaves partial unwritten fails the check below.
        int partial = -1;
        EXPECT_EQ(n.run->MustNail(0, c.first, c.last, &partial), c.free);
        EXPECT_EQ(partial, c.partial);
    }
}

TEST(Suffice, StereoRigDistanceFixesThePairsScale) {
    const struct {
        const char* name;
        int dominance, distanceMode, first;
        bool heldFrameActive;
        int free;
        int kind = kKindCamera;  // of both members of the pair
    } kCases[] = {
        {"distance keyed", 0, 1, -1, true, 6},
        {"distance free", 0, 0, -1, true, 7},
        {"distance solved", 0, 2, -1, true, 7},
        {"right eye dominant", 1, 1, -1, true, 6},
        {"per-frame distance lock, active", 0, 3, -2, true, 6},
        {"per-frame distance lock, inactive", 0, 3, -2, false, 7},
        // The cameras' rig sizes a moving-object pair whatever the distance mode.
        {"moving-object pair, distance solved", 0, 2, -1, true, 6, kKindObjInCam},
        {"moving-object pair, distance free", 0, 0, -2, true, 6, kKindObjInCam},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        NailScene n(true);
        ObjTrace& left = n.Cam();
        ObjTrace& right = *n.run->objects[1];
        left.stereoMode = 1;
        left.otherStereo = 1;
        right.stereoMode = 2;
        right.otherStereo = 0;
        left.kind = right.kind = c.kind;
        LensTrace& lens = *left.lens;
        lens.dominance = c.dominance;
        lens.chanMode[0] = c.distanceMode;
        lens.stereoLockWords.assign(left.nFrames, 0);
        // Set in every row, though only mode 3 depends on it: the camera pairs with mode 0 or 2
        // still expect 7.
        lens.stereoLockWords[4] = 1;
        right.frameActive[4] = c.heldFrameActive;
        // The dominant eye is asked, while the rig settings stay on the left eye's lens even when
        // that is the right eye.
        const int asked = c.dominance == 0 ? 0 : 1;
        EXPECT_EQ(n.run->MustNail(asked, c.first, -1, nullptr), c.free);
    }
}

}  // namespace
