// The colour-curve stage: per-channel tone curves, a master curve on luma applied as a gain, and a curve
// scaling the colour difference (BT.709 Y'CbCr) by luma.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/image/FrameDesc.h"
#include "Mave/Main/image/ImgBuffer.h"
#include "Mave/Main/preproc/KurveSpline.h"
#include "Mave/Main/preproc/PrepareImpl.h"
#include "Mave/Main/preproc/RowStage.h"

namespace {

// Slots of curves_ and bit numbers of curveBits. Slots 1 to 3 between them are red, green and
// blue, which is why Channel adds 1 to its index.
constexpr int kMaster = 0, kColourDifference = 4;

// 12 bits from a byte: 4095 for 255.
uint16_t Widen(int u) { return static_cast<uint16_t>(16 * u + (u >> 4)); }

// rint(v) clamped to [0, max]; a NaN (a curve of unsorted points) gives 0.
uint16_t Quantise(double v, double max) {
    // The test is negated because a NaN fails every comparison: v <= 0 would let it through to the
    // integer cast.
    return static_cast<uint16_t>(!(v > 0) ? 0 : std::rint(std::min(v, max)));
}

// Works in one of two ways, fixed at construction: 8-bit pixels through tables made in advance, or
// float pixels with the curves evaluated for each one. Whichever row vector is non-empty records
// the choice, and Run reads it from there.
class ApplyKurvesTask : public ParallelTask {
  public:
    ApplyKurvesTask(RowStage& stage, const FrameDesc& desc, bool perPixel)
        : stage_(stage), low_(desc.curveRange.top), high_(desc.curveRange.bottom) {
        for (int n = 0; n < 5; ++n)
            if (desc.curveBits & (1 << n)) curves_[n].emplace(desc.curveX[n], desc.curveY[n]);
        // Room for one row per thread, so that threads do not write into each other's pixels.
        const size_t rows = static_cast<size_t>(stage.Threads()) * stage.Width();
        if (perPixel) {
            floatRows_.resize(rows);
        } else {
            byteRows_.resize(rows);
            // Must follow the loop that creates the curves, since the tables are sampled from
            // them.
            BuildTables();
        }
    }

    void Run(int first, int count, int thread) override {
        // The row type selects the Apply overload, so one lambda serves both pixel forms.
        const auto apply = [this](auto* row, int n) {
            for (int x = 0; x < n; ++x) Apply(row[x]);
        };
        if (!floatRows_.empty())
            stage_.Transform(first, count, thread, floatRows_, apply);
        else
            stage_.Transform(first, count, thread, byteRows_, apply);
    }

  private:
    // Curve n + 1 at v, or v when that channel has no curve.
    double Channel(int n, double v) const { return curves_[n + 1] ? curves_[n + 1]->At(v) : v; }

    // With a master curve the channel results are kept at 12 bits, so that the gain multiplies
    // values finer than a byte; without one the tables already hold the final bytes.
    void BuildTables() {
        for (int n = 0; n < 3; ++n)
            for (int j = 0; j < 256; ++j) {
                const bool on = curves_[n + 1].has_value();
                if (curves_[kMaster])
                    wide_[n][j] = on ? Quantise(Channel(n, j / 255.0) * 4095, 4095) : Widen(j);
                else
                    bytes_[n][j] = static_cast<uint8_t>(on ? Quantise(Channel(n, j / 255.0) * 255, 255) : j);
            }
        if (!curves_[kMaster]) return;
        // Luma 0 has no ratio to divide by. Its gain is 0, so pixels dark enough for index 0 come
        // out black whatever the master curve gives there.
        gain_[0] = 0;
        for (int j = 1; j <= 1024; ++j) {
            const double v = j / 1023.0;
            const float ratio = static_cast<float>(curves_[kMaster]->At(v) / v);
            // A gain of 1 is stored as 256. The cap of 65535 keeps the later product with a 12-bit
            // value, at most 4095 * 65535, inside 32 bits.
            gain_[j] = Quantise(ratio * 256.0, 65535);
        }
    }

    void Apply(BGR8& p) const {
        if (!curves_[kMaster]) {
            p.r = bytes_[0][p.r];
            p.g = bytes_[1][p.g];
            p.b = bytes_[2][p.b];
            return;
        }
        const uint32_t r = wide_[0][p.r], g = wide_[1][p.g], b = wide_[2][p.b];
        // The weights add up to 65536. Shifting by 18 instead of 16 also divides by 4, turning
        // 12-bit luma into a 10-bit index: white gives 4095 * 65536 >> 18 = 1023.
        const uint32_t gain = gain_[(13933 * r + 46871 * g + 4732 * b) >> 18];
        const auto scaled = [gain](uint32_t c) {
            // Twelve bits go: eight of the gain's fraction and four of the widening. Byte 128
            // widens to 2056, and at gain 256 the product 526336 >> 12 is 128 again. The limit is
            // tested before the cast, which would otherwise wrap.
            return static_cast<uint8_t>(c * gain >= 255 * 4096 ? 255 : (c * gain) >> 12);
        };
        p.r = scaled(r);
        p.g = scaled(g);
        p.b = scaled(b);
    }

    void Apply(FPixel& p) const {
        float r = static_cast<float>(Channel(0, p.c[0]));
        float g = static_cast<float>(Channel(1, p.c[1]));
        float b = static_cast<float>(Channel(2, p.c[2]));
        // Luma is taken after the channel curves, so the two remaining curves see their result.
        float y = 0.2126f * r + 0.7152f * g + 0.0722f * b;
        if (curves_[kColourDifference]) {
            // The factor is read at the luma before the master curve changes it; moving this below
            // the gain would alter the colours.
            const float k = static_cast<float>(curves_[kColourDifference]->At(y));
            float cb = (-0.11457f * r - 0.38543f * g + 0.5f * b) * k;
            float cr = (0.5f * r - 0.45415f * g - 0.04585f * b) * k;
            if (curves_[kMaster] && y != 0) {
                // Luma and both differences get the same gain, which equals scaling red, green and
                // blue alike. The test for zero luma avoids the division.
                const float m = static_cast<float>(curves_[kMaster]->At(y) / y);
                y *= m;
                cb *= m;
                cr *= m;
            }
            r = y + 1.5748f * cr;
            g = y - 0.1873f * cb - 0.4681f * cr;
            b = y + 1.8556f * cb;
        } else if (curves_[kMaster] && y != 0) {
            const float m = static_cast<float>(curves_[kMaster]->At(y) / y);
            r *= m;
            g *= m;
            b *= m;
        }
        p.c[0] = std::clamp(r, low_, high_);
        p.c[1] = std::clamp(g, low_, high_);
        p.c[2] = std::clamp(b, low_, high_);
    }

    RowStage& stage_;
    // Output limits of the float path; the table path does not use them. std::clamp requires low_
    // to be no greater than high_.
    float low_, high_;
    std::array<std::optional<KurveSpline>, 5> curves_;
    std::vector<FPixel> floatRows_;
    std::vector<BGR8> byteRows_;
    uint8_t bytes_[3][256] = {};  // red, green, blue without the master curve
    uint16_t wide_[3][256] = {};  // 12-bit values with it
    uint16_t gain_[1025] = {};    // master gain by luma index, in 1/256
};

}  // namespace

ImgBuffer* PrepareImpl::ApplyKurves(int parallel, ImgBuffer* image, int& inputShared, const FrameDesc& desc) {
    QvRect region;
    image->GetROI(region);
    RowStage stage(image, inputShared, region);
    if (stage.Empty()) return image;
    // A colour-difference curve depends on the luma of the whole pixel, so no table per channel
    // can express it. Float and 16-bit images have more levels than the 256 entries of the tables.
    const bool perPixel = image->IsFloat() || image->Is16Bit() || (desc.curveBits & (1 << kColourDifference));
    ApplyKurvesTask task(stage, desc, perPixel);
    stage.RunRows(&task, parallel);
    return stage.Finish(inputShared);
}
