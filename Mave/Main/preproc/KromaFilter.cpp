// The chroma filter: separate Gaussian blurs of the luma and colour-difference planes (BT.709 Y'UV),
// then every pixel brought back into [0, 1] along the line towards its own luma.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Mave/Main/image/ImgBuffer.h"
#include "Mave/Main/image/ImgFactories.h"
#include "Mave/Main/numerics/RowKernels.h"
#include "Mave/Main/preproc/GaussKernel.h"
#include "Mave/Main/preproc/PrepareImpl.h"
#include "Mave/Main/preproc/StageBuffers.h"

namespace {

float Luma(float r, float g, float b) { return 0.2126f * r + 0.7152f * g + 0.0722f * b; }

// One full-size plane with its horizontal kernel.
class KromPlane {
  public:
    KromPlane(int width, int height, const std::vector<float>& across)
        : width_(width), height_(height), radius_(static_cast<int>(across.size()) / 2), kernel_(across),
          plane_(static_cast<size_t>(width) * height), extended_(width + 2 * radius_), out_(width) {}

    float* Row(int y) { return plane_.data() + static_cast<size_t>(y) * width_; }
    int Radius() const { return radius_; }

    // Blurs row y across in place; the first and last value repeat beyond the row.
    void HFilter(int y) {
        float* row = Row(y);
        float* x = extended_.data() + radius_;
        memcpy(x, row, width_ * sizeof(float));
        std::fill(extended_.begin(), extended_.begin() + radius_, row[0]);
        std::fill(x + width_, x + width_ + radius_, row[width_ - 1]);
        const float* k = kernel_.data() + radius_;
        std::fill(out_.begin(), out_.end(), 0.0f);
        floatscladd(out_.data(), k[0], x, width_);
        for (int j = 1; j <= radius_; ++j) floataddscladd(out_.data(), k[j], x + j, x - j, width_);
        memcpy(row, out_.data(), width_ * sizeof(float));
    }

    // Blurs row y down with the 2·r + 1 weights of kernel (taps of them; rows clamped to the plane) and
    // adds the result times (cR, cG, cB) into out.
    void VFilter(int y, float* kernel, int taps, FPixel* out, float cR, float cG, float cB) {
        const int r = taps / 2;
        const float* k = kernel + r;
        std::fill(out_.begin(), out_.end(), 0.0f);
        floatscladd(out_.data(), k[0], Row(y), width_);
        for (int j = 1; j <= r; ++j)
            floataddscladd(out_.data(), k[j], Row(std::max(y - j, 0)), Row(std::min(y + j, height_ - 1)), width_);
        AddScaled(out_.data(), out, cR, cG, cB);
    }

    // out[x] += v[x]·(cR, cG, cB).
    void AddScaled(const float* v, FPixel* out, float cR, float cG, float cB) const {
        for (int x = 0; x < width_; ++x) {
            out[x].c[0] += cR * v[x];
            out[x].c[1] += cG * v[x];
            out[x].c[2] += cB * v[x];
        }
    }

  private:
    int width_;
    int height_;
    int radius_;
    std::vector<float> kernel_;
    std::vector<float> plane_;
    std::vector<float> extended_;
    std::vector<float> out_;
};

std::vector<float> Kernel(double s) { return GaussWeights(s, GaussRadius(s, 3.1, 0)); }

// Row y of the plane, blurred down with kernel when it has more than one weight, times (cR, cG, cB)
// into out.
void AddPlane(KromPlane& plane, int y, std::vector<float>& down, FPixel* out, float cR, float cG, float cB) {
    if (down.size() > 1)
        plane.VFilter(y, down.data(), static_cast<int>(down.size()), out, cR, cG, cB);
    else
        plane.AddScaled(plane.Row(y), out, cR, cG, cB);
}

// Moves p along the line towards its luma until every channel is in [0, 1].
void FoldIntoRange(FPixel& p) {
    float* c = p.c;
    if (c[0] < 0 || c[1] < 0 || c[2] < 0) {
        const float l = Luma(c[0], c[1], c[2]);
        if (l < 0) {
            c[0] = c[1] = c[2] = 0;
        } else {
            float t = 1;
            for (int i = 0; i < 3; ++i)
                if (c[i] < 0 && c[i] != l) t = std::min(t, -l / (c[i] - l));
            for (int i = 0; i < 3; ++i) c[i] = std::max(0.0f, l + t * (c[i] - l));
        }
    }
    if (c[0] > 1 || c[1] > 1 || c[2] > 1) {
        float l = Luma(c[0], c[1], c[2]);
        if (l > 1) {
            for (int i = 0; i < 3; ++i) c[i] /= l;
            l = 1;
        }
        float t = 1;
        for (int i = 0; i < 3; ++i)
            if (c[i] > 1 && c[i] != l) t = std::min(t, (1 - l) / (c[i] - l));
        for (int i = 0; i < 3; ++i) c[i] = std::min(1.0f, l + t * (c[i] - l));
    }
}

}  // namespace

ImgBuffer* PrepareImpl::KromaFilter(ImgBuffer* image, double lumaBlur, double chromaBlur, double pixelAspect,
                                    int keepInput) {
    const int w = image->Wid(), h = image->Hei();
    ImgBuffer* result = image;
    if (keepInput) {
        result = MakeGenericFloatImgBuffer(w, h, image->Scaling(), nullptr, 0);
        result->MetaImport(image);
        CopyAlphaRows(image, WholeImage(image), result);
    } else {
        image->EnsureOwned();
    }
    if (w <= 0 || h <= 0) return result;
    std::vector<float> lumaDown = Kernel(lumaBlur / pixelAspect), colourDown = Kernel(chromaBlur / pixelAspect);
    const std::vector<float> lumaAcross = Kernel(lumaBlur), colourAcross = Kernel(chromaBlur);
    KromPlane y(w, h, lumaAcross), u(w, h, colourAcross), v(w, h, colourAcross);
    std::vector<FPixel> row(w);
    for (int r = 0; r < h; ++r) {
        image->GetPix(0, r, w, row.data());
        float *py = y.Row(r), *pu = u.Row(r), *pv = v.Row(r);
        for (int x = 0; x < w; ++x) {
            const float R = row[x].c[0], G = row[x].c[1], B = row[x].c[2];
            py[x] = Luma(R, G, B);
            pu[x] = -0.09991f * R - 0.33609f * G + 0.436f * B;
            pv[x] = 0.615f * R - 0.55861f * G - 0.05639f * B;
        }
        for (KromPlane* p : {&y, &u, &v})
            if (p->Radius() > 0) p->HFilter(r);
    }
    for (int r = 0; r < h; ++r) {
        memset(static_cast<void*>(row.data()), 0, sizeof(FPixel) * w);
        AddPlane(y, r, lumaDown, row.data(), 1, 1, 1);
        AddPlane(u, r, colourDown, row.data(), 0, -0.21482f, 2.12798f);
        AddPlane(v, r, colourDown, row.data(), 1.28033f, -0.38059f, 0);
        for (FPixel& p : row) FoldIntoRange(p);
        result->SetPix(0, r, w, row.data());
    }
    return result;
}
