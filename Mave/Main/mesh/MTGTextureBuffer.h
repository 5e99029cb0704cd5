#pragma once
// One mesh's texture in a texture extraction run: a cell of running sums per texel, row-major, into which
// every accepted sample of every frame is added, grown by one texel after the last frame and reduced to
// the mesh's saved texture (fields 36 and 43). The texture mode (mesh field 30) decides what a cell holds,
// with w the sample's weight and a its alpha / 255 (1 without the shot's alpha):
//   mode 1, mean and spread: slots 0-2 sums of w r, w g, w b; 4-6 sums of w r^2, w g^2, w b^2; 7 sum of w.
//   mode 2, best sample:     slots 0-2 r, g, b and slot 3 a of the best-scoring sample; 7 its score a w.
//   other modes, mean:       slots 0-2 sums of a w r, a w g, a w b; 3 sum of a w (shot alpha only);
//                            7 sum of w.
// A cell whose slot 7 is 0 is uncovered. Not synchronised: one thread at a time per cell.

#include <memory>

#include "Mave/Main/facets/SceneIndex.h"

class MeshAccess;
struct FPixel;
struct FRGBA;
struct MTGMeshParams;

struct MTGTextureCell {
    double s[8];
};

class MTGTextureBuffer {
  public:
    // A zeroed buffer of width times height cells for mesh; null when a side is not positive, the
    // texture would not fit one scene datum (16 bytes a texel) or memory runs out. shotAlpha is non-zero
    // when samples carry the shot's alpha.
    static std::unique_ptr<MTGTextureBuffer> Create(Mint mesh, int width, int height, int shotAlpha,
                                                    int mode);
    ~MTGTextureBuffer();
    MTGTextureBuffer(const MTGTextureBuffer&) = delete;
    MTGTextureBuffer& operator=(const MTGTextureBuffer&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }

    // Adds one sample to cell (col, row): colour in the frame's FPixel units, alpha from 0 to 255,
    // weight the facet's weight. Products are formed in float and summed in double; in mode 2 a tie
    // keeps the earlier sample. Positions outside the buffer are ignored; params are not used.
    void AddRGB(int col, int row, FPixel const& colour, float alpha, float weight,
                MTGMeshParams const& params);
    // The texel of cell (col, row): the weighted mean colour with alpha 1 (modes other than 1 and 2),
    // the mean with the root of the summed channel variances as alpha (mode 1), or the best sample
    // (mode 2). With the shot's alpha, modes 0 and 2 take their alpha from the samples and give
    // (0, 0, 0, 0) where it sums to 0. An uncovered cell, or one outside, is (0, 0, 0, 0).
    void Net(int col, int row, FRGBA& out, MTGMeshParams const& params) const;
    // Covers every uncovered cell next to covered ones, once: the cells left and right, the cell above
    // and, when it is covered, those above-left and above-right; the same below. In modes other than 2 a
    // grown cell holds the sums of those neighbours, so it reduces to their pooled samples; in mode 2 it
    // copies the best-scoring of them (the first in that order on a tie). Cells grown here do not count
    // as covered while the step runs.
    void Expand();
    // Stores the texture in the mesh: every cell reduced, its alpha (before the ramp) into field 43,
    // covered cells of mode 1 taking the ramp of field 42 (low, power, high) as alpha, then every paint
    // stroke of the mesh applied, and the texels into field 36, both undoable edits. false, with
    // nothing stored, when memory for the texels runs out.
    bool Save(MeshAccess& meshes, MTGMeshParams const& params) const;

  private:
    MTGTextureBuffer(Mint mesh, int width, int height, int shotAlpha, int mode, MTGTextureCell* cells);
    // The covered cells next to (col, row) in the order Expand visits them; returns their number.
    int CoveredNeighbours(int col, int row, const MTGTextureCell* out[8]) const;

    Mint mesh_;
    int width_;
    int height_;
    int cellCount_;
    int shotAlpha_;
    int mode_;
    MTGTextureCell* cells_;  // owned, calloc'd
};
