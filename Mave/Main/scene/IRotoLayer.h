#pragma once
// A roto spline made into a matte for one frame. Points are in the shot's normalised image frame (y from
// -1 at the first row to +1 at the last, x from -aspect to +aspect). A built layer is read-only: several
// threads may query it at once.

#include "Mave/Main/numerics/QvPoint.h"

namespace scene {

class IRotoLayer {
  public:
    virtual ~IRotoLayer() = default;
    // Whether p lies inside the matte.
    virtual bool Inside(QvPoint p) const = 0;
};

}  // namespace scene
