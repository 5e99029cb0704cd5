#pragma once
// A synthetic rendered shot: a textured ground plane (z = 0, Z up) and a few boxes standing on it, seen by
// a moving pinhole camera with no distortion, ray-cast into a numbered 16-bit gray PNG sequence. The
// texture is tileMetres squares of random grays with softened edges, symmetric about every tile corner
// of even indices (TileGray in the source); those corners, 2 tileMetres apart, are the features. Cameras use
// the solver's conventions (PoseAngles.h, camera kind; image u, v from -1 to 1 across the width and height, v
// down).

#include <string>
#include <vector>

#include "Mave/Main/numerics/QvPoint.h"
#include "Mave/Main/numerics/Vector.h"
#include "Mave/Main/solver/PoseAngles.h"

struct RenderedShot {
    int width = 640;
    int height = 360;
    int frames = 48;
    double fovRad = 0.87266462599716477;  // 50 degrees across the width
    double tileMetres = 0.5;
    std::vector<Vector> camPos;
    std::vector<Rot3> camRot;      // world direction to camera, as the solver keeps it
    std::vector<Vector> features;  // tile corners seen, unhidden and well inside the image at every frame
    double sceneSize = 0;          // largest distance from the path's centre to a feature

    // The camera path and the features.
    RenderedShot();

    // Writes frame f as folder/shot_NNN.png (from 001); false when a file could not be written.
    bool WriteFrames(const std::string& folder) const;
    std::string FramePath(const std::string& folder, int f) const;

    // The image point of p at frame f (u, v), and whether it lies in front of the camera.
    bool Project(const Vector& p, int f, QvPoint* uv) const;
};
