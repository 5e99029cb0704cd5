#pragma once
// What the hierarchy solver sees of the scene at one frame of one camera: every shown mesh rendered
// into a coarse visibility grid (one grid pixel per step x step image pixels) whose pixels hold the
// nearest object's id and depth. Mesh vertices belong to hierarchy objects by their influence lists
// (an owner with no list for its mesh holds all of it); a face whose three vertices share an owner is
// drawn with that owner's id, other faces are not drawn. Garbage splines and the shot's alpha matte
// erase grid pixels. Ids: an object index, object count + mesh index for a mesh attached to no object,
// -1 for the background, erased pixels and faces whose vertices belong to no object.
// Built complete by the constructor (pool tasks one after another), read-only afterwards.

#include <memory>
#include <vector>

#include "Mave/Base/Tab.h"
#include "Mave/Main/facets/SceneIndex.h"
#include "Mave/Main/hierarchy/JeoFragBuffer.h"
#include "Mave/Main/numerics/Transform.h"

class QvoI;

class JeoVisible {
  public:
    // The grid of the camera at the frame. The step is raised to 1 and to what keeps the grid's sides
    // below 32768.
    JeoVisible(QvoI* app, int step, Pint camera, int frame);
    ~JeoVisible();
    JeoVisible(const JeoVisible&) = delete;
    JeoVisible& operator=(const JeoVisible&) = delete;

    // Draws the mesh into the fragment buffer (before Render). Facets with a corner outside the vertex
    // list are not drawn.
    void BuildMesh(Mint mesh, int frame);
    // World positions of good sample points on the object's visible surface: grid pixels inside the
    // margin whose 3 x 3 neighbourhood shows only the object without a depth step steeper than the
    // slope limit (scene field 84).
    void FindSamples(int object, Tab<Vector>& out) const;
    // The world position of the surface seen at grid pixel (column, row).
    Vector GridToSample(int column, int row) const;
    // 1 when the 3 x 3 grid neighbourhood of image position (x, y) (pixels) lies inside the grid and
    // shows only the object, else 0.
    int VerifySample(int object, double x, double y) const;

    // The grid pixel (column, row); only inside the grid.
    const JeoFragPixel& Pixel(int column, int row) const {
        return fragments->Pixels()[static_cast<size_t>(row) * gridWidth + column];
    }

    QvoI* app;
    std::unique_ptr<JeoFragBuffer> fragments;
    int gridWidth = 0, gridHeight = 0;
    int margin = 1;
    double slopeLimit = 0;
    int meshCount = 0, objectCount = 0;
    Pint camera;
    int shot = -1;
    int frame;
    int imageWidth = 0, imageHeight = 0;
    double aspect = 1;
    double nearLimit = 0;
    double anamorphic = 0;
    double fov = 0;
    double focal = 0;           // 1 / tan(fov / 2)
    Transform cameraTransform;  // camera to world
    Transform view;             // world to camera
    double projection[3] = {};  // f, -f * aspect, -1
    std::vector<int> parents;   // per object: hierarchy parent of a solving-mode-10 object, else -1
    std::vector<int> meshes;    // per object: the last mesh attached to it, -1 none
    float gridCentre[4] = {};   // width / 2, height / 2, width / 2 - 0.5, height / 2 - 0.5

  private:
    std::vector<int> VertexOwners(Mint mesh, int vertexCount) const;
    void EraseGarbage();
    void EraseMatte();
};
