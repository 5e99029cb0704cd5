#pragma once
// The float planar image of the planar and hierarchy trackers.
//
// Rules of the family (filters, samplers, warper):
// - Each channel is a plane; sample (x, y) of plane c lies at data[y * rowPitch + c * stride + x].
//   stride is width rounded up to a multiple of 16 floats and data is 64-byte aligned, so every
//   plane row starts on a 64-byte boundary. Columns width .. stride - 1 are spare.
// - Planes by channel count: 1 value; 2 weight, value; 3 red, green, blue; 4 weight, red, green,
//   blue. A weight of 0 marks a pixel to be ignored.
// - Samples keep the scale of their source (0..255, 0..65535, or the stored half and float
//   values); whiteLevel and clipLevel say which.
// - Whoever receives a new image owns it and releases it with delete. No operation keeps a
//   reference to an image it is given.

#include <cstdint>

struct ZPImage {
    float* data = nullptr;  // height * rowPitch floats from _aligned_malloc
    int width = 0;
    int height = 0;
    int stride = 0;    // floats per plane row
    int rowPitch = 0;  // channels * stride
    int channels = 0;
    float clipLevel = 0.0f;   // largest value the source can hold
    float whiteLevel = 0.0f;  // value of full white
    int originX = 0;          // frame column of sample column 0
    int originY = 0;          // frame row of sample row 0
    int frameWidth = 0;       // size of the frame cut from; 0 when not cut from a frame
    int frameHeight = 0;

    ZPImage() = default;
    ZPImage(const ZPImage&) = delete;
    ZPImage& operator=(const ZPImage&) = delete;
    // Frees data with _aligned_free.
    ~ZPImage();
};

// width rounded up to a multiple of 16.
inline int ZPImageStride(int width) { return (width + 15) & ~15; }

// A new image of width x height x channels with uninitialised samples, levels 0 and origin 0; null
// when a size is not positive, channels is not 1 to 4, the block would exceed 4 GiB - 1 or memory
// runs out.
ZPImage* NewZPImage(int width, int height, int channels);

// A new image with one plane more than image: plane 0 is plane 0 of mask (spare columns 0), then
// the planes of image in order, spare columns 0; levels, origin and frame size from image. Neither argument
// is changed. Null when either is null, image already has 4 planes, mask is smaller than image or memory runs
// out. Calling thread only.
ZPImage* ZMaskInsert(ZPImage* image, ZPImage* mask);
