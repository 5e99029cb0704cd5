#pragma once
// Synthetic footage for the planar searches: a textured rectangle on a differently textured background,
// seen through known corners per frame. The plane's picture is given by four homogeneous corners (the
// planar order; a point (s, t) of the unit square lies at the bilinear blend of the corners divided by
// its w), which a pose or a 2D similarity of another frame's quad provides. Frames are rendered with a
// 4 x 4 box filter per pixel.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "Mave/Main/numerics/QvRect.h"
#include "Mave/Main/numerics/Vector.h"
#include "Mave/Main/planar/ZPImage.h"

// A smooth random texture on a square table, sampled bilinearly with wrap-around.
class SceneTexture {
  public:
    explicit SceneTexture(uint32_t seed) : values_(kSize * kSize) {
        std::vector<float> noise(kSize * kSize);
        for (float& v : noise) {
            seed = seed * 1664525u + 1013904223u;
            v = static_cast<float>(seed >> 24);
        }
        // Two box blurs of radius 2 leave features a few table cells wide.
        for (int pass = 0; pass < 2; ++pass) {
            for (int y = 0; y < kSize; ++y)
                for (int x = 0; x < kSize; ++x) {
                    float sum = 0;
                    for (int d = -2; d <= 2; ++d) sum += noise[Index(x + d, y)] + noise[Index(x, y + d)];
                    values_[Index(x, y)] = sum / 10;
                }
            noise = values_;
        }
    }
    // The texture at table position (u, v).
    double At(double u, double v) const {
        const double fu = std::floor(u), fv = std::floor(v);
        const int x = static_cast<int>(fu), y = static_cast<int>(fv);
        const double a = u - fu, b = v - fv;
        const double top = values_[Index(x, y)] * (1 - a) + values_[Index(x + 1, y)] * a;
        const double bottom = values_[Index(x, y + 1)] * (1 - a) + values_[Index(x + 1, y + 1)] * a;
        return top * (1 - b) + bottom * b;
    }

  private:
    static constexpr int kSize = 256;
    static int Index(int x, int y) {
        return ((y % kSize + kSize) % kSize) * kSize + (x % kSize + kSize) % kSize;
    }
    std::vector<float> values_;
};

struct SceneFrame {
    int width, height;
    std::vector<float> pixels;  // 0 .. 255, row-major
};

// Corners of frame f of a quad that turns 0.4 degrees, grows 0.5 % and moves 2.5 px right and 1.5 px up
// a frame, in a width x height frame (normalised, w = 1, the planar order).
inline void MovingQuadCorners(int f, int width, int height, Vector c[4]) {
    const double aspect = static_cast<double>(width) / height;
    const double s = 1 + 0.005 * f, r = 0.4 * f * 3.14159265358979323846 / 180;
    const double cx = -0.1 + f * 2.5 * 2 / width, cy = 0.05 - f * 1.5 * 2 / height;
    const double half[4][2] = {{-0.35, -0.3}, {0.35, -0.3}, {-0.35, 0.3}, {0.35, 0.3}};
    for (int i = 0; i < 4; ++i) {
        const double ox = half[i][0] * s, oy = half[i][1] * s;
        c[i] = {cx + std::cos(r) * ox - std::sin(r) * oy / aspect,
                cy + std::sin(r) * aspect * ox + std::cos(r) * oy, 1};
    }
}

// Pixel coordinates of a normalised point and back.
inline double PixelX(double x, int width) { return (1 + x) * 0.5 * width - 0.5; }
inline double PixelY(double y, int height) { return (1 + y) * 0.5 * height - 0.5; }

// (s, t) of the unit square whose picture through corners is frame point (x, y) (normalised); false when
// the point lies on no point of the plane.
inline bool PlaneAt(Vector const c[4], double x, double y, double* s, double* t) {
    // p (w0 + s dw1 + t dw2) = c0 + s d1 + t d2, a 2 x 2 linear system in (s, t).
    const double d1x = c[1].x - c[0].x, d1y = c[1].y - c[0].y, d1w = c[1].z - c[0].z;
    const double d2x = c[2].x - c[0].x, d2y = c[2].y - c[0].y, d2w = c[2].z - c[0].z;
    const double a11 = x * d1w - d1x, a12 = x * d2w - d2x, b1 = c[0].x - x * c[0].z;
    const double a21 = y * d1w - d1y, a22 = y * d2w - d2y, b2 = c[0].y - y * c[0].z;
    const double det = a11 * a22 - a12 * a21;
    if (det == 0) return false;
    *s = (b1 * a22 - a12 * b2) / det;
    *t = (a11 * b2 - b1 * a21) / det;
    return true;
}

// The frame showing the plane through corners (a parallelogram in homogeneous terms) over the background.
inline SceneFrame RenderScene(int width, int height, Vector const corners[4], SceneTexture const& plane,
                              SceneTexture const& background, double planeCells) {
    SceneFrame frame{width, height, std::vector<float>(static_cast<size_t>(width) * height)};
    constexpr int kSub = 4;
    for (int py = 0; py < height; ++py)
        for (int px = 0; px < width; ++px) {
            double sum = 0;
            for (int j = 0; j < kSub; ++j)
                for (int i = 0; i < kSub; ++i) {
                    const double fx = px - 0.5 + (i + 0.5) / kSub, fy = py - 0.5 + (j + 0.5) / kSub;
                    const double x = (fx + 0.5) * 2 / width - 1, y = (fy + 0.5) * 2 / height - 1;
                    double s, t;
                    if (PlaneAt(corners, x, y, &s, &t) && s >= 0 && s <= 1 && t >= 0 && t <= 1)
                        sum += plane.At(s * planeCells, t * planeCells);
                    else
                        sum += background.At(fx * 0.4, fy * 0.4) * 0.6 + 40;
                }
            frame.pixels[static_cast<size_t>(py) * width + px] = static_cast<float>(sum / (kSub * kSub));
        }
    return frame;
}

// A one-channel planar image of rect (clipped in place) of frame, as the window sampling gives it.
inline ZPImage* SceneWindow(SceneFrame const& frame, QvRect& rect) {
    rect.left = std::max(rect.left, 0);
    rect.top = std::max(rect.top, 0);
    rect.right = std::min(rect.right, frame.width);
    rect.bottom = std::min(rect.bottom, frame.height);
    if (rect.left >= rect.right || rect.top >= rect.bottom) return nullptr;
    ZPImage* image = NewZPImage(rect.right - rect.left, rect.bottom - rect.top, 1);
    if (!image) return nullptr;
    image->originX = rect.left;
    image->originY = rect.top;
    image->frameWidth = frame.width;
    image->frameHeight = frame.height;
    image->whiteLevel = image->clipLevel = 255.0f;
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x)
            image->data[int64_t{y} * image->rowPitch + x] =
                frame.pixels[static_cast<size_t>(y + rect.top) * frame.width + x + rect.left];
    return image;
}
