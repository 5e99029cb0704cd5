#pragma once
// Texture extraction for one shot: one MTGMesh per mesh of the scene, the link buffer they share, the
// garbage splines of the current frame, and the frame loop with its cancel flag and progress value.
// Built, run and destroyed inside ComputeTextures, on the caller's thread; the per-mesh passes use the
// worker pool.

#include <cstdint>
#include <memory>
#include <string>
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
    // The prepared frame with a new reference for the caller; null when it cannot be had (a placeholder
    // for a frame that could not be read is not handed out).
    virtual ImgBuffer* Borrow(ShInt shot, int frame) = 0;
};

// What runs could not do, for their caller to say: the meshes they refused, with the reason (nothing is
// extracted or saved for them), and the frames they wanted that the footage could not give (those add
// nothing to any texture).
struct MTGRunReport {
    struct Refusal {
        Mint mesh;
        std::string why;
    };
    std::vector<Refusal> refusals;
    int unreadFrames = 0;
};

// The most frames a run goes over, and the most texels of a texture (8192 x 8192: its sums take 64
// bytes a texel, 4 GiB).
constexpr int64_t kMTGMostFrames = int64_t{1} << 20;
constexpr int64_t kMTGMostTexels = int64_t{1} << 26;

class MulTexGen {
  public:
    MulTexGen(QvoI* app, ShInt shot, int volatile* cancel, double volatile* progress, MTGFootage* footage);
    ~MulTexGen();
    MulTexGen(const MulTexGen&) = delete;
    MulTexGen& operator=(const MulTexGen&) = delete;

    // One MTGMesh per mesh of the scene, mesh (or every mesh with -1) requested; returns 1.
    int Build(Mint mesh);
    // The frame loop and the final save: 1 when done, 0 when cancelled (nothing saved). A run that cannot
    // texture its meshes refuses them into report and saves nothing: a shot without a camera or footage
    // (or footage wider or higher than 65535 pixels), more than kMTGMostFrames frames, a camera whose
    // path, field of view or anamorphic distance is not finite (or whose field of view is not between 0
    // and pi) at a frame the run reads; a mesh whose texture cannot be had is refused alone. A frame the
    // footage cannot give adds nothing and is counted in report.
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
    MTGRunReport report;

  private:
    // Whether frame k is processed, and whether it needs the garbage splines.
    bool Wanted(int k, bool& splines) const;
    // Why the shot cannot be run, empty when it can.
    std::string ShotRefusal() const;
    // Why the camera cannot be used at frame k, empty when it can.
    std::string CameraRefusal(int k) const;
    // Refuses every active mesh.
    void RefuseAll(const std::string& why);
    void LoadSplines(int k);
    void ProcessFrame(int k);
};

// Extracts the textures of mesh (every mesh with -1, over every shot): 1 when the run finished, 0
// when the cancel flag stopped it. A mesh without a texture shot takes the active shot (written into
// mesh field 40). Refused meshes (MulTexGen::Run) keep their textures; they and the frames that could
// not be read are added to report when it is given. Frames come from footage, or from the
// application's shot caches when it is null.
int ComputeTextures(QvoI* app, Mint mesh, int volatile* cancel, double volatile* progress,
                    MTGFootage* footage = nullptr, MTGRunReport* report = nullptr);
