#pragma once
// Texture extraction for one shot: one MTGMesh per mesh of the scene, the link buffer they share, the
// garbage splines of the current frame, and the frame loop with its cancel flag and progress value.
// Built, run and destroyed inside ComputeTextures, on the caller's thread; the per-mesh passes use the
// worker pool.

#include <cstdint>
#include <memory>
#include <vector>

#include "Mave/Main/facets/SceneIndex.h"
#include "Mave/Main/mesh/MTGImageBuffer.h"
#include "Mave/Main/mesh/MTGMesh.h"
#include "Mave/Main/scene/RotoSpline.h"

class ImgBuffer;
class QvoI;

// Where a run reads a shot's frames: the application's shot caches unless a caller (a tool, a test)
// supplies its own footage.
class MTGFootage {
  public:
    virtual ~MTGFootage() = default;
    // (height << 32) | width of the shot's prepared images; 0 when the shot has none.
    virtual uint64_t Dim(ShInt shot) = 0;
    // The prepared frame with a new reference for the caller; null when it cannot be had.
    virtual ImgBuffer* Borrow(ShInt shot, int frame) = 0;
};

class MulTexGen {
  public:
    MulTexGen(QvoI* app, ShInt shot, int volatile* cancel, double volatile* progress, MTGFootage* footage);
    ~MulTexGen();
    MulTexGen(const MulTexGen&) = delete;
    MulTexGen& operator=(const MulTexGen&) = delete;

    // One MTGMesh per mesh of the scene, mesh (or every mesh with -1) requested; returns 1.
    int Build(Mint mesh);
    // The frame loop and the final save: 1 when done, 0 when cancelled (nothing saved).
    int Run();

    bool Cancelled() const { return cancel && *cancel != 0; }

    QvoI* app;
    ShInt shot;
    int sourceWidth = 0;
    int sourceHeight = 0;
    int firstFrame = 0;
    int lastFrame = -1;
    int shotAlpha = 0;
    int is360 = 0;
    double shotAspect = 1;
    Pint camera = -1;
    double worldSize = 1;
    int distanceWeighting = 1;
    Mint requested = -1;
    int selected = -1;
    std::vector<std::unique_ptr<MTGMesh>> meshes;
    std::vector<std::unique_ptr<scene::Spline>> garbage;
    std::unique_ptr<MTGImageBuffer> links;
    MTGFootage* footage;
    int volatile* cancel;
    double volatile* progress;

  private:
    // Whether frame k is processed, and whether it needs the garbage splines.
    bool Wanted(int k, bool& splines) const;
    void LoadSplines(int k);
    void ProcessFrame(int k);
};

// Extracts the textures of mesh (every mesh with -1, over every shot): 1 when the run finished, 0
// when the cancel flag stopped it. A mesh without a texture shot takes the active shot (written into
// mesh field 40). Shots without a camera or footage are passed over, their textures untouched.
// Frames come from footage, or from the application's shot caches when it is null.
int ComputeTextures(QvoI* app, Mint mesh, int volatile* cancel, double volatile* progress,
                    MTGFootage* footage = nullptr);
