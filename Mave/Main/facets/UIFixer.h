#pragma once
// Conversion between a Transform and the position and three angles of a path key (tilt, pan, roll in
// radians), in the convention of cameras or of moving objects. A value built on the stack; safe on any
// thread.

#include "Mave/Main/numerics/Transform.h"
#include "Mave/Main/numerics/Vector.h"

class UIFixer {
  public:
    // Axis setting 0, identity forms, and the camera's swap of the y and z axes.
    explicit UIFixer(int isCamera);

    // Sets out's rotation from the angles and, with a position, its translation (position · fromForm);
    // a null argument leaves that part of out as it was.
    void FromUIForm(Transform& out, const Vector* position, const Vector* angles) const;
    // The position (translation · toForm) and the angles of in, each when asked. Inverts FromUIForm
    // for |tilt| < pi/2; at gimbal lock roll is 0 and pan takes the combined angle.
    void ToUIForm(const Transform& in, Vector* position, Vector* angles) const;

    int axes;
    int isCamera;
    Transform fromForm;
    Transform toForm;
    Transform cameraToForm;
    Transform cameraFromForm;
};
