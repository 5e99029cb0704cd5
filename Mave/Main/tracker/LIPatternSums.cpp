/*
 * Sums a pattern twice through LIWindowSums, treating it as a search with one candidate window:
 * once at full resolution for the exact fit, once over a thinned, centred copy for the screen.
 */
#include "Mave/Main/tracker/LIPatternSums.h"

#include <new>

#include "Mave/Main/tracker/LIWindowSums.h"
#include "Mave/Main/tracker/MFImage.h"

bool LIPatternSums::Make(const MFImage& pattern, int s) {
    Clear();
    const int w = pattern.width, h = pattern.height;
    LIWindowSums whole;
    if (s < 1 || !whole.Make(WindowRow(pattern, 0), pattern.stride, w, 1, 1, w, h, 1)) return false;
    const double allSum = whole.Sum(0, 0), allSquares = whole.Squares(0, 0);

    // Rounded up, so a partial last step still gives a sample: w = 10, s = 4 takes columns 0, 4
    // and 8.
    const int sw = (w + s - 1) / s, sh = (h + s - 1) / s;
    std::unique_ptr<float[]> values(new (std::nothrow) float[static_cast<size_t>(sw) * sh]);
    if (!values) return false;
    for (int y = 0; y < sh; ++y) {
        const float* from = WindowRow(pattern, y * s);
        float* to = values.get() + static_cast<size_t>(y) * sw;
        for (int x = 0; x < sw; ++x) to[x] = from[x * s];
    }
    // Centred so that the screen's cross sums in floats lose nothing to the pattern's mean.
    LIWindowSums screened;
    if (!screened.Make(values.get(), sw, sw, 1, 1, sw, sh, 1)) return false;
    const float mean = static_cast<float>(screened.Sum(0, 0) / (double(sw) * sh));
    for (size_t i = 0; i < static_cast<size_t>(sw) * sh; ++i) values[i] -= mean;
    // Summed again because the mean was rounded to a float, so the centred values need not add up
    // to exactly zero.
    if (!screened.Make(values.get(), sw, sw, 1, 1, sw, sh, 1)) return false;

    // Fields are set only once nothing more can fail; an earlier return leaves the record cleared.
    step = s;
    sumP = allSum;
    sumPP = allSquares;
    screenWidth = sw;
    screenHeight = sh;
    screenValues = std::move(values);
    screenSum = screened.Sum(0, 0);
    screenSquares = screened.Squares(0, 0);
    return true;
}

void LIPatternSums::Clear() {
    step = 0;
    sumP = sumPP = screenSum = screenSquares = 0;
    screenWidth = screenHeight = 0;
    screenValues.reset();
}
