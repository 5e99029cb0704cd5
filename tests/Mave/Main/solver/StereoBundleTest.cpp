#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "Mave/Main/jacobians/StereoRows.h"
#include "../numerics/PoolRuns.h"
#include "ProjectPoint.h"
#include "ShotRun.h"

namespace {

constexpr int kFrames = 24;
constexpr int kPoints = 50;
constexpr int kObjectPoints = 12;
constexpr int kWidth = 1920;
constexpr double kAspect = 16.0 / 9.0;
constexpr double kDistance = 0.3;
constexpr double kVergence = 0.02;  // radians, toe-in
constexpr double kNoisePx = 0.3;
constexpr int kTrackerLinkField = 24;
constexpr double kDegree = 3.14159265358979323846 / 180;

Rot3 TurnY(double a) { return {{{std::cos(a), 0, std::sin(a)}, {0, 1, 0}, {-std::sin(a), 0, std::cos(a)}}}; }
Rot3 TurnX(double a) { return {{{1, 0, 0}, {0, std::cos(a), -std::sin(a)}, {0, std::sin(a), std::cos(a)}}}; }
Vector Minus(const Vector& a, const Vector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double Length(const Vector& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

double AngleBetween(const Rot3& a, const Rot3& b) {
    const Rot3 m = a * Transposed(b);
    const double c = (m.m[0][0] + m.m[1][1] + m.m[2][2] - 1) / 2;
    return std::acos(std::max(-1.0, std::min(1.0, c)));
}

// A stereo rig dollying past points in front of it: the left eye (camera 0, dominant) and the right
// eye (camera 1) 0.3 to its right and toed in by 0.02 rad, both with a known 50-degree lens. Every
// point is a tracker of each eye, the right eye's linked to the left's; observations carry 0.3 px of
// noise. The start is the truth perturbed; the rig channels are set by the test. With an object, a
// moving object turning in front of the rig is a pair of objects, one on each eye, each with trackers
// of its own on the same twelve points; the right eye's copy starts in a frame of its own, moved and
// turned against the left one's, which its own observations cannot tell.
struct StereoShot {
    SolverScene s;
    std::unique_ptr<Crank> run;
    std::vector<Vector> truthPos[2], truthPoints, objectPos, objectPoints;
    std::vector<Rot3> truthRot[2], objectRot;
    Pint objects[2] = {-1, -1};
    double size = 0;

    explicit StereoShot(bool withObject = false) {
        const Pint right = s.app.NewCamera();
        for (ShInt shot : {0, 1}) s.Range(shot, 0, kFrames - 1);
        s.SetI(1, 0, 69, 1);
        s.SetI(1, 1, 69, 2);
        s.SetI(1, 0, 83, 0);
        for (Pint eye : {Pint(0), right})
            for (int i = 0; i < kPoints; ++i) {
                const TkInt t = s.app.NewTracker(eye);
                for (int f = 0; f < kFrames; ++f) {
                    s.app.SetTrackerEnable(t, f, 1);
                    s.app.SetTrackerHistory(t, f, 7, {0, 0}, 1, 0);
                }
                if (eye == right) s.SetI(2, t, kTrackerLinkField, i);
            }
        if (withObject) AddObjects(right);
        run = std::make_unique<Crank>(&s.phase, &s.stop);
        ActivateAll(*run);
        if (withObject) PairObjects();
        std::mt19937 gen(7);
        std::uniform_real_distribution<double> u(-1, 1);
        for (int f = 0; f < kFrames; ++f) {
            const double t = f / (kFrames - 1.0);
            const Rot3 left = TurnX(0.05 * std::sin(2 * t)) * TurnY(0.15 * (t - 0.5));
            const Vector p{2 * t - 1, 0.2 * std::sin(3 * t), 0.3 * t};
            truthRot[0].push_back(left);
            truthPos[0].push_back(p);
            truthRot[1].push_back(Transposed(TurnY(kVergence)) * left);
            const Vector side = Transposed(left) * Vector{kDistance, 0, 0};
            truthPos[1].push_back({p.x + side.x, p.y + side.y, p.z + side.z});
        }
        for (int i = 0; i < kPoints; ++i) {
            truthPoints.push_back({2.5 * u(gen), 1.2 * u(gen), -6 + 1.5 * u(gen)});
            size = std::max(size, Length(Minus(truthPoints.back(), truthPos[0][kFrames / 2])));
        }
        for (int f = 0; f < kFrames && withObject; ++f) {
            const double t = f / (kFrames - 1.0);
            objectRot.push_back(TurnY(0.6 * t) * TurnX(0.2 * t));
            objectPos.push_back({0.5 * t, 0.1, -4.5});
        }
        for (int i = 0; i < kObjectPoints && withObject; ++i) objectPoints.push_back({0.6 * u(gen), 0.6 * u(gen), 0.6 * u(gen)});
        std::normal_distribution<double> noise(0, 1);
        for (int eye = 0; eye < 2; ++eye) {
            LensTrace& lens = *run->lenses[eye];
            lens.lensMode = kLensKnown;
            lens.aspect = kAspect;
            lens.imgW = kWidth;
            lens.focalScale = 1 / std::tan(25 * kDegree);
            std::fill(lens.focal.begin(), lens.focal.end(), 1.0);
            Eye(eye).worldSize = 1;
        }
        SetTruth();
        for (int eye = 0; eye < 2; ++eye) {
            run->lenses[eye]->MakePartiaLens();
            auto observe = [&](PtTrace& p, auto world) {
                for (int f = 0; f < kFrames; ++f) {
                    const QvPoint h = ProjectPoint(*run, f, world(f), eye);
                    p.obs[3 * f] = static_cast<float>(h.x + kNoisePx / (kWidth / 2.0) * noise(gen));
                    p.obs[3 * f + 1] = static_cast<float>(h.y + kNoisePx / (kWidth / 2.0 / kAspect) * noise(gen));
                    p.obs[3 * f + 2] = 1;
                }
            };
            for (auto& p : Eye(eye).points) observe(*p, [&](int) { return truthPoints[Index(*p)]; });
            for (int k = 0; k < 2 && withObject; ++k)
                if (Object(k).lens == run->lenses[eye].get())
                    for (auto& p : Object(k).points)
                        observe(*p, [&](int f) {
                            const Vector d = objectRot[f] * objectPoints[ObjectIndex(*p)];
                            return Vector{d.x + objectPos[f].x, d.y + objectPos[f].y, d.z + objectPos[f].z};
                        });
            run->lenses[eye]->partiaLens.reset();
        }
        for (int eye = 0; eye < 2; ++eye)
            for (int f = 0; f < kFrames; ++f) {
                ObjTrace& o = Eye(eye);
                o.pos[f] = {o.pos[f].x + 0.02 * u(gen), o.pos[f].y + 0.02 * u(gen), o.pos[f].z + 0.02 * u(gen)};
                o.rot[f] = TurnX(0.004 * u(gen)) * TurnY(0.004 * u(gen)) * o.rot[f];
            }
        for (int i = 0; i < kPoints; ++i) {
            const Vector c = truthPoints[i];
            const Vector start{c.x + 0.05 * u(gen), c.y + 0.05 * u(gen), c.z + 0.05 * u(gen)};
            for (int eye = 0; eye < 2; ++eye)
                for (auto& p : Eye(eye).points)
                    if (Index(*p) == i) p->cur = start;
        }
        if (withObject) RegaugeRightObject();
        ReadyForTestBundle(*run);
    }

    void AddObjects(Pint right) {
        for (int k = 0; k < 2; ++k) {
            objects[k] = s.AddObject();
            if (k == 1) s.SetI(3, objects[k], 1, right);
            for (int i = 0; i < kObjectPoints; ++i) {
                const TkInt t = s.app.NewTracker(objects[k]);
                for (int f = 0; f < kFrames; ++f) {
                    s.app.SetTrackerEnable(t, f, 1);
                    s.app.SetTrackerHistory(t, f, 7, {0, 0}, 1, 0);
                }
            }
        }
    }
    void PairObjects() {
        for (int k = 0; k < 2; ++k) {
            Object(k).stereoMode = 1 + k;
            Object(k).otherStereo = objects[1 - k];
            Object(k).worldSize = 1;
        }
    }
    ObjTrace& Object(int k) { return *run->objects[objects[k]]; }
    static int ObjectIndex(const PtTrace& p) { return (p.tracker - 2 * kPoints) % kObjectPoints; }

    // The right copy's frame moved by g and turned by G: points G^T (o - g), world pose (W G, X + W g).
    void RegaugeRightObject() {
        const Rot3 G = TurnY(0.05) * TurnX(-0.03);
        const Vector g{0.05, -0.03, 0.04};
        ObjTrace& o = Object(1);
        const ObjTrace& cam = *CameraOf(o);
        for (auto& p : o.points) p->cur = Transposed(G) * Minus(p->cur, g);
        for (int f = 0; f < kFrames; ++f) {
            Vector X;
            Rot3 W;
            WorldPose(o, f, X, W);
            const Vector d = W * g;
            const Vector moved{X.x + d.x, X.y + d.y, X.z + d.z};
            o.rot[f] = cam.rot[f] * W * G;
            o.pos[f] = cam.rot[f] * Minus(moved, cam.pos[f]);
        }
    }

    ObjTrace& Eye(int eye) { return *run->objects[eye]; }
    LensTrace& Rig() { return *run->lenses[0]; }
    // The truth point a tracker of either eye sees.
    static int Index(const PtTrace& p) { return p.tracker % kPoints; }

    void SetTruth() {
        for (int eye = 0; eye < 2; ++eye) {
            ObjTrace& o = Eye(eye);
            for (int f = 0; f < kFrames; ++f) {
                o.pos[f] = truthPos[eye][f];
                o.rot[f] = truthRot[eye][f];
            }
            for (auto& p : o.points) p->cur = truthPoints[Index(*p)];
        }
        for (int k = 0; k < 2 && objects[k] >= 0; ++k) {
            ObjTrace& o = Object(k);
            const ObjTrace& cam = *CameraOf(o);
            for (int f = 0; f < kFrames; ++f) {
                o.rot[f] = cam.rot[f] * objectRot[f];
                o.pos[f] = cam.rot[f] * Minus(objectPos[f], cam.pos[f]);
            }
            for (auto& p : o.points) p->cur = objectPoints[ObjectIndex(*p)];
        }
    }

    // Channel n held by the rig: mode 1 keyed at value on every frame, or mode 2 solved.
    void Channel(int n, int mode, double value = 0) {
        LensTrace& lens = Rig();
        lens.stereoConstraints = 1;
        lens.chanMode[n] = mode;
        if (mode == 1) {
            lens.chanValue[n].assign(kFrames, value);
            if (n == kRigDistance) lens.iodValue = value;
        }
    }

    // The solved scale against the truth: the least-squares ratio of every pose's offset from the left
    // eye's first pose, seen from that pose.
    double Scale() {
        double ab = 0, aa = 0;
        for (int eye = 0; eye < 2; ++eye)
            for (int f = 0; f < kFrames; ++f) {
                const Vector a = Offset(truthRot[0][0], truthPos[0][0], truthPos[eye][f]);
                const Vector b = Offset(Eye(0).rot[0], Eye(0).pos[0], Eye(eye).pos[f]);
                ab += a.x * b.x + a.y * b.y + a.z * b.z;
                aa += a.x * a.x + a.y * a.y + a.z * a.z;
            }
        return ab / aa;
    }
    static Vector Offset(const Rot3& r0, const Vector& p0, const Vector& p) { return r0 * Minus(p, p0); }

    // The largest position error (a fraction of the scene size) and turn error of either eye's path,
    // both taken relative to the left eye's first pose, so that the solve's choice of world drops out.
    void PathErrors(double& position, double& angle) {
        const double s = Scale();
        position = angle = 0;
        for (int eye = 0; eye < 2; ++eye)
            for (int f = 0; f < kFrames; ++f) {
                const Vector a = Offset(truthRot[0][0], truthPos[0][0], truthPos[eye][f]);
                const Vector b = Offset(Eye(0).rot[0], Eye(0).pos[0], Eye(eye).pos[f]);
                position = std::max(position, Length(Minus({b.x / s, b.y / s, b.z / s}, a)) / size);
                angle = std::max(angle, AngleBetween(Eye(eye).rot[f] * Transposed(Eye(0).rot[0]),
                                                     truthRot[eye][f] * Transposed(truthRot[0][0])));
            }
    }
};

TEST(StereoBundle, SolvedRigConvergesToTheTruthAlikeOnAnyPool) {
    std::vector<double> first;
    ForEachPool([&](PoolKind pool) {
        SCOPED_TRACE(PoolName(pool));
        StereoShot shot;
        shot.Channel(kRigDistance, 2);
        shot.Channel(kRigVergence, 2);
        ASSERT_EQ(shot.run->Bundle(), 1);
        ASSERT_EQ(shot.Eye(0).stereoSolved, 1);
        const double scale = shot.Scale();
        EXPECT_NEAR(shot.Rig().stereoMeans[kRigDistance] / scale, kDistance, 0.01 * kDistance);
        EXPECT_NEAR(shot.Rig().stereoMeans[kRigVergence], kVergence, 0.1 * kDegree);
        double position, angle;
        shot.PathErrors(position, angle);
        EXPECT_LT(position, 0.01);
        EXPECT_LT(angle, 0.5 * kDegree);
        std::vector<double> solved(shot.Rig().stereoMeans, shot.Rig().stereoMeans + 6);
        for (int f = 0; f < kFrames; ++f) {
            double six[6];
            shot.Eye(0).GetStereoActuals(&shot.Eye(1), f, six);
            EXPECT_NEAR(six[kRigVergence], shot.Rig().stereoMeans[kRigVergence], 0.1 * kDegree) << f;
            solved.insert(solved.end(), six, six + 6);
        }
        // The stereo rows are the same on every pool; the rest of the bundle's pooled sums may differ in
        // their last bits.
        if (first.empty()) first = solved;
        for (size_t i = 0; i < solved.size(); ++i) EXPECT_NEAR(solved[i], first[i], 1e-9) << i;
    });
}

TEST(StereoBundle, KeyedInterocularDistanceIsHeld) {
    StereoShot shot;
    const double keyed = 0.33;
    shot.Channel(kRigDistance, 1, keyed);
    ASSERT_EQ(shot.run->Bundle(), 1);
    for (int f = 0; f < kFrames; ++f) {
        double six[6];
        shot.Eye(0).GetStereoActuals(&shot.Eye(1), f, six);
        EXPECT_NEAR(six[kRigDistance], keyed, 0.002 * keyed) << f;
    }
    EXPECT_NEAR(shot.Scale(), keyed / kDistance, 0.01 * keyed / kDistance) << "the scene follows the rig";
    double position, angle;
    shot.PathErrors(position, angle);
    EXPECT_LT(position, 0.01);
    EXPECT_LT(angle, 0.5 * kDegree);
}

}  // namespace

namespace {

// The largest gap between the two copies' world poses: position (a fraction of the scene size) and turn.
void CopyGaps(StereoShot& shot, double& position, double& angle) {
    position = angle = 0;
    for (int f = 0; f < kFrames; ++f) {
        Vector xe, xf;
        Rot3 we, wf;
        WorldPose(shot.Object(0), f, xe, we);
        WorldPose(shot.Object(1), f, xf, wf);
        position = std::max(position, Length(Minus(xe, xf)) / shot.size);
        angle = std::max(angle, AngleBetween(we, wf));
    }
}

TEST(StereoBundle, AnObjectSeenByBothEyesGetsOneWorldPose) {
    StereoShot shot(true);
    shot.Channel(kRigDistance, 2);
    double position, angle;
    CopyGaps(shot, position, angle);
    ASSERT_GT(angle, 0.03) << "the copies start apart";
    ASSERT_EQ(shot.run->Bundle(), 1);
    ASSERT_EQ(shot.Object(0).stereoSolved, 1);
    CopyGaps(shot, position, angle);
    EXPECT_LT(position, 1e-3);
    EXPECT_LT(angle, 0.05 * kDegree);
    shot.PathErrors(position, angle);
    EXPECT_LT(position, 0.01);
    EXPECT_LT(angle, 0.5 * kDegree);
}

}  // namespace
