// The colour fix: input levels with a gamma that puts the mid level at half intensity, an exposure gain,
// then saturation and hue in a luma/colour-difference space.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/image/ImgBuffer.h"
#include "Mave/Main/preproc/PrepareImpl.h"
#include "Mave/Main/preproc/RowStage.h"

namespace {

// A saturation or hue that is not finite would turn every pixel NaN: it counts as neutral.
double FiniteOr(double v, double neutral) { return std::isfinite(v) ? v : neutral; }

// The values derived once per call from the settings.
struct FixSettings {
    // The gain is 2 to the power e / 2, so e = 2 doubles the values and e = -2 halves them.
    FixSettings(double b, double m, double w, double e, double sat, double hue)
        : black(b),
          range(w - b),
          gain(std::exp(0.5 * e * std::log(2.0))),
          saturation(FiniteOr(sat, 1)),
          cosHue(std::cos(FiniteOr(hue, 0))),
          sinHue(std::sin(FiniteOr(hue, 0))) {
        // Equal black and white levels leave no scale; a mid level not strictly between them no gamma:
        // the levels are then skipped, or taken as linear.
        const bool neutral = b == 0 && m == 0.5 && w == 1;
        // White below black is accepted and inverts: with b = 1 and w = 0, x becomes 1 minus the
        // input.
        levels = !neutral && std::isfinite(b) && std::isfinite(w) && w != b;
        const double ratio = (m - b) / (w - b);
        // Solves ratio ^ gamma = 0.5. With black 0, white 1 and mid 0.25, gamma is 0.5, and 0.25 ^
        // 0.5 is 0.5. A NaN ratio fails both comparisons and gives 1.
        gamma = ratio > 0 && ratio < 1 ? -std::log(2.0) / std::log(ratio) : 1;
        blackF = static_cast<float>(b);
        gainF = static_cast<float>(gain);
        gammaF = static_cast<float>(gamma);
        // Read only when levels is set, so the infinite scale of equal levels reaches no pixel.
        scaleF = 1.0f / static_cast<float>(w - b);
        gainOnly = !levels && gainF != 0;
        colour = saturation != 1 || FiniteOr(hue, 0) != 0;
    }

    // The look-up table entry of integer value j out of max (levels or gain-only mode).
    double Entry(int j, int max) const {
        // The cap keeps the entry within max: with gain 2 and max 255, 100 becomes 200 and 200
        // becomes 255.
        if (gainOnly) return std::rint(std::min(1.0, gain * j / max) * max);
        const double x = (static_cast<double>(j) / max - black) / range;
        // Inputs at or below black give 0 without taking the logarithm of zero or a negative
        // number. With gamma 0.5 and black 0, white 1, gain 1, entry 64 of 255 has x about 0.251,
        // y about 0.501 and is stored as 128.
        const double y = x <= 0 ? 0 : std::exp(gamma * std::log(x));
        return std::rint(std::min(1.0, gain * y) * max);
    }

    double black, range, gain, gamma, saturation, cosHue, sinHue;
    float blackF, gainF, gammaF, scaleF;
    bool levels = false, gainOnly = false, colour = false;
};

// Saturation and hue of one pixel, each channel 0 to 1 on return.
void ColourStep(const FixSettings& f, double& r, double& g, double& b) {
    // The weights sum to 1, so a grey pixel has both differences at zero, and hue and saturation
    // leave it grey.
    const double y = 0.299 * r + 0.587 * g + 0.114 * b;
    const double cb = 0.564 * (b - y), cr = 0.713 * (r - y);
    // Hue rotates the pair of differences and saturation scales it; saturation 0 leaves only luma
    // in all three channels.
    double cb2 = f.saturation * (f.cosHue * cb - f.sinHue * cr);
    double cr2 = f.saturation * (f.sinHue * cb + f.cosHue * cr);
    const double length2 = cb2 * cb2 + cr2 * cr2;
    // A long vector is first brought to length 1 so that the clamp distorts its hue less. For 1.2
    // and 0.4 this gives about 0.95 and 0.32, then 0.5 and 0.32; clamping alone would give 0.5 and
    // 0.4.
    if (length2 > 0.5) {
        const double length = std::sqrt(length2);
        cb2 /= length;
        cr2 /= length;
    }
    cb2 = std::clamp(cb2, -0.5, 0.5);
    cr2 = std::clamp(cr2, -0.5, 0.5);
    r = std::clamp(y + 1.403 * cr2, 0.0, 1.0);
    g = std::clamp(y - 0.344 * cb2 - 0.714 * cr2, 0.0, 1.0);
    b = std::clamp(y + 1.773 * cb2, 0.0, 1.0);
}

enum class RowKind { kFloat, kWord, kByte };

class FixColorTask : public ParallelTask {
  public:
    // Allocates one row per thread for the image's own pixel kind only. Integer kinds also get a
    // table when levels or gain apply; an empty table later tells Fix to skip that step. The stage
    // and settings are held by reference and must outlive the task.
    FixColorTask(RowStage& stage, const FixSettings& fix, RowKind kind)
        : stage_(stage), fix_(fix), kind_(kind) {
        const size_t n = static_cast<size_t>(stage.Threads()) * stage.Width();
        const bool table = fix.levels || fix.gainOnly;
        if (kind == RowKind::kFloat) {
            floatRows_.resize(n);
        } else if (kind == RowKind::kWord) {
            wordRows_.resize(n);
            if (table) FillTable(table16_, 65535);
        } else {
            byteRows_.resize(n);
            if (table) FillTable(table8_, 255);
        }
    }

    void Run(int first, int count, int thread) override {
        // The generic lambda picks the Fix overload from the row's pixel type.
        const auto fix = [this](auto* row, int n) {
            for (int x = 0; x < n; ++x) Fix(row[x]);
        };
        if (kind_ == RowKind::kFloat)
            stage_.Transform(first, count, thread, floatRows_, fix);
        else if (kind_ == RowKind::kWord)
            stage_.Transform(first, count, thread, wordRows_, fix);
        else
            stage_.Transform(first, count, thread, byteRows_, fix);
    }

  private:
    template <class T>
    void FillTable(std::vector<T>& table, int max) {
        table.resize(static_cast<size_t>(max) + 1);
        // The table has an entry for every value the channel type can hold, so Fix indexes it
        // without a range check. Entry returns 0 to max, which fits T.
        for (int j = 0; j <= max; ++j) table[j] = static_cast<T>(fix_.Entry(j, max));
    }

    void Fix(FPixel& p) const {
        for (float& v : p.c) {
            if (fix_.levels)
                v = fix_.gainF * std::pow(std::max(1e-10f, (v - fix_.blackF) * fix_.scaleF), fix_.gammaF);
            else if (fix_.gainOnly)
                v = fix_.gainF * v;
        }
        if (!fix_.colour) return;
        double r = p.c[0], g = p.c[1], b = p.c[2];
        ColourStep(fix_, r, g, b);
        p.c[0] = static_cast<float>(r);
        p.c[1] = static_cast<float>(g);
        p.c[2] = static_cast<float>(b);
    }

    // The table must come before the colour step, which works on the levelled values. The fourth
    // channel is not touched.
    void Fix(Pixel& p) const {
        if (!table16_.empty())
            for (int c = 0; c < 3; ++c) p.c[c] = table16_[p.c[c]];
        if (!fix_.colour) return;
        double r = p.c[0] / 65535.0, g = p.c[1] / 65535.0, b = p.c[2] / 65535.0;
        ColourStep(fix_, r, g, b);
        // ColourStep returns 0 to 1, so the rounded product cannot overflow the channel type.
        p.c[0] = static_cast<uint16_t>(std::rint(r * 65535));
        p.c[1] = static_cast<uint16_t>(std::rint(g * 65535));
        p.c[2] = static_cast<uint16_t>(std::rint(b * 65535));
    }

    void Fix(BGR8& p) const {
        if (!table8_.empty()) {
            p.b = table8_[p.b];
            p.g = table8_[p.g];
            p.r = table8_[p.r];
        }
        if (!fix_.colour) return;
        double r = p.r / 255.0, g = p.g / 255.0, b = p.b / 255.0;
        ColourStep(fix_, r, g, b);
        p.r = static_cast<uint8_t>(std::rint(r * 255));
        p.g = static_cast<uint8_t>(std::rint(g * 255));
        p.b = static_cast<uint8_t>(std::rint(b * 255));
    }

    RowStage& stage_;
    const FixSettings& fix_;
    RowKind kind_;
    std::vector<FPixel> floatRows_;
    std::vector<Pixel> wordRows_;
    std::vector<BGR8> byteRows_;
    std::vector<uint16_t> table16_;
    std::vector<uint8_t> table8_;
};

}  // namespace

ImgBuffer* PrepareImpl::FixColor(int parallel, ImgBuffer* image, int& inputShared, double b, double m,
                                 double w, double e, double s, double h) {
    QvRect region;
    image->GetROI(region);
    RowStage stage(image, inputShared, region);
    // An empty region returns the caller's image before any table is built.
    if (stage.Empty()) return image;
    // Declared before the task, which keeps a reference to it while the rows run.
    const FixSettings fix(b, m, w, e, s, h);
    const RowKind kind = image->IsFloat()   ? RowKind::kFloat
                         : image->Is16Bit() ? RowKind::kWord
                                            : RowKind::kByte;
    FixColorTask task(stage, fix, kind);
    stage.RunRows(&task, parallel);
    return stage.Finish(inputShared);
}
