#pragma once
// Synthetic solve scenes for qvs-solve: one camera with a known path, field of view and classic
// distortion; trackers with staggered lifetimes and holes, projected through the solver's own lens model
// from known points, with Gaussian pixel noise; and the start each solve mode reads (nothing for Auto and
// Tripod, a perturbed solved scene for Refine, a perturbed seed path for Seed Path). A floor scene puts
// every tracker on one plane below a camera that looks down at it as it dollies. A 360-degree scene
// observes directions, with the noise on both axes across the ray.

#include <string>
#include <vector>

#include "Mave/Main/numerics/Vector.h"
#include "Mave/Main/solver/PoseAngles.h"

struct SolveSceneSpec {
    int frames = 120;
    int trackers = 80;
    double noisePx = 0;
    int mode = 0;           // the camera's solve mode
    bool tripod = false;    // the camera only turns
    bool onePoint = false;  // every tracker follows one point
    int width = 0;          // with a size, the shot's record keeps it and names footage that is missing;
    int height = 0;         // without, the shot has no file (the 1920x1080 placeholder)
    bool solveK = true;     // the distortion coefficient is solved
    bool floor = false;     // the camera dollies over a flat floor that holds every tracker
    bool knownFov = false;  // the lens is Known: every frame carries the true field of view
    bool vr360 = false;     // a 360-degree equirectangular shot with points all round the camera
    std::vector<Vector> placedPoints;  // trackers 0, 1, ... sit at these world points; the rest as above
    unsigned seed = 1;
};

struct SolveSceneTruth {
    std::vector<Vector> pos;
    std::vector<Rot3> rot;  // world direction to camera, as the solver keeps it
    std::vector<Vector> points;
    double fov = 0;  // radians across the width
    double k = 0;
    double size = 0;  // the scene's extent: the largest distance from the path's centre to a point
};

// Writes the scene file at path; false when it could not be written.
bool WriteSolveScene(const SolveSceneSpec& spec, const std::string& path, SolveSceneTruth& truth);

// What the solve wrote for the camera and how far it is from the truth after a similarity alignment
// (rotation from the cameras' orientations, then scale and offset of the positions).
struct SolveResult {
    bool loaded = false;
    int solvedFrames = 0;
    double hpixError = 0;        // the camera's error as the solve stored it
    double worstPosition = 0;    // largest camera position error, a fraction of the scene size
    double worstAngleDeg = 0;    // largest camera rotation error
    double fov = 0;
    double k = 0;
    // The similarity that carries truth into the solve's world: solved = scale * rotation(truth - truthMean)
    // + solvedMean, with rotation applied as Rot3 * Vector.
    Rot3 rotation;
    double scale = 1;
    Vector truthMean, solvedMean;
    Vector TruthToSolved(const Vector& p) const;
};
SolveResult ReadSolveResult(const std::string& path, const SolveSceneTruth& truth);
