/*
 * Chooses one of six cross-shaped unfoldings of a box from its segment counts and writes each
 * face's rectangle and orientation in the unit texture square. ChooseLayout compares the sizes of
 * the crosses, and UnfoldBox hands the winner to one of three functions, each covering a pair of
 * layouts. In a pair the strip of four faces stays put, while the two remaining faces hang off a
 * different face of it. The counts are passed on as doubles so that the divisions keep their
 * fractions.
 */
#include "Mave/Main/mesh/BoxUnfolding.h"

#include <algorithm>

namespace {

// Each score is the longer side of that layout's cross, from the same W and H the unfolding
// functions divide by; a change there has to be made here too.
int ChooseLayout(int nx, int ny, int nz) {
    const int scores[6] = {
        std::max(nx + 2 * ny, 2 * ny + 2 * nz), std::max(2 * ny + 2 * nz, nx + 2 * nz),
        std::max(2 * nx + 2 * nz, ny + 2 * nx), std::max(2 * nx + 2 * nz, ny + 2 * nz),
        std::max(2 * nx + 2 * ny, nz + 2 * nx), std::max(2 * nx + 2 * ny, nz + 2 * ny),
    };
    // The strict comparison below lets the earlier layout win a tie. A 1 x 4 x 1 box scores 10,
    // 10, 6, 6, 10, 10 for layouts 0 to 5, and 3 is taken because it is tried before 2.
    const int order[6] = {0, 1, 3, 2, 5, 4};
    int best = 3 * (nx + ny + nz);
    int chosen = -1;
    for (int layout : order) {
        if (scores[layout] < best) {
            best = scores[layout];
            chosen = layout;
        }
    }
    return chosen;
}

// Layouts 0 and 1: the cross runs along v (front, top, back, bottom), u spans H = nx + 2k segments
// and v W = 2 (ny + nz).
void UnfoldAlongV(int layout, double nx, double ny, double nz, CuMapInt* maps) {
    // k is the depth of the side arms in segments: they hang off the front in layout 0 and off the
    // top in layout 1.
    const double k = layout == 0 ? ny : nz;
    const double H = nx + 2 * k, W = 2 * (ny + nz);
    const double across[2] = {k / H, (k + nx) / H};
    maps[kBoxFront] = {across[0], across[1], ny / W, (ny + nz) / W, 0};
    // The strip reaches the back over the top edge, so the back is upside down; the half turn puts
    // its z = 1 edge against the top.
    maps[kBoxBack] = {across[0], across[1], (2 * ny + nz) / W, 1, 2};
    maps[kBoxTop] = {across[0], across[1], (ny + nz) / W, (2 * ny + nz) / W, 0};
    maps[kBoxBottom] = {across[0], across[1], 0, ny / W, 0};
    if (layout == 0) {
        maps[kBoxLeft] = {0, k / H, ny / W, (ny + nz) / W, 0};
        maps[kBoxRight] = {(nx + k) / H, 1, ny / W, (ny + nz) / W, 0};
    } else {
        maps[kBoxLeft] = {0, k / H, (ny + nz) / W, (2 * ny + nz) / W, 3};
        maps[kBoxRight] = {(nx + k) / H, 1, (ny + nz) / W, (2 * ny + nz) / W, 1};
    }
}

// Layouts 2 and 3: u spans W = 2 (nx + nz) segments and v H = ny + 2k.
void UnfoldAcrossTop(int layout, double nx, double ny, double nz, CuMapInt* maps) {
    // k is the depth of the front and back, which hang off the top in layout 3 and off the right
    // side in layout 2. For 1 x 4 x 1 in layout 3, W = 4 and H = 6, so the strip fills v from 1/6
    // to 5/6.
    const double k = layout == 2 ? nx : nz;
    const double W = 2 * (nx + nz), H = ny + 2 * k;
    const double middle[2] = {k / H, (k + ny) / H};
    if (layout == 3) {
        maps[kBoxFront] = {nz / W, (nz + nx) / W, 0, k / H, 0};
        maps[kBoxBack] = {nz / W, (nz + nx) / W, (k + ny) / H, 1, 2};
    } else {
        maps[kBoxFront] = {(nz + nx) / W, (nx + 2 * nz) / W, 0, k / H, 1};
        maps[kBoxBack] = {(nz + nx) / W, (nx + 2 * nz) / W, (k + ny) / H, 1, 1};
    }
    maps[kBoxLeft] = {0, nz / W, middle[0], middle[1], 3};
    maps[kBoxRight] = {(nz + nx) / W, (nx + 2 * nz) / W, middle[0], middle[1], 1};
    maps[kBoxTop] = {nz / W, (nz + nx) / W, middle[0], middle[1], 0};
    maps[kBoxBottom] = {(nx + 2 * nz) / W, 1, middle[0], middle[1], 2};
}

// Layouts 4 and 5: the four sides in a row along u, which spans W = 2 (nx + ny) segments; v spans
// H = nz + 2k.
void UnfoldAroundSides(int layout, double nx, double ny, double nz, CuMapInt* maps) {
    // k is the depth of the top and bottom, joined to the front in layout 5 and to the right side,
    // with a quarter turn, in layout 4.
    const double k = layout == 4 ? nx : ny;
    const double W = 2 * (nx + ny), H = nz + 2 * k;
    const double middle[2] = {k / H, (k + nz) / H};
    maps[kBoxFront] = {ny / W, (nx + ny) / W, middle[0], middle[1], 0};
    maps[kBoxBack] = {(nx + 2 * ny) / W, 1, middle[0], middle[1], 0};
    maps[kBoxLeft] = {0, ny / W, middle[0], middle[1], 0};
    maps[kBoxRight] = {(nx + ny) / W, (nx + 2 * ny) / W, middle[0], middle[1], 0};
    if (layout == 5) {
        maps[kBoxTop] = {ny / W, (nx + ny) / W, (k + nz) / H, 1, 0};
        maps[kBoxBottom] = {ny / W, (nx + ny) / W, 0, k / H, 0};
    } else {
        maps[kBoxTop] = {(nx + ny) / W, (nx + 2 * ny) / W, (k + nz) / H, 1, 3};
        maps[kBoxBottom] = {(nx + ny) / W, (nx + 2 * ny) / W, 0, k / H, 1};
    }
}

}  // namespace

int UnfoldBox(int nx, int ny, int nz, CuMapInt maps[kBoxFaces]) {
    // A result of -1 matches none of the branches below, which is what leaves maps untouched.
    const int layout = ChooseLayout(nx, ny, nz);
    if (layout == 0 || layout == 1)
        UnfoldAlongV(layout, nx, ny, nz, maps);
    else if (layout == 2 || layout == 3)
        UnfoldAcrossTop(layout, nx, ny, nz, maps);
    else if (layout >= 4)
        UnfoldAroundSides(layout, nx, ny, nz, maps);
    return layout;
}
