/*
 * Measures a patch by its edges in pixels. The frame size is settled first because the corners are
 * scaled by it, then the longer edge of each opposite pair gives one side of the patch.
 */
#include "Mave/Main/planar/ZSizer.h"

#include <climits>
#include <cmath>

namespace {

// v rounded half to even, or 0 when that is not finite or outside 0 .. INT_MAX.
int RoundedSize(double v) {
    const double r = std::nearbyint(v);
    // NaN fails both comparisons and gives 0; the range test must precede the cast, which is
    // undefined for values an int cannot hold.
    return r >= 0.0 && r <= INT_MAX ? static_cast<int>(r) : 0;
}

double Distance(const double* a, const double* b) {
    const double dx = a[0] - b[0], dy = a[1] - b[1];
    return std::sqrt(dx * dx + dy * dy);
}

}  // namespace

int ZSizer(int frameWidth, int frameHeight, double aspect, Vector const corners[4], int perspective,
           double scale, int& patchWidth, int& patchHeight) {
    patchWidth = patchHeight = 0;
    if (!corners) return 1;
    double W = frameWidth, H = frameHeight;
    if (aspect > 0.0 && std::isfinite(aspect) && H != 0.0) {
        // For 1920 x 1080 and aspect 1.5 the test value is about 2.67, so W becomes 1620 and H
        // stays.
        if (W * aspect / H < 1.0)
            H = RoundedSize(W / aspect);
        else
            W = RoundedSize(H * aspect);
    }
    double pixel[4][2];
    for (int i = 0; i < 4; ++i) {
        double x = corners[i].x, y = corners[i].y;
        if (perspective) {
            const double w = corners[i].z;
            x = w == 0.0 ? 0.0 : x / w;
            y = w == 0.0 ? 0.0 : y / w;
        }
        pixel[i][0] = (1.0 + x) * 0.5 * W - 0.5;
        pixel[i][1] = (1.0 + y) * 0.5 * H - 0.5;
    }
    // fmax ignores a single NaN, so one unusable edge leaves its opposite to decide.
    const double across = std::fmax(Distance(pixel[0], pixel[1]), Distance(pixel[2], pixel[3]));
    const double down = std::fmax(Distance(pixel[0], pixel[2]), Distance(pixel[1], pixel[3]));
    patchWidth = RoundedSize(scale * across + 1.0);
    patchHeight = RoundedSize(scale * down + 1.0);
    return 1;
}
