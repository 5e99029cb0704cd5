#pragma once
// One mesh's working state in a texture extraction run: at each processed frame it projects the mesh
// through the shot's camera and lens (camera-space vertices, image positions in pixels, texture
// positions in texels, per-facet normals, facing and sample weights); a blocking mesh rasterises its
// facets into the run's link buffer; an active mesh rasterises its facets in texture space and adds a
// filtered frame sample to every texel the camera sees unhidden (MTGSampling.cpp).

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/facets/SceneIndex.h"
#include "Mave/Main/lens/SolverLensEngine.h"
#include "Mave/Main/mesh/MTGImageBuffer.h"
#include "Mave/Main/mesh/MTGMeshParams.h"
#include "Mave/Main/mesh/MTGTextureBuffer.h"
#include "Mave/Main/mesh/MixingCoefficients.h"
#include "Mave/Main/numerics/QvPoint.h"
#include "Mave/Main/numerics/Vector.h"

class ImgBuffer;
class MulTexGen;
struct FPixel;

struct MTGVertex {
    float x, y, z;  // camera space, looking along -z
    float px, py;   // source image, pixel centres at integers
    float tu, tv;   // texels
    int visible;
};

struct MTGTriangle {
    int i0, i1, i2;
    float nx, ny, nz;  // unit camera-space normal, zero when degenerate
    float facing;      // |cos| between normal and the direction to the centroid
    float weight;
};

// A facet met at the corner pixels of texels: distance at each corner, -1 when not seen there.
struct MTGBigLink {
    int mesh;
    int facet;
    float d[4];
};

class MTGMesh {
  public:
    MTGMesh(MulTexGen* gen, Mint index, Mint requested, ShInt shot);
    ~MTGMesh();
    MTGMesh(const MTGMesh&) = delete;
    MTGMesh& operator=(const MTGMesh&) = delete;

    // Projects the mesh at the frame; 0, with no facets, when its texture-frame track is off or the
    // camera has no transform there. Holds one reference on image until the next Build.
    int Build(int frame, ImgBuffer* image);
    // Visibility pass: every facet's covered pixels get a link.
    void Accumulate(MTGImageBuffer* links);
    // Sampling pass of an active mesh; nothing without a texture buffer.
    void AccumulateTexture(MTGImageBuffer* links);
    // Stores the texture in the mesh and adds the usage record: true when stored, false without a
    // texture buffer or when memory for the texels runs out (nothing stored).
    bool SaveTexture();
    // The texture buffer grown by one texel around what was covered.
    void Expand();

    // Grows the triangle by half a unit outwards (in place).
    static void ExpandByHalf(QvPoint* corners);

    bool IsActive() const { return texture_ != nullptr; }
    // Whether the run is to texture the mesh (requested, extraction on, of the run's shot), and why it
    // cannot (empty when it can: the mesh is then active).
    bool Textured() const { return textured_; }
    const std::string& Refusal() const { return refusal_; }
    bool Blocking() const { return blocking_ != 0; }
    bool UsesGarbage() const { return useGarbage_ != 0; }
    bool TrackOn(int frame) const;
    void SetRunIndex(int i) { runIndex_ = i; }
    Mint Index() const { return index_; }
    const MTGTextureBuffer* Texture() const { return texture_.get(); }

    // One texel of facet (tx, ty), against the link buffer, with the worker's candidate list.
    void ChkPoint(int tx, int ty, int facet, const MTGTriangle& t, const MTGImageBuffer* links,
                  std::vector<MTGBigLink>& cache);
    // Adds one link per covered pixel for facet at column x of row.
    void GenPoint(int x, int row, int facet, const MTGTriangle& t, MTGImageBuffer* links) const;
    // Scan conversion of one facet into image runs, or into texture runs.
    void AccumulateFacet(int facet);
    void AccumulateTextureFacet(int facet);

    std::vector<MTGVertex> vertices;
    std::vector<MTGTriangle> facets;

  private:
    // The normalised image position of camera-space p; false when it cannot be seen.
    bool Project(const Vector& p, QvPoint& uv) const;
    void MakeRunImg(int x0, int x1, int row, int facet);
    int Fetch(double px, double py, FPixel& colour, float& alpha) const;
    int BiFetch(double px, double py, FPixel& colour, float& alpha) const;
    int TableFetch(double px, double py, int kernel, FPixel& colour, float& alpha) const;

    MulTexGen* gen_;
    Mint index_;
    int runIndex_ = 0;
    bool textured_ = false;
    std::string refusal_;
    int active_ = 0;
    int blocking_ = 0;
    int useGarbage_ = 0;
    int filter_ = 1;
    int mode_ = 0;
    int texWidth_ = 0;
    int texHeight_ = 0;
    int shotAlpha_ = 0;
    int animatedLens_ = 0;
    int hasTexCoords_ = 0;
    MTGMeshParams params_;
    SolverLensEngine lens_;
    ImgBuffer* image_ = nullptr;
    std::unique_ptr<MTGTextureBuffer> texture_;
    MTGRaster raster_;
    std::vector<MixingSolver> mixing_;  // per facet, made by the visibility pass for its pixels
    std::chrono::steady_clock::time_point start_;
};

// A raster pass over a mesh's facets: pass (facet) for each one.
class MTGFacetTask : public ParallelTask {
  public:
    MTGFacetTask(MTGMesh& mesh, void (MTGMesh::*pass)(int)) : mesh_(mesh), pass_(pass) {}
    void Run(int first, int count, int thread) override;

  private:
    MTGMesh& mesh_;
    void (MTGMesh::*pass_)(int);
};
