#pragma once
// The scene side of a camera view: the window that shows the images of one camera or moving object.
// The application object keeps each view pointed at a valid object of root table 3; the window's other
// state belongs to the user interface, which this system does not have. Main thread only.

#include <cstdint>

#include "Mave/Base/Tab.h"
#include "Mave/Main/facets/SceneIndex.h"
#include "Mave/Main/scene/DataType.h"

class QvoI;

struct CamView {
    // Points the view at object p: its identity (object field 58), its shot (object field 2) and that
    // shot's image size. p is taken from the tree; indexes that name nothing read as zeros.
    void SetObj(Pint p);
    // Re-finds the shown object after the tree changed: by index when the identity there still matches,
    // else by identity among the objects (kept in ascending order of identity); an object that is gone
    // makes the view fall back to SetObjToDefault.
    void CheckShotObj();
    // Shows the active object, or its stereo partner as stereoMode asks, at scale 1 and no offset.
    // imageSize is kept.
    void SetObjToDefault();

    QvoI* app = nullptr;
    void* attachment = nullptr;  // null: the view is free
    int hold = 0;
    int stereoMode = 0;  // 1 the other eye, 2 the left eye, 3 the right eye; else the object itself
    RUID objectId = 0;
    Pint object = 0;
    ShInt shot = 0;
    double viewScale = 1.0;
    uint64_t viewOffset[2] = {0, 0};
    uint64_t imageSize = 0;  // (height << 32) | width of the shot's images
};

// Makes one of the views show the application's active object when none does: the first free view
// (null attachment) of the active shot, else the first view of that shot, whose stereo partner's views
// then show the active object's partner; without a view of that shot, the first view not on hold,
// else the first view.
void ShowActiveObject(QvoI& app, const Tab<CamView*>& views);
