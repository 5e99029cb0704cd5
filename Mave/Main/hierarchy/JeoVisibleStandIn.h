#pragma once
// Stand-in for the hierarchy's visibility grid until it is built: sample points on the facets of an
// object's meshes that face the camera, spaced about step pixels apart, and every position accepted as
// showing its object. Exact for a convex mesh that nothing hides.

#include "Mave/Base/Tab.h"
#include "Mave/Main/numerics/Transform.h"
#include "Mave/Main/numerics/Vector.h"

class QvoI;

class JeoVisible {
  public:
    JeoVisible(QvoI* context, int step, int camera, int frame);

    // World positions of sample points on the object's meshes at the frame.
    void FindSamples(int object, Tab<Vector>& out);
    // 1 when image position (x, y) shows the object; the stand-in accepts every position.
    int VerifySample(int object, double x, double y) const;

  private:
    QvoI* context_;
    int step_;
    int frame_;
    Transform camera_;          // camera to world
    double pixelPerDepth_ = 0;  // image pixels per world unit at depth 1
};
