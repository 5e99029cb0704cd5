#pragma once
// The 16 x 16 pixel patches of the hierarchy tracker and their masked difference. A patch is a ZPImage of
// 16 x 16 with stride 16, one or three planes, levels 1.0 and origin (0, 0). Positions are frame pixels
// (pixel centres at integers); the source image's origin places it in the frame. All functions are
// safe from several threads on distinct destinations.

#include "Mave/Main/planar/ZPImage.h"

// The process-wide circular cosine mask: weight cos(k r) at distance r of the pixel centre from the patch
// centre, k = pi / (2 x 7.5 x sqrt 2), 1 at the centre and 0 at the corner pixel centres; normaliser is 1
// over the sum of the stored weights. Built before main, read-only afterwards.
class JeoCircularMasker {
  public:
    JeoCircularMasker();
    ~JeoCircularMasker();
    JeoCircularMasker(const JeoCircularMasker&) = delete;
    JeoCircularMasker& operator=(const JeoCircularMasker&) = delete;

    ZPImage* mask = nullptr;
    double normaliser = 0;
};
extern const JeoCircularMasker myMask;

// A new 16 x 16 patch of the given plane count, samples uninitialised; null when memory runs out.
ZPImage* NewJeoPatch(int channels);

// Fills every plane of dst with src bilinearly sampled on the 16 x 16 grid centred on (x, y), unrotated.
// Returns 1, dst untouched, when the 17 x 17 source footprint leaves src; else 0.
int JeoSampleNR(double x, double y, const ZPImage* src, ZPImage* dst);

// The same with the patch's column axis along (cos, sin) and its row axis along (-sin, cos). Returns 1,
// dst untouched, when the centre is nearer than 12 pixels to src's near edges or 13 to its far edges.
int JeoSampleRot(double x, double y, double cos, double sin, const ZPImage* src, ZPImage* dst);

// The mask-weighted sum of absolute differences of the patches ref and cur over all planes; 0 when ref
// has neither one nor three planes.
double JeoMaskFOM(const ZPImage* ref, const ZPImage* cur, const ZPImage* mask);
