// The cameras of the individual-tracker solve: their per-frame data and their placement at a time.

#include <cmath>

#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/seeding/Individualize.h"

namespace {

constexpr int kShotRoot = 1;
constexpr int kShotAspect = 1;
constexpr int kShotTimingMode = 17;
constexpr double kDefaultRate = 30;
constexpr double kGimbalLimit = 1e-8;

// Rotation and translation parts.
Transform RotationOf(const Transform& t) {
    Transform r = t;
    r.t[0] = r.t[1] = r.t[2] = 0;
    return r;
}

// The rotation turned by the fraction u of the way from a to b, through the angles of a⁻¹·b.
Transform InterpolateRotation(const Transform& a, const Transform& b, double u) {
    const Transform Ra = RotationOf(a);
    // M is what a's rotation needs on its right to become b's, so the result is a's rotation at u
    // = 0 (T is the identity) and b's at u = 1 (T equals M).
    const Transform M = Ra.Inv() * RotationOf(b);
    const double cosBeta = std::sqrt(M.r[0][0] * M.r[0][0] + M.r[0][1] * M.r[0][1]);
    double alpha, beta, gamma;
    // With beta at ±90° alpha and gamma turn about one axis and cannot be told apart; alpha is set
    // to 0 and gamma takes the whole turn, read from the second row, which is then (-sin gamma,
    // cos gamma, 0).
    if (cosBeta < kGimbalLimit) {
        alpha = 0;
        beta = std::atan2(-M.r[0][2], 0.0);
        gamma = std::atan2(-M.r[1][0], M.r[1][1]);
    } else {
        alpha = std::atan2(M.r[1][2], M.r[2][2]);
        beta = std::atan2(-M.r[0][2], cosBeta);
        gamma = std::atan2(M.r[0][1], M.r[0][0]);
    }
    const double ca = std::cos(u * alpha), sa = std::sin(u * alpha);
    const double cb = std::cos(u * beta), sb = std::sin(u * beta);
    const double cg = std::cos(u * gamma), sg = std::sin(u * gamma);
    const Transform T = {{{cb * cg, cb * sg, -sb},
                          {sa * sb * cg - ca * sg, sa * sb * sg + ca * cg, sa * cb},
                          {ca * sb * cg + sa * sg, ca * sb * sg - sa * cg, ca * cb}},
                         {0, 0, 0}};
    return Ra * T;
}

double Lerp(double a, double b, double u) { return a + (b - a) * u; }

// How a camera at fractional frame x reads its frames: one frame directly, two to interpolate, or
// none.
struct FramePick {
    int first = -1;
    int second = -1;  // -1: the first frame alone
    double u = 0;
};

// When interpolating 100 frames, x = 12.25 gives frames 12 and 13 with u = 0.25; x = -0.4 and x =
// 99.7 hold the end frames 0 and 99 alone; x = -1.2 and x = 100 give none.
FramePick Pick(double x, int frameCount, bool direct) {
    FramePick pick;
    if (direct) {
        // Rounding to the nearest absorbs floating-point error: frame 7 may come back from its
        // time as 6.9999999, which floor would turn into 6.
        const double i = std::nearbyint(x);
        if (i >= 0 && i < frameCount) pick.first = static_cast<int>(i);
        return pick;
    }
    const double b = std::floor(x);
    if (b == -1)
        pick.first = 0;
    else if (b == frameCount - 1)
        pick.first = frameCount - 1;
    else if (b >= 0 && b < frameCount - 1) {
        pick.first = static_cast<int>(b);
        pick.second = pick.first + 1;
        pick.u = x - b;
    }
    return pick;
}

}  // namespace

IndyCam::IndyCam(Phase& phase, Pint camera) : camera(camera) {
    const Scene* scene = phase.owner->GetScene();
    shot = scene->GetI(3, camera, 2);
    firstFrame = phase.GetShotStart(shot);
    frameCount = phase.GetShotEnd(shot) - firstFrame + 1;
    if (frameCount < 0) frameCount = 0;
    aspect = scene->GetD(kShotRoot, shot, kShotAspect);
    inverseAspect = 1 / aspect;
    SolverLensModel model;
    // The lens is read at the first frame only and serves the whole shot.
    phase.GetObjLensModel(camera, firstFrame, model);
    lens = std::make_unique<SolverLensEngine>(model, aspect);
    const double shotRate = phase.GetShotRate(shot);
    SetRate(shotRate > 0 ? shotRate : kDefaultRate);
    offset = phase.GetShotBiasTime(shot);
    timingMode = scene->GetI(kShotRoot, shot, kShotTimingMode);
    weight = phase.GetObjWeight(camera);
    poses.resize(frameCount);
    fovs.resize(frameCount);
    anamorphs.resize(frameCount);
    for (int i = 0; i < frameCount; ++i) {
        phase.GetObjTrans(camera, firstFrame + i, poses[i], nullptr);
        fovs[i] = 0;
        phase.GetObjFOV(camera, firstFrame + i, fovs[i]);
        anamorphs[i] = phase.GetObjAnamorphDistance(camera, firstFrame + i);
    }
}

void IndyCam::PlaceAt(double t, const IndyCam& reference) {
    time = t;
    frameIndex = -1;
    // Stays false until the pose is complete; an early return leaves the previous placement's pose
    // behind, so test valid before using it.
    valid = false;
    const bool direct = TimedAs(reference);
    // Inverts time = i / rate + offset: at rate 24 and offset 0.5, t = 1 falls on frame 12.
    sampleAt = rate * (t - offset);
    const FramePick pick = Pick(sampleAt, frameCount, direct);
    if (pick.first < 0) return;
    if (direct) frameIndex = pick.first;
    if (pick.second < 0) {
        pose = poses[pick.first];
        fov = fovs[pick.first];
        anamorph = anamorphs[pick.first];
    } else {
        const Transform& a = poses[pick.first];
        const Transform& b = poses[pick.second];
        // The interpolated rotation comes with zero translation, so the position must be filled in
        // afterwards.
        pose = InterpolateRotation(a, b, pick.u);
        for (int k = 0; k < 3; ++k) pose.t[k] = Lerp(a.t[k], b.t[k], pick.u);
        fov = Lerp(fovs[pick.first], fovs[pick.second], pick.u);
        anamorph = Lerp(anamorphs[pick.first], anamorphs[pick.second], pick.u);
    }
    focal = 1 / std::tan(fov / 2);
    // The -1 turns camera-space z into positive depth in front of the camera, which AddError tests
    // and divides by.
    const Transform L = {{{focal, 0, 0}, {0, -focal * aspect, 0}, {0, 0, -1}}, {0, 0, 0}};
    projection = pose.Inv() * L;
    valid = true;
}

bool IndyCam::Sample(const IndyTracker& t, QvPoint& out) const {
    // Repeats the choice PlaceAt made, from the same sampleAt and directness, so the image
    // position and the pose come from the same frames with the same u.
    const FramePick pick = Pick(sampleAt, frameCount, frameIndex >= 0);
    if (pick.first < 0 || !t.observed[pick.first]) return false;
    if (pick.second < 0) {
        out = t.observations[pick.first];
        return true;
    }
    if (!t.observed[pick.second]) return false;
    const QvPoint& a = t.observations[pick.first];
    const QvPoint& b = t.observations[pick.second];
    out = {Lerp(a.x, b.x, pick.u), Lerp(a.y, b.y, pick.u)};
    return true;
}
