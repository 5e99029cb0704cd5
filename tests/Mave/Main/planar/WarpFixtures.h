#pragma once
// Sources and corners for the warper tests: images of pseudo-random samples cut from a frame, the
// corners that lay a patch onto a frame's pixel grid, and a plain scalar sample of a source.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "Mave/Main/numerics/Vector.h"
#include "Mave/Main/planar/ZBiLinSampler.h"

using ImagePtr = std::unique_ptr<ZPImage>;

constexpr float kUnwritten = -777.0f;

inline float PlaneAt(const ZPImage& image, int x, int y, int p) {
    return image.data[int64_t{y} * image.rowPitch + int64_t{p} * image.stride + x];
}

// A w x h image cut at (originX, originY) from a frameW x frameH frame: values 0 .. 255 in quarter steps,
// weights (plane 0 of 2 and 4 channels) 0 .. 1, levels 255 and 1023, spare columns garbage.
inline ImagePtr RandomSource(int w, int h, int channels, int originX, int originY, int frameW, int frameH,
                             uint32_t seed) {
    ImagePtr image(NewZPImage(w, h, channels));
    image->originX = originX;
    image->originY = originY;
    image->frameWidth = frameW;
    image->frameHeight = frameH;
    image->whiteLevel = 255.0f;
    image->clipLevel = 1023.0f;
    const bool weighted = channels == 2 || channels == 4;
    for (int y = 0; y < h; ++y)
        for (int p = 0; p < channels; ++p)
            for (int x = 0; x < image->stride; ++x) {
                seed = seed * 1664525u + 1013904223u;
                const float v = static_cast<float>(seed >> 24);
                image->data[int64_t{y} * image->rowPitch + p * image->stride + x] =
                    weighted && p == 0 ? v / 255.0f : v * 0.25f;
            }
    return image;
}

// A source with its sampling description.
struct WarpSource {
    ImagePtr image;
    ResampleData rd;
    WarpSource(int w, int h, int channels, int originX, int originY, int frameW, int frameH, uint32_t seed)
        : image(RandomSource(w, h, channels, originX, originY, frameW, frameH, seed)) {
        ZMakeResampleData(&rd, image.get());
    }
};

inline ImagePtr Filled(int w, int h, int channels, float value) {
    ImagePtr image(NewZPImage(w, h, channels));
    std::fill(image->data, image->data + int64_t{h} * image->rowPitch, value);
    return image;
}

// Corners that map a frameW x frameH patch onto the pixel centres of a frameW x frameH frame.
inline std::vector<Vector> GridCorners(int frameW, int frameH) {
    const double ax = 1.0 / frameW, ay = 1.0 / frameH;
    return {{-1 + ax, -1 + ay, 1}, {1 - ax, -1 + ay, 1}, {-1 + ax, 1 - ay, 1}, {1 - ax, 1 - ay, 1}};
}

// A quad that is neither axis-aligned nor a parallelogram, partly off a frame, with w near 1.
inline std::vector<Vector> SkewCorners() {
    return {{-0.63, -0.41, 1.1}, {0.52, -0.58, 0.9}, {-0.47, 0.66, 1.25}, {0.81, 0.37, 0.8}};
}

// The planes of one sampler call at frame point (x, y): weight, then values.
inline std::vector<float> SampleAt(const ResampleData& rd, float x, float y) {
    FGulpPt pt;
    pt.x.count = pt.y.count = 1;
    pt.x.Data()[0] = x;
    pt.y.Data()[0] = y;
    ImagePtr out = Filled(1, 1, rd.channels < 3 ? 2 : 4, 0.0f);
    rd.sampler(&rd, pt, out.get(), 0);
    std::vector<float> planes;
    for (int p = 0; p < out->channels; ++p) planes.push_back(PlaneAt(*out, 0, 0, p));
    return planes;
}
