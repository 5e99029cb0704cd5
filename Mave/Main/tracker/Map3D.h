#pragma once
// Mapping world points into the image of one camera at one frame. A map is set up for a camera and
// frame by SetOverall and then maps any number of points; it belongs to one thread.

#include "Mave/Main/numerics/QvPoint.h"
#include "Mave/Main/numerics/Transform.h"
#include "Mave/Main/numerics/Vector.h"
#include "Mave/Main/tracker/TrackerRecord.h"

class Map3D {
  public:
    virtual ~Map3D() = default;

    // Sets the map up for the camera of the object at the frame, world points first carried by the
    // transform.
    virtual void SetOverall(const Transform& transform, int frame, Pint object) = 0;
    // Integer image pixels of a point, of a point at infinity, of a point in camera space; 1 when it
    // maps. flag, when given, reports a point that does not map.
    virtual int ToIP(const Vector& world, QvPoint* out, int* flag) = 0;
    virtual int FarToIP(const Vector& direction, QvPoint* out) = 0;
    // The point in camera space, and a direction (the linear part only).
    virtual Vector ToCam(const Vector& world) const = 0;
    virtual Vector ToCamNoTrans(const Vector& world) const = 0;
    virtual int CamToIP(const Vector& inCam, QvPoint* out) = 0;
    virtual int IsPersp() const = 0;
    virtual int IsVR() const = 0;
    virtual int SrcW() const = 0;
    virtual int SrcH() const = 0;
    virtual int ImgW() const { return 0; }
    virtual int ImgH() const { return 0; }
    virtual double ZoomX() const { return 1.0; }
    virtual double ZoomY() const { return 1.0; }
    virtual double OffsX() const { return 0.0; }
    virtual double OffsY() const { return 0.0; }
    virtual double NearDist() const { return 1.0; }
    // The object whose view this is; -1 for none.
    virtual Pint VuObj() const { return -1; }
};
