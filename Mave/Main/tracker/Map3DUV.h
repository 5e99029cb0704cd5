#pragma once
// The camera-to-image map in normalised image coordinates (u, v from -1 to +1, v down the image) for
// perspective cameras with lens distortion and anamorphic distance, and for 360-degree
// (equirectangular) cameras. Integer pixel mappings are not offered.

#include "Mave/Main/tracker/Map3D.h"

class TrackerAccess;
struct SolverLensEngine;

class Map3DUV : public Map3D {
  public:
    // A map of the application object (its tracker facet here) with no lens engine; SetOverall it
    // before use.
    explicit Map3DUV(TrackerAccess* owner);
    ~Map3DUV() override;
    Map3DUV(const Map3DUV&) = delete;
    Map3DUV& operator=(const Map3DUV&) = delete;

    // Frame 0xDEADBEEF stands for the application's current frame, an object below 0 for the active
    // object. Walks from the object to its camera, takes the camera's pose, lens and shot at the
    // frame and replaces the lens engine (perspective cameras only).
    void SetOverall(const Transform& transform, int frame, Pint object) override;
    // Writes the image position of a world point in every case; 1 when it lies in front of the
    // camera and the lens maps it (always 1 for 360-degree cameras), else 0.
    int ToUV(const Vector& world, QvPoint* out) const;

    // Not supported: (0, 0) and 0; ToIP sets *flag to 1.
    int ToIP(const Vector& world, QvPoint* out, int* flag) override;
    int FarToIP(const Vector& direction, QvPoint* out) override;
    int CamToIP(const Vector& inCam, QvPoint* out) override;
    Vector ToCam(const Vector& world) const override;
    Vector ToCamNoTrans(const Vector& world) const override;
    int IsPersp() const override { return 1; }
    int IsVR() const override { return is360VR; }
    // The shot's frame size (360-degree cameras only).
    int SrcW() const override { return sourceWidth; }
    int SrcH() const override { return sourceHeight; }

    TrackerAccess* owner;
    Transform imageTransform;    // world to lens-projection space (perspective cameras)
    Transform overallTransform;  // world to camera space
    Transform lensTransform;
    SolverLensEngine* lensEngine;  // owned
    double focalFactor;            // 1/tan(fov/2)
    double aspect;                 // shot field 1
    double anamorphDistance;
    int is360VR;  // bit 0 of shot field 118
    int sourceWidth;
    int sourceHeight;
};

// The frame argument that stands for the application's current frame.
constexpr int kCurrentFrame = static_cast<int>(0xDEADBEEFu);
