#pragma once
// The exact scores of light-invariant matching: the residual of the least-squares fit a S + b ≈ P of the
// pattern-sized window S of the search image to the pattern P, every sum in doubles.

#include "Mave/Main/tracker/LIWindowSums.h"

struct LIPatternSums;
struct MFImage;

// The score of a window that cannot be matched: constant, or fitted with a negative gain.
constexpr double kLIRejected = 2e10;

// The residual of the fit from the sums of one window: n pixels, ΣS, ΣS², ΣSP, and the pattern's ΣP and
// ΣP²; kLIRejected as above.
double LIFitResidual(double n, double s, double ss, double sp, double p, double pp);

// The exact scores of one search's candidates (x, y), 0 <= x < nx and 0 <= y < ny: the windows' sums
// made for all at once, the cross sums taken per candidate when asked for. The same values on every
// processor; Score is safe from several threads. The images must outlive it.
class LIExactScores {
  public:
    // False when memory runs out. The caller keeps every window inside the search image.
    bool Make(const MFImage& search, const MFImage& pattern, int nx, int ny);
    // The same with the pattern's sums already made (for any step); false also when they are empty.
    bool Make(const MFImage& search, const MFImage& pattern, const LIPatternSums& sums, int nx, int ny);

    // The score of the window at (x, y); kLIRejected when it is constant or the gain negative.
    double Score(int x, int y) const;

    // The pattern's pixel count.
    double Count() const { return count; }

  private:
    const MFImage* search = nullptr;
    const MFImage* pattern = nullptr;
    int width = 0, height = 0;
    double count = 0, sumP = 0, sumPP = 0;
    LIWindowSums windows;
};
