#pragma once
// Synthetic stereo scenes for qvs-solve: a rig of two cameras on a left and a right shot of the same
// frames, the right eye a fixed interocular distance along the left eye's x and toed in by a fixed
// vergence, both with a known 50-degree lens. Every point is a tracker of each eye, the right eye's
// linked to the left's, with Gaussian pixel noise; both cameras are in solve mode Stereo with nothing
// solved. The rig channels' modes (and a keyed distance) are set by the spec. With an object, a moving
// object turning in front of the rig is a pair of objects, one on each eye, both in solve mode Stereo,
// the right one's trackers linked to the left one's.

#include <cmath>
#include <string>
#include <vector>

#include "SolveSceneBuilder.h"

// A point whose trackers are zero-weighted in the left eye, the right eye or both (bits 1, 2), linked
// from the right eye's to the left's, from the left eye's to the right's, or both ways (bits 1, 2).
struct StereoZeroWeighted {
    int point;
    int eyes;
    int links;
};

struct StereoSceneSpec {
    int frames = 60;
    int trackers = 60;
    double noisePx = 0.3;
    double interocular = 0.4;
    double vergence = 0.015;               // radians, toe-in
    int chanMode[6] = {2, 0, 0, 2, 2, 2};  // distance, direction, elevation, vergence, tilt, roll
    double keyedDistance = 0;              // with channel mode 1 for the distance, its key
    int dominance = 0;
    std::vector<StereoZeroWeighted> zeroWeighted;
    bool movingObject = false;
    int objectTrackers = 20;
    unsigned seed = 3;
};

struct StereoSceneTruth {
    SolveSceneTruth left;  // the left eye's path, the points, the lens and the scene size
    std::vector<Vector> rightPos;
    std::vector<Rot3> rightRot;
    std::vector<Vector> objectPos;  // the moving object's world pose: world = rot * local + pos
    std::vector<Rot3> objectRot;
    std::vector<Vector> objectPoints;
};

bool WriteStereoScene(const StereoSceneSpec& spec, const std::string& path, StereoSceneTruth& truth);

// The moving object's pair as the solve wrote it: the largest error of the world position of any of the
// left copy's points on any frame (a fraction of the scene size, through the similarity that aligns the
// left eye), and the largest gap between the two copies' world poses (position as a fraction of the
// scene size, rotation in degrees). Infinite when a frame of either copy is not solved.
struct StereoObjectErrors {
    double pointPosition = INFINITY;
    double gapPosition = INFINITY;
    double gapAngleDeg = INFINITY;
};
StereoObjectErrors ObjectErrors(const std::string& path, const StereoSceneSpec& spec,
                                const StereoSceneTruth& truth, const SolveResult& left);

// The largest position error (a fraction of the scene size) and rotation error in degrees of the right
// eye's solved path, through the similarity that aligns the left eye's (left, from ReadSolveResult).
void RightEyeErrors(const std::string& path, const StereoSceneTruth& truth, const SolveResult& left,
                    double& position, double& angleDeg);
