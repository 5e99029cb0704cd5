#pragma once
// The rectangles of one search stage, in the pixels of the frame it searches: the frame itself (scale 1)
// or the magnified frame of scale f, whose pixel X shows frame column x = X / f and which ends at
// X = f (W - 1). Rectangles are right and bottom exclusive.

#include "Mave/Main/numerics/QvPoint.h"
#include "Mave/Main/numerics/QvRect.h"

struct TrackerImpArgs;

struct SearchWindow {
    QvRect search;  // around the predicted position, clipped to the frame
    QvRect box;     // the pattern box at the seed position
    int hx;         // half-size of the box: it is 2 hx + 1 by 2 hy + 1 pixels
    int hy;
    QvPoint seed;  // the seed position in pixels
};

// Plans the stage of request a at scale, the box's half-extents multiplied by boxFactor. False when it
// does not fit: values that are not finite or lie far outside the frame, a frame smaller than 2 x 2, a
// search area narrower or lower than the box, or a box reaching past the frame's last pixel.
bool PlanSearch(const TrackerImpArgs& a, int scale, double boxFactor, SearchWindow& plan);

// The same for a fine stage, whose grid of window centres is symmetric about the prediction p: from
// rint(p - m) + 1 to rint(p + m) - 1, m the margin in pixels, as far as the frame allows (the search area
// ends one pixel past the last window, which the grids leave out). A margin of one pixel gives p alone.
bool PlanFineSearch(const TrackerImpArgs& a, int scale, double boxFactor, SearchWindow& plan);

// The pixel position of u across a frame of size pixels at scale, and back.
double PixelFromUnit(double u, int size, int scale);
double UnitFromPixel(double x, int size, int scale);

// The magnification the fine stages use: 4 or 8 as given, anything else 1.
int FineMagnification(int requested);

// Whether an image record (LowImage, SubImage) was cut with exactly rect.
template <class Image>
bool IsCutOf(const Image& image, const QvRect& rect) {
    return image.left == rect.left && image.top == rect.top && image.right == rect.right &&
           image.bottom == rect.bottom;
}
