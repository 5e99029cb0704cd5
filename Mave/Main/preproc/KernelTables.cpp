/*
 * Computes two-dimensional resampling weights for 64 x 64 sub-pixel phases and publishes them
 * through global pointers. Each public builder runs Build once, which probes the processor,
 * allocates an int16 and a float table, has FillKernelTables fill them and only then sets the
 * globals. FillKernelTables multiplies one-dimensional weights from KernelWeight, normalises each
 * phase and corrects the int16 rounding. Readers must come after the builder, since the globals
 * are plain pointers that start as null.
 */
#include "Mave/Main/preproc/KernelTables.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>

#include "Mave/Base/CpuFeatures.h"

short* lanc2_filter = nullptr;
float* flanc2_filter = nullptr;
short* lanc3_filter = nullptr;
float* flanc3_filter = nullptr;
short* mitch2_filter = nullptr;
float* fmitch2_filter = nullptr;

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kPiHalf = 1.5707963267948966;
constexpr double kPiThird = 1.0471975511965976;
constexpr double kPiSquared = 9.869604401089358;
constexpr double kStep = 0.015625;  // 1/64

// Element indexes of the four central taps, in the order that settles ties.
constexpr int kCentre4[4] = {5, 6, 9, 10};
constexpr int kCentre6[4] = {14, 15, 20, 21};

// Puts each group of eight in the order 0, 2, 4, 6, 1, 3, 5, 7.
void InterleaveGroups(short* phase, int elements) {
    static constexpr int kOrder[8] = {0, 2, 4, 6, 1, 3, 5, 7};
    for (int g = 0; g < elements; g += 8) {
        // The copy is needed because slots are overwritten before their old value is used: slot 1
        // takes element 2 while element 1 still has to go to slot 4.
        short group[8];
        for (int k = 0; k < 8; ++k) group[k] = phase[g + kOrder[k]];
        memcpy(phase + g, group, sizeof(group));
    }
}

// A 64-byte aligned block of n zero elements, or null.
template <class T>
T* NewTable(int n) {
    const size_t bytes = sizeof(T) * n;  // a multiple of 64 for every table
    void* block = aligned_alloc(64, bytes);
    if (block) memset(block, 0, bytes);
    return static_cast<T*>(block);
}

void Build(ResampleKernel kernel, short*& table16Global, float*& tableFGlobal) {
    CheckCPUFeatures();
    const bool avx2Order = (cpu_features & kCpuAvx2) != 0;
    const int n = kKernelPhases * kKernelPhases * KernelElements(kernel);
    short* table16 = NewTable<short>(n);
    float* tableF = NewTable<float>(n);
    // Either both tables are published or neither. A failed build still returns normally, so the
    // once flag counts as used and later calls do not try again.
    if (!table16 || !tableF) {
        free(table16);
        free(tableF);
        return;
    }
    FillKernelTables(kernel, avx2Order, table16, tableF);
    table16Global = table16;
    tableFGlobal = tableF;
}

}  // namespace

int KernelTaps(ResampleKernel kernel) { return kernel == kKernelLanczos3 ? 6 : 4; }

int KernelElements(ResampleKernel kernel) { return kernel == kKernelLanczos3 ? 40 : 16; }

double KernelWeight(ResampleKernel kernel, int i) {
    const double d = i * kStep;
    switch (kernel) {
        case kKernelLanczos2:
            if (i == 0) return 1;
            // The support ends at 2 pixels, i = 128. Between 1 and 2 pixels the weight is
            // negative: i = 96 gives d = 1.5 and about -0.064.
            if (i > 127) return 0;
            return 2 * sin(kPi * d) * sin(kPiHalf * d) / (kPiSquared * d * d);
        case kKernelLanczos3:
            if (i == 0) return 1;
            if (i > 191) return 0;
            return 3 * sin(kPi * d) * sin(kPiThird * d) / (kPiSquared * d * d);
        case kKernelMitchell:
            // The two cubics meet at d = 1, where both give 1/18; d = 0 gives 8/9.
            if (i < 64) return ((7 * d + -12) * d * d + 5.333333333333333) * 0.16666666666666666;
            if (i <= 127)
                return (((-2.333333333333333 * d + 12) * d + -20) * d + 10.666666666666666) *
                       0.16666666666666666;
            return 0;
    }
    return 0;
}

void FillKernelTables(ResampleKernel kernel, bool avx2Order, short* table16, float* tableF) {
    const int taps = KernelTaps(kernel);
    const int elements = KernelElements(kernel);
    const int firstTap = -(taps / 2 - 1);  // offset of the first row and column from the pixel
    const int* centre = taps == 4 ? kCentre4 : kCentre6;
    double wy[6], wx[6], w[36];
    for (int py = 0; py < kKernelPhases; ++py) {
        // Distances are in 1/64 pixel: four taps with py = 16 lie at 80, 16, 48 and 112.
        for (int t = 0; t < taps; ++t) wy[t] = KernelWeight(kernel, std::abs((firstTap + t) * 64 - py));
        for (int px = 0; px < kKernelPhases; ++px) {
            for (int t = 0; t < taps; ++t) wx[t] = KernelWeight(kernel, std::abs((firstTap + t) * 64 - px));
            double sum = 0;
            for (int r = 0; r < taps; ++r)
                for (int c = 0; c < taps; ++c) {
                    w[r * taps + c] = wy[r] * wx[c];
                    sum += w[r * taps + c];
                }
            const int start = (py * kKernelPhases + px) * elements;
            short* phase16 = table16 + start;
            float* phaseF = tableF + start;
            const double scaleF = 1 / sum;
            const double scale16 = 16384 / sum;
            int total = 0;
            for (int e = 0; e < taps * taps; ++e) {
                phaseF[e] = static_cast<float>(w[e] * scaleF);
                phase16[e] = static_cast<short>(std::rint(w[e] * scale16));
                total += phase16[e];
            }
            for (int e = taps * taps; e < elements; ++e) {
                phaseF[e] = 0;
                phase16[e] = 0;
            }
            // The strict comparison keeps the earlier tap on a tie: in the 4 x 4 phase (32, 32)
            // all four are equal and element 5 takes the correction.
            int largest = centre[0];
            for (int k = 1; k < 4; ++k)
                if (phase16[centre[k]] > phase16[largest]) largest = centre[k];
            // Gives the phase's rounding error to its largest central weight. Mitchell's phase (0,
            // 0) rounds to 12945, four times 809 and four times 51, 16385 in all, so the centre
            // becomes 12944. This must precede InterleaveGroups, because centre holds row-major
            // indexes.
            phase16[largest] = static_cast<short>(phase16[largest] + 16384 - total);
            if (!avx2Order) InterleaveGroups(phase16, elements);
        }
    }
}

void BuildLanc2Filter() {
    static std::once_flag once;
    std::call_once(once, Build, kKernelLanczos2, std::ref(lanc2_filter), std::ref(flanc2_filter));
}

void BuildLanc3Filter() {
    static std::once_flag once;
    std::call_once(once, Build, kKernelLanczos3, std::ref(lanc3_filter), std::ref(flanc3_filter));
}

void BuildMitch2Filter() {
    static std::once_flag once;
    std::call_once(once, Build, kKernelMitchell, std::ref(mitch2_filter), std::ref(fmitch2_filter));
}
