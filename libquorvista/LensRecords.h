#pragma once
// Plain value types of the lens API: the enumerations that choose model, workflow, filter and lens source,
// the image geometry of a lens set-up and the description of an image in memory.

#include <cstdint>

namespace QuorvistaLib {

// The effect's lens-model choice; each value maps to one core lens type (see coreLensType).
enum class LensModel : int32_t {
    Classic = 0,
    RadialSquash = 1,
    Radial4 = 2,
    Radial4Std = 3,
    Anamorphic6Merged = 4,
    Anamorphic6MergedStd = 5,
    Anamorphic6 = 6,
    Anamorphic6Std = 7,
    FisheyeStereographic = 8,
    FisheyeEquidistant = 9,
    FisheyeEquisolid = 10,
    FisheyeOrthographic = 11,
};
constexpr int kLensModelCount = 12;

// "Remove" workflows undistort a distorted source, "Apply" workflows distort an undistorted one.
// WF2 and WF1 are the application's lens workflows 2 and 1; WF0 is a lens straight from the solver.
enum class LensWorkflow : int32_t { RemoveWF2 = 0, ApplyWF2 = 1, RemoveWF1 = 2, RemoveWF0 = 3, ApplyWF0 = 4 };

enum class LensFilter : int32_t {
    Nearest = 0,
    Bilinear = 1,
    Lanczos2 = 2,
    Lanczos3 = 3,
    MitchellNetravali = 4
};

// Which lens of a shot to read: the camera's solved lens or the one set in the shot's preprocessor.
enum class LensSource : int32_t { Solved = 0, Preprocessor = 1 };

// Number of one lens coefficient, shared by all models; each model uses the subset of its layout.
//   0 quadratic, 1 cubic, 2 quartic, 3 eccentricity, 4 vertical scale (classic and radial + squash);
//   5..7 radial 4th-order C2, U2, V2 and 8..10 C4, U4, V4 (5 and 8 are also the fisheye C2 and C4);
//   11, 12 fisheye C6, C8; 13 fisheye scale; 14 fisheye angle factor;
//   15..23 merged anamorphic terms 02, 22, 04, 24, 44, 06, 26, 46, 66;
//   24..32 and 33..41 anamorphic 6th-order X and Y terms of the same orders;
//   42, 43 anamorphic horizontal and vertical scale; 44 anamorphic rotation; 45, 46 lens centre x, y.
using LensParam = int32_t;
constexpr LensParam kLensParamRotation = 44;
constexpr LensParam kLensParamCentreX = 45;
constexpr LensParam kLensParamCentreY = 46;

// Width and height in pixels.
struct PixelSize {
    int32_t width = 0;
    int32_t height = 0;
};
inline bool operator==(const PixelSize& a, const PixelSize& b) {
    return a.width == b.width && a.height == b.height;
}
inline bool operator!=(const PixelSize& a, const PixelSize& b) { return !(a == b); }

// Image geometry of a lens set-up, in pixels of the rendered resolution.
struct LensGeometry {
    PixelSize distortedSize;    // the as-shot plate
    PixelSize paddedSize;       // working size of workflow 1; 0 or less in an axis means the distorted size
    PixelSize undistortedSize;  // the undistorted plate
    double pixelAspect = 1.0;
    double zoomFactor = 1.0;  // extra scaling while undistorting; 0 means 1
};

// Pixels owned by the caller. Channels are interleaved R, G, B[, A].
struct ImageView {
    uint8_t* data = nullptr;  // first pixel of row 0
    int32_t width = 0;
    int32_t height = 0;
    int64_t rowBytes = 0;  // from one row to the next; negative when row 0 is the top of a bottom-up image
    int32_t depth = 0;     // 0 8-bit unsigned, 1 16-bit unsigned, 2 32-bit float
    int32_t layout = 0;    // 1 RGBA, anything else RGB
    float maxValue = 0;    // largest colour value: 255, 65535 or the largest finite float
    float alphaMax = 0;    // largest alpha value: 255, 65535 or 1
};

// Columns x0 to x1 - 1 and rows y0 to y1 - 1.
struct PixelRect {
    int32_t x0 = 0;
    int32_t y0 = 0;
    int32_t x1 = 0;
    int32_t y1 = 0;
};

}  // namespace QuorvistaLib
