#pragma once
// Frames drawn by the tests from functions of the frame position, served to the searches as a shot's
// frames: 8-bit cuts, bilinearly magnified 16-bit rectangles and float frames.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <vector>

#include "Mave/Main/image/ImgBuffer.h"
#include "Mave/Main/image/ImgFactories.h"
#include "Mave/Main/preproc/KernelTables.h"
#include "Mave/Main/tracker/TrackerFrameSource.h"
#include "tests/Mave/Main/tracker/TrackedScene.h"

// Brightness 0 to 1 at frame pixel (x, y), pixel centres at integers.
using Picture = std::function<double(double x, double y)>;

class SyntheticFrames : public TrackerFrameSource {
  public:
    // Frames of w x h pixels holding 8-bit (bits 8, stored as byte x 257) or 16-bit grey values.
    SyntheticFrames(int w, int h, int bits) : w(w), h(h), bits(bits) {}

    // Draws the picture inside region (the whole frame without one); the rest of the frame is grey 0.5.
    void Draw(int frame, const Picture& picture, const QvRect* region = nullptr) {
        std::vector<Pixel>& pixels = frames[frame];
        pixels.resize(static_cast<size_t>(w) * h);
        const QvRect all{0, 0, w, h}, r = region ? *region : all;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool inside = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
                const double v = std::min(1.0, std::max(0.0, inside ? picture(x, y) : 0.5));
                const auto word =
                    static_cast<uint16_t>(bits == 8 ? std::lround(v * 255) * 257 : std::lround(v * 65535));
                pixels[static_cast<size_t>(y) * w + x] = Pixel{{word, word, word, 0}};
            }
    }
    // Sets pixel (x, y) of a drawn frame.
    void Put(int frame, int x, int y, Pixel p) { frames[frame][static_cast<size_t>(y) * w + x] = p; }
    void Forget(int frame) { frames.erase(frame); }

    LowImage* GetLowImage(int frame, const QvRect& rect) override {
        const Pixel* pixels = Frame(frame);
        if (!pixels) return nullptr;
        auto* image = new LowImage{
            nullptr,    rect.right - rect.left, rect.bottom - rect.top, 0, rect.left, rect.top, rect.right,
            rect.bottom};
        image->stride = (image->width + 3) & ~3;
        image->pixels =
            static_cast<uint8_t*>(std::calloc(static_cast<size_t>(image->stride) * image->height * 3, 1));
        for (int y = 0; y < image->height; ++y)
            for (int x = 0; x < image->width; ++x) {
                const Pixel& p = pixels[static_cast<size_t>(rect.top + y) * w + rect.left + x];
                uint8_t* out = image->pixels + (static_cast<size_t>(y) * image->stride + x) * 3;
                for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>(p.c[2 - c] >> 8);
            }
        return image;
    }

    // Bilinear, or Lanczos-2 for filter 1 (edge pixels repeating), each channel rounded: magnified pixel
    // X shows frame x = X / f.
    SubImage* GetRezImage(int frame, const QvRect& rect, int f, int filter, SubImage* reuse) override {
        const Pixel* pixels = Frame(frame);
        if (!pixels) {
            ReleaseSubImage(reuse);
            return nullptr;
        }
        const int m = f == 4 || f == 8 ? f : 1;
        const int width = rect.right - rect.left, height = rect.bottom - rect.top;
        SubImage* image = reuse && reuse->capacity >= width * height ? reuse : nullptr;
        if (!image) {
            ReleaseSubImage(reuse);
            image = new SubImage{};
            image->capacity = width * height;
            image->pixels = static_cast<Pixel*>(std::malloc(sizeof(Pixel) * image->capacity + 16));
        }
        image->width = width;
        image->height = height;
        image->stride = width;
        image->offset = 0;
        image->left = rect.left;
        image->top = rect.top;
        image->right = rect.right;
        image->bottom = rect.bottom;
        image->frameWidth = m * (w - 1) + 1;
        image->frameHeight = m * (h - 1) + 1;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image->pixels[y * width + x] = Magnified(pixels, rect.left + x, rect.top + y, m, filter == 1);
        ++rezFetches;
        return image;
    }

    ImgBuffer* BorrowImage(int frame) override {
        const Pixel* pixels = Frame(frame);
        if (!pixels) return nullptr;
        ImgBuffer* image = MakeGenericFloatImgBuffer(w, h, 1.0f, nullptr, 0);
        std::vector<FPixel> row(w);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    row[x].c[c] = pixels[static_cast<size_t>(y) * w + x].c[c] / 65535.0f;
            image->SetPix(0, y, w, row.data());
        }
        image->AddRef();
        return image;
    }

    int rezFetches = 0;

  private:
    const Pixel* Frame(int frame) const {
        auto found = frames.find(frame);
        return found == frames.end() ? nullptr : found->second.data();
    }

    // The taps of one axis at magnified position X: frame pixels and weights.
    struct Taps {
        int at[4];
        double weight[4];
        int count;
    };
    static Taps AxisTaps(int X, int m, int size, bool lanczos) {
        const int i = X / m, phase = X % m;
        Taps taps{};
        if (!lanczos) {
            taps = {{i, std::min(i + 1, size - 1)}, {double(m - phase) / m, double(phase) / m}, 2};
            return taps;
        }
        taps.count = 4;
        for (int k = 0; k < 4; ++k) {
            taps.at[k] = std::min(size - 1, std::max(0, i - 1 + k));
            taps.weight[k] = KernelWeight(kKernelLanczos2, std::abs((k - 1) * 64 - phase * 64 / m));
        }
        return taps;
    }

    Pixel Magnified(const Pixel* pixels, int X, int Y, int m, bool lanczos) const {
        const Taps tx = AxisTaps(X, m, w, lanczos), ty = AxisTaps(Y, m, h, lanczos);
        Pixel out{};
        for (int c = 0; c < 4; ++c) {
            double sum = 0, total = 0;
            for (int j = 0; j < ty.count; ++j)
                for (int i = 0; i < tx.count; ++i) {
                    const double weight = tx.weight[i] * ty.weight[j];
                    sum += weight * pixels[static_cast<size_t>(ty.at[j]) * w + tx.at[i]].c[c];
                    total += weight;
                }
            out.c[c] = static_cast<uint16_t>(std::lround(std::min(65535.0, std::max(0.0, sum / total))));
        }
        return out;
    }

    int w, h, bits;
    std::map<int, std::vector<Pixel>> frames;
};

// A tracked scene whose every shot shows the given frames.
class SearchScene : public TrackedScene {
  public:
    explicit SearchScene(TrackerFrameSource* frames) : frames(frames) {}
    TrackerFrameSource* GetFrameSource(ShInt) override { return frames; }

  private:
    TrackerFrameSource* frames;
};
