#pragma once
// The flex facet of the scene: solves the flexes (root table 11) from the flex curves drawn over them
// (root tables 12 and 13), after the cameras are solved. The scene object supplies the tree, its object
// facet and the image widths of its shots. Runs on the solving thread.

#include "Mave/Main/facets/ISceneAccessor.h"
#include "Mave/Main/facets/SceneIndex.h"

class ObjectAccess;

class FlexAccess : public ISceneAccessor {
  public:
    virtual ObjectAccess& FlexObjects() = 0;
    // The shot's image width in pixels.
    virtual int FlexShotWidth(ShInt shot) = 0;

    // Fits flex index, or every flex in index order for -1, and replaces its solved points (field 4)
    // and error (field 13). A flex without usable curves, with fewer than 2 points, or whose fit never
    // got an accepted evaluation keeps both; an index that names no flex does nothing.
    void SolveFlex(int index);

  protected:
    ~FlexAccess() = default;
};
