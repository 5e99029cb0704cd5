/*
 * Checks, from a table of hand-computed cases, how a quad, a frame size, an aspect and a scale
 * become a patch size in pixels. Each side is the longer of two opposite edges in pixels plus one,
 * rounded. Even unusable corners or a negative scale return 1, with a size of 0 x 0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Mave/Main/planar/ZSizer.h"

namespace {

// Multiplies x and y by w, so dividing by w gives half again; without perspective a w of 2 doubles
// the square instead.
std::vector<Vector> Square(double half, double w = 1.0) {
    return {{-half * w, -half * w, w},
            {half * w, -half * w, w},
            {-half * w, half * w, w},
            {half * w, half * w, w}};
}

}  // namespace

TEST(ZSizer, SizesThePatchByItsLongerEdges) {
    const double nan = std::nan("");
    // The width is 1.5 + 1 = 2.5 and the height 0.5 + 1 = 1.5, and both round to 2.
    const double e = 3.0 / 2048;  // 1.5 pixels across a 1024-pixel frame
    const struct {
        const char* name;
        int frameW, frameH;
        double aspect;
        std::vector<Vector> corners;
        int perspective;
        double scale;
        int width, height;
    } kCases[] = {
        {"full HD at its own aspect", 1920, 1080, 16.0 / 9, Square(0.5), 0, 1, 961, 541},
        {"w ignored without perspective", 1920, 1080, 16.0 / 9, Square(0.5, 2), 0, 1, 1921, 1081},
        {"perspective divides by w", 1920, 1080, 16.0 / 9, Square(0.5, 2), 1, 1, 961, 541},
        {"scale multiplies the edges", 1920, 1080, 16.0 / 9, Square(0.5), 0, 0.5, 481, 271},
        {"square aspect narrows a wide frame", 1920, 1080, 1, Square(0.5), 0, 1, 541, 541},
        {"square aspect shortens a tall frame", 1080, 1920, 1, Square(0.5), 0, 1, 541, 541},
        {"frame at the reciprocal ratio is still brought to it", 1000, 2000, 2, Square(0.5), 0, 1, 2001,
         1001},
        {"aspect that is not positive", 1920, 1080, 0, Square(0.5), 0, 1, 961, 541},
        {"aspect that is not a number", 1920, 1080, nan, Square(0.5), 0, 1, 961, 541},
        {"halves round to even",
         1024,
         1024,
         1,
         {{-e, -e / 3, 1}, {e, -e / 3, 1}, {-e, e / 3, 1}, {e, e / 3, 1}},
         0,
         1,
         2,
         2},
        {"a corner at w = 0 is the centre",
         1000,
         1000,
         1,
         {{-0.5, -0.5, 1}, {0.5, -0.5, 0}, {-0.5, 0.5, 1}, {0.5, 0.5, 1}},
         1,
         1,
         501,
         501},
        {"corners that are not numbers", 1000, 1000, 1, Square(nan), 0, 1, 0, 0},
        {"negative scale", 1000, 1000, 1, Square(0.5), 0, -1, 0, 0},
    };
    for (const auto& c : kCases) {
        // Start at -1, a size no case expects, so a result that was never written cannot pass as
        // 0.
        int w = -1, h = -1;
        EXPECT_EQ(ZSizer(c.frameW, c.frameH, c.aspect, c.corners.data(), c.perspective, c.scale, w, h), 1)
            << c.name;
        EXPECT_EQ(w, c.width) << c.name;
        EXPECT_EQ(h, c.height) << c.name;
    }
}
