#pragma once
// The exact score of light-invariant matching: the residual of the least-squares fit a S + b ≈ P of the
// pattern-sized window S of the search image to the pattern P, every sum in doubles.

struct MFImage;

// The score of a window that cannot be matched: constant, or fitted with a negative gain.
constexpr double kLIRejected = 2e10;

// The pattern's pixel count and the sums of its values and of their squares.
struct LIPatternSums {
    double count, values, squares;
};

LIPatternSums PatternSumsOf(const MFImage& pattern);

// The score of the window at offset (x, y) of the search window; kLIRejected when the window is constant
// or the gain negative. The caller keeps the window inside the search image. The same value on every
// processor; safe from several threads.
double LIExactScore(const MFImage& search, const MFImage& pattern, const LIPatternSums& sums, int x, int y);

// The residual of the fit from the sums of one window: n pixels, ΣS, ΣS², ΣSP, and the pattern's ΣP and
// ΣP²; kLIRejected as above.
double LIFitResidual(double n, double s, double ss, double sp, double p, double pp);
