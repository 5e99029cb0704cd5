#pragma once
// What light-invariant matching takes from a pattern before it scores any candidate: the whole pattern's
// sums for the exact fit, and for the screen every step-th row and column of it, centred on their mean.
// Made once per pattern and step, so that a pattern cached across frames is summed once.

#include <memory>

struct MFImage;

struct LIPatternSums {
    // The sums of the pattern's window for screening step (1 or more); false when memory runs out,
    // leaving the record empty.
    bool Make(const MFImage& pattern, int step);
    // Empties the record: it then matches no step.
    void Clear();
    bool IsMade() const { return screenValues != nullptr; }
    bool IsFor(int s) const { return step == s && IsMade(); }
    const float* ScreenRow(int y) const { return screenValues.get() + static_cast<size_t>(y) * screenWidth; }

    int step = 0;
    double sumP = 0, sumPP = 0;  // ΣP and ΣP² over the whole window, in doubles
    // The screened pixels, (step i, step j) of the window at [j screenWidth + i], less their mean rounded
    // to a float, and the sums of the values so centred and of their squares.
    int screenWidth = 0, screenHeight = 0;
    std::unique_ptr<float[]> screenValues;
    double screenSum = 0, screenSquares = 0;
};
