#pragma once
// The preprocessor's run over one frame and the stages it applies.
//
// Rules of every stage:
// - Images are ImgBuffers read and written row by row through the exchange formats; rectangles are in
//   pixels of the current image, right and bottom exclusive, and are cut to the image.
// - A stage that builds a new image returns a buffer of its rectangle's size shown in the source's full
//   frame (an ImgCapsule, zero outside, unless the rectangle is the whole image). The new buffer carries
//   the source's metadata and, when the source has an alpha plane, an alpha plane with the rectangle's
//   alpha.
// - inputShared is nonzero while the image is still the caller's. A stage that builds a new image frees
//   the old one only when inputShared is 0 and always leaves inputShared at 0. keepInput plays the same
//   part for the stages that take it by value: nonzero keeps the source, zero frees it.
// - Stages run on the calling thread and never fail: a factory out of memory hands back a placeholder
//   image, which is filled like any other. The stages that take `parallel` spread their rows over
//   task_server when it is nonzero and the pool has workers, and block until all rows are done; the
//   result does not depend on the pool.
// - The row-by-row colour stages work in place (after EnsureOwned) when their rectangle is the whole
//   image and inputShared is 0, else on a new image after the rule above. An empty rectangle returns
//   the image unchanged.

#include <vector>

#include "Mave/Main/numerics/QvRect.h"

class FrameDesc;
class ImgBuffer;
class ROIalyzer;

// Option bits of ShotPrepare (1 and 2 are the ROIalyzer's kRoiQuick and kRoiLensOnly).
enum : int {
    kPrepQuick = 1,           // skip every stage but the chroma filter and the pixel type
    kPrepLensOnly = 2,        // the whole padded image through the lens alone
    kPrepStopAfterColor = 4,  // return the image right after the colour fix
};

class PrepareImpl {
  public:
    // A run over the frame described by frameDesc, which the run owns and frees.
    explicit PrepareImpl(FrameDesc* frameDesc) : desc(frameDesc) {}
    PrepareImpl(const PrepareImpl&) = delete;
    PrepareImpl& operator=(const PrepareImpl&) = delete;
    ~PrepareImpl();

    // The prepared frame. Interlace modes 1 and 2 prepare both fields and join them, 3 and 4 prepare one
    // field and show it at frame height in a FieldBuffer; any other mode prepares the whole frame. The
    // stages run warp first when the frame's pipelineOrder is nonzero, else filters first and warp last.
    // keepInput nonzero leaves raw the caller's; zero hands it over. The result may be raw itself, only
    // for whole frames. parallel nonzero lets the row stages use task_server.
    ImgBuffer* ShotPrepare(int parallel, ImgBuffer* raw, int keepInput, int options);

    // The two stage runners over one frame or field (parity 0 for a frame or the even field, 1 for the
    // odd one): warp first, and filters first with the warp last.
    ImgBuffer* IntShotApply(int parallel, ImgBuffer* image, int keepInput, int options, int parity);
    ImgBuffer* IntShotNormal(int parallel, ImgBuffer* image, int keepInput, int options, int parity);

    // A new image of half the height (rounded down) holding rows parity, parity + 2, ... of image, its
    // metadata and alpha; float for float and half images. The image is left as it is.
    static ImgBuffer* HalfVert(ImgBuffer* image, int parity);

    // Writes the field's region, row top + j, into target row 2 (top + j) + parity, with its alpha when
    // target has an alpha plane.
    static void DoubleVert(ImgBuffer* target, ImgBuffer* field, int parity);

    // Subtracts a Gaussian blur of width radius over rect from the image's rect: v - blur + 0.5 for float
    // kinds, clamp(v - blur + 32768, 0, 65535) in 16-bit words for the others. Writes in place after a
    // copy when inputShared.
    static ImgBuffer* HighPass(ImgBuffer* image, int& inputShared, double radius, double pixelAspect,
                               const QvRect& rect);

    // Halves the image by 2 x 2 box averages over rect (halved in place): a buffer of the halved
    // rectangle shown in the halved frame, or an empty image of that frame when the rectangle is empty.
    static ImgBuffer* HalveImage(ImgBuffer* image, int& inputShared, QvRect& rect);

    // The crop: the image itself (inputShared unchanged) when rect has the image's width and height,
    // else a new image of rect's pixels shown in the full frame at rect's corner. A rect that covers no
    // pixel gives an empty ImgCapsule of the frame's size.
    static ImgBuffer* ApplyROI(ImgBuffer* image, int& inputShared, const QvRect& rect);

    // The mirror about the centre of the whole frame over rect: bit 1 of mirrorMode swaps left and
    // right (output column x shows source column width - 1 - x), bit 2 top and bottom (output row y shows
    // source row height - 1 - y). The alpha is mirrored with the pixels.
    static ImgBuffer* MirrorImage(int mirrorMode, ImgBuffer* image, int& inputShared, const QvRect& rect);

    // One channel of a colour image over its region (GetROI), as a single-channel image: channelMode 1
    // luminance (red + 2 green + blue) / 4, 2 red, 3 green, 4 blue, each in a float, 16-bit or 8-bit
    // buffer after the source; 5 the alpha bytes, in an 8-bit buffer without alpha plane. Other modes
    // give zero pixels.
    static ImgBuffer* Channel(int channelMode, ImgBuffer* image, int& inputShared);

    // Inverts the image's region in place (after EnsureOwned): 1 - v for float samples, 65535 - v and
    // 255 - v for integer ones. The alpha plane is not changed. Returns image; the caller must own it.
    static ImgBuffer* Invert(ImgBuffer* image);

    // A copy of the image's region in pixel type pixelType (1 16-bit, 2 half, 3 float, 100 half through
    // 8-bit rows, any other value 8-bit), colour or single-channel as the source, with the source's
    // scaling for float kinds. Always copies, also to the type the image has.
    static ImgBuffer* ChangeType(int pixelType, ImgBuffer* image, int& inputShared);

    // Gaussian blur of the whole image, weights exp(-(d / s)^2) with s = radius across and
    // radius / pixelAspect down; the edge pixels repeat beyond the image. Float and half sources give a
    // float image, integer ones 16-bit or 8-bit after the source's Is16Bit; is16 picks the kernel radius
    // rule of integer images (2.8 s + 0.499 when 0, 3.1 s otherwise). The alpha is copied unblurred.
    static ImgBuffer* FBlur(ImgBuffer* image, double radius, double pixelAspect, int is16, int keepInput);

    // The same blur over rect only: rect's edges act as the image's edges and nothing outside it is read.
    static ImgBuffer* Blur(ImgBuffer* image, double radius, double pixelAspect, int is16, const QvRect& rect,
                           int keepInput);

    // The 2R + 1 fixed-point taps of the whole-image integer blur for width s: rint(w · 65536 / sum w)
    // capped at 65535, the excess over 65536 taken off the centre tap (a single tap holds 65535).
    static std::vector<unsigned short> FGaussCoef(double s, int is16);

    // Relaxes every channel towards the minimum of (u - f)^2 + a·|grad u|^2 (f the image, a > 0) by
    // damped Jacobi iterations in float, until the largest change of an iteration falls below a limit of
    // the pixel type (2^-13 float and half, 2^-12 16-bit, 2^-11 8-bit) or after 200, 150 or 100
    // iterations. The image's edge pixels repeat beyond it. owned nonzero writes the result into image
    // (after EnsureOwned) and returns it; zero returns a new buffer of the image's kind with its metadata
    // and alpha. parallel nonzero spreads each iteration over task_server when it has workers; both paths
    // give the same result. When the working storage cannot be had the image passes unchanged.
    // iterations, when given, receives the number of iterations run (0 when none ran).
    static ImgBuffer* DeNoise(ImgBuffer* image, double a, int owned, int parallel, int* iterations = nullptr);

    // Blurs the luma (BT.709 Y) with Gaussian width lumaBlur and the colour differences (U, V) with
    // chromaBlur, both divided by pixelAspect down, over the whole image; widths of 0 leave a plane as it
    // is. Pixels outside [0, 1] then move towards their own luma until inside. keepInput nonzero returns a
    // new float image with the image's scaling, metadata and alpha; zero writes into image (after
    // EnsureOwned) and returns it. The image is never freed here.
    static ImgBuffer* KromaFilter(ImgBuffer* image, double lumaBlur, double chromaBlur, double pixelAspect,
                                  int keepInput);

    // Levels, exposure, saturation and hue over the image's region (GetROI). Levels b (black), m (mid),
    // w (white) map b to 0, w to 1 and m to 0.5 through a gamma, unless they are (0, 0.5, 1); the gain
    // 2^(e / 2) follows; s and h (radians) scale and turn the colour difference (Y'CbCr, BT.601), the
    // result clamped to [0, 1]. Float and half values are not clamped by the levels and gain, integer
    // ones go through a table built per call. White equal to black skips the levels; a mid level not
    // strictly between them gives gamma 1. A saturation or hue that is not finite is neutral.
    static ImgBuffer* FixColor(int parallel, ImgBuffer* image, int& inputShared, double b, double m, double w,
                               double e, double s, double h);

    // Every pixel of rect through desc's colorMap: float and half images through float runs, all others
    // through 16-bit runs. The image unchanged when desc has no map.
    ImgBuffer* ColorMap3D(int parallel, ImgBuffer* image, int& inputShared, const QvRect& rect) const;

    // desc's colour curves over the image's region (GetROI): bit n of curveBits enables curve n, 0 the
    // master (a gain on all channels by luma), 1 to 3 red, green and blue, 4 the colour difference
    // scaled by luma. 8-bit images without curve 4 go through tables; the others are evaluated per pixel
    // and clamped to [curveRange.top, curveRange.bottom].
    static ImgBuffer* ApplyKurves(int parallel, ImgBuffer* image, int& inputShared, const FrameDesc& desc);

    FrameDesc* desc;           // owned
    ROIalyzer* roi = nullptr;  // the geometry of the field being prepared, during a stage run only

  private:
    // The frame or field through the runner of the frame's stage order.
    ImgBuffer* RunStages(int parallel, ImgBuffer* image, int keepInput, int options, int parity);
    // Both fields prepared and joined into one frame.
    ImgBuffer* PrepareBothFields(int parallel, ImgBuffer* raw, int options);
    // Makes roi for the image. When its region of interest covers no source pixel: releases roi, frees
    // the image unless shared and returns an empty image of the final size; else null.
    ImgBuffer* StartRun(ImgBuffer* image, int inputShared, int options, int parity);
    // The prepared field shown at frame height.
    static ImgBuffer* MakeFieldFrame(ImgBuffer* field, int parity);
    // The resampling through roi; the output replaces the image.
    ImgBuffer* Warp(int parallel, ImgBuffer* image, int& inputShared) const;
    // Denoise, mirror, 3-D look-up and chroma filter, shared by both runners, over rect.
    ImgBuffer* Filters(int parallel, ImgBuffer* image, int& inputShared, int options,
                       const QvRect& rect) const;
    // Colour fix, curves, channel, inversion and pixel type; releases roi.
    ImgBuffer* Tail(int parallel, ImgBuffer* image, int& inputShared, int options);
    void ReleaseRoi();
};
