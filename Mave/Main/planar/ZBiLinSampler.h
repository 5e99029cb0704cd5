#pragma once
// Bilinear sampling of planar images at blocks of points.
//
// Points are in frame pixel coordinates (pixel centres at whole numbers), so one ResampleData
// serves however its image was cut from the frame. A sampler takes up to 64 points of an FGulpPt
// (the count is that of x) and writes, for point i, output plane p at
// out->data[index + p * out->stride + i]: plane 0 the weight, the next planes the interpolated
// value planes. Coordinates are truncated toward zero and clamped to the image (clamp to edge); the
// weight is 0 where the truncated coordinate lies outside the image (also for non-finite ones) and
// otherwise 1, or the interpolated weight plane of 2- and 4-channel sources. Every read lies inside
// the source image. Samplers only read the source and keep their scratch on the stack: several
// threads may sample one source into disjoint parts of the output.

#include <cstdint>

#include "Mave/Main/numerics/GulpVec.h"
#include "Mave/Main/planar/ZPImage.h"

struct ResampleData;

// out needs 2 planes for 1- and 2-channel sources, 4 for 3- and 4-channel sources, and room for
// the block's count from index in each.
using ZBiLinSamplerFn = void (*)(ResampleData const* source, FGulpPt const& points, ZPImage* out,
                                 int64_t index);

// A source image for sampling; it does not own the image and must not outlive it.
struct ResampleData {
    float* base;   // where frame pixel (0, 0) of plane 0 would be; only in-image addresses are formed from it
    int rowBytes;  // rowPitch * 4
    int sampleBytes;  // 4
    int planeStride;  // floats from one plane to the next within a row
    int sampleBits;   // 32
    int channels;
    ZBiLinSamplerFn sampler;  // zlinlist[channels - 1]
    int frameWidth, frameHeight;
    float minX, minY;  // frame position of the first sample
    float maxX, maxY;  // and of the last
    float whiteLevel, clipLevel;
};

// Describes image (1 to 4 channels) for sampling.
void ZMakeResampleData(ResampleData* data, ZPImage const* image);

// Sources: value; weight, value; red, green, blue; weight, red, green, blue.
void ZBiLin1Sampler(ResampleData const* source, FGulpPt const& points, ZPImage* out, int64_t index);
void ZBiLin2Sampler(ResampleData const* source, FGulpPt const& points, ZPImage* out, int64_t index);
void ZBiLin3Sampler(ResampleData const* source, FGulpPt const& points, ZPImage* out, int64_t index);
void ZBiLin4Sampler(ResampleData const* source, FGulpPt const& points, ZPImage* out, int64_t index);

// The samplers by channel count - 1.
extern const ZBiLinSamplerFn zlinlist[4];
