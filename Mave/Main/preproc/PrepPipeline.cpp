/*
 * Runs one image through the preparation stages in one of two orders. ShotPrepare deals with
 * interlacing, RunStages picks the order, and both orders open with StartRun and close with Tail.
 * IntShotApply warps or crops first and filters afterwards; IntShotNormal filters first and then
 * warps, or else halves, pads and crops. The flag inputShared travels with the image: while it is
 * nonzero, the image belongs to the caller and must be neither changed nor deleted. The member roi
 * lives from StartRun to Tail, so one object can do just one run at a time.
 */
#include "Mave/Main/image/FrameDesc.h"
#include "Mave/Main/image/ImgBuffer.h"
#include "Mave/Main/image/ImgCapsule.h"
#include "Mave/Main/image/ImgFactories.h"
#include "Mave/Main/preproc/PrepWarp.h"
#include "Mave/Main/preproc/PrepareImpl.h"
#include "Mave/Main/preproc/ROIalyzer.h"
#include "Mave/Main/preproc/StageBuffers.h"

namespace {

constexpr double kDegToRad = 0.017453292519943295;

bool SameRect(const QvRect& a, const QvRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Sizes are enough here: a rectangle within the image that has the image's size must start at (0,
// 0).
bool Covers(const QvRect& rect, const ImgBuffer* image) {
    return rect.right - rect.left == image->Wid() && rect.bottom - rect.top == image->Hei();
}

// The result of a stage that takes the ownership flag by value: the image stays the caller's only while
// the stage handed it back unchanged.
ImgBuffer* TakeOver(ImgBuffer* old, int& inputShared, ImgBuffer* made) {
    // A different pointer means that the stage allocated its result, so later stages may alter or
    // free it.
    if (made != old) inputShared = 0;
    return made;
}

int PixelTypeOf(const ImgBuffer* image) {
    return image->IsFloat() == 2   ? kSampleFloat
           : image->IsFloat() == 1 ? kSampleHalf
           : image->Is16Bit()      ? kSample16
                                   : kSample8;
}

// The blur of the whole image when rect covers it, else of rect alone.
ImgBuffer* BlurOver(ImgBuffer* image, int& inputShared, double radius, double pixelAspect,
                    const QvRect& rect) {
    const int is16 = image->Is16Bit() ? 1 : 0;
    ImgBuffer* made = Covers(rect, image)
                          ? PrepareImpl::FBlur(image, radius, pixelAspect, is16, inputShared)
                          : PrepareImpl::Blur(image, radius, pixelAspect, is16, rect, inputShared);
    return TakeOver(image, inputShared, made);
}

// A plain image of the crop's size: the capsule's inner image, or a copy of the caller's.
ImgBuffer* Unwrap(ImgBuffer* image, int& inputShared) {
    // The caller's capsule must stay whole, so its inner image is copied, not detached.
    if (inputShared) {
        ImgBuffer* inner = image->Rider() ? image->Rider() : image;
        inputShared = 0;
        return inner->Clone();
    }
    // Detaching first keeps the inner image alive when the capsule is deleted. Null means that
    // there was nothing inside, and image is returned as it is.
    ImgBuffer* inner = image->Decapitate();
    if (!inner) return image;
    delete image;
    return inner;
}

}  // namespace

// Modes 1 and 2 prepare both fields, 3 the even lines alone and 4 the odd lines alone; other
// values run the whole frame. A null input gives a null result.
ImgBuffer* PrepareImpl::ShotPrepare(int parallel, ImgBuffer* raw, int keepInput, int options) {
    if (!raw) return nullptr;
    const int mode = desc->interlaceMode;
    if (mode < 1 || mode > 4) return RunStages(parallel, raw, keepInput, options, 0);
    ImgBuffer* result = nullptr;
    if (mode <= 2) {
        result = PrepareBothFields(parallel, raw, options);
    } else {
        const int parity = mode == 3 ? 0 : 1;
        result = MakeFieldFrame(RunStages(parallel, HalfVert(raw, parity), 0, options, parity), parity);
    }
    // The field runs worked on halves copied from raw, so raw itself is still to be freed here.
    // The whole-frame path has returned by now, having passed keepInput on with raw.
    if (!keepInput) delete raw;
    return result;
}

ImgBuffer* PrepareImpl::RunStages(int parallel, ImgBuffer* image, int keepInput, int options, int parity) {
    return desc->pipelineOrder ? IntShotApply(parallel, image, keepInput, options, parity)
                               : IntShotNormal(parallel, image, keepInput, options, parity);
}

// Returns null when there is work to do, leaving roi set for the stages. Otherwise the output is
// empty: the result is a capsule without pixels in a frame of the output size, and both roi and an
// unshared input are already gone, so the caller must return at once.
ImgBuffer* PrepareImpl::StartRun(ImgBuffer* image, int inputShared, int options, int parity) {
    roi = new ROIalyzer(*desc, parity, image->Wid(), image->Hei(), options);
    if (!roi->NeedsROI()) return nullptr;
    int width = roi->outWid, height = roi->outHei;
    if (desc->pipelineOrder) {
        width = roi->finWid;
        height = roi->finHei;
    } else if (options & kPrepLensOnly) {
        width = roi->paddedWid;
        height = roi->paddedHei;
    }
    if (!inputShared) delete image;
    ReleaseRoi();
    return new ImgCapsule(nullptr, width, height, 0, 0);
}

void PrepareImpl::ReleaseRoi() {
    roi->ReleaseMaps();
    delete roi;
    roi = nullptr;
}

// BuildOutput reads source, roi and applyMode, and Run needs the output it creates, so the fields
// are filled first and the calls keep this order.
ImgBuffer* PrepareImpl::Warp(int parallel, ImgBuffer* image, int& inputShared) const {
    PrepWarp warp{};
    warp.roi = roi;
    warp.source = image;
    warp.keepSource = inputShared;
    warp.srcWid = image->Wid();
    warp.srcHei = image->Hei();
    warp.output = nullptr;
    warp.withAlpha = 0;
    warp.applyMode = roi->applyMode;
    warp.filterKind = roi->filterKind;
    warp.BuildOutput();
    return HandOver(image, inputShared, warp.Run(parallel));
}

// Quick runs skip noise removal, mirroring and the colour map but still apply the luma and chroma
// blur. Stages wrapped in TakeOver cannot update the flag, so it is derived from the pointer they
// return.
ImgBuffer* PrepareImpl::Filters(int parallel, ImgBuffer* image, int& inputShared, int options,
                                const QvRect& rect) const {
    const bool quick = options & kPrepQuick;
    // The flag is passed inverted here: 1 for an image that is not the caller's.
    if (!quick && desc->denoise != 0)
        image = TakeOver(image, inputShared, DeNoise(image, desc->denoise, inputShared ? 0 : 1, parallel));
    if (!quick && desc->mirror != 0) image = MirrorImage(desc->mirror, image, inputShared, rect);
    if (!quick && desc->colorMap) image = ColorMap3D(parallel, image, inputShared, rect);
    if (desc->lumaBlur != 0 || desc->chromaBlur != 0)
        image =
            TakeOver(image, inputShared,
                     KromaFilter(image, desc->lumaBlur, desc->chromaBlur, desc->pixelAspect, inputShared));
    return image;
}

ImgBuffer* PrepareImpl::IntShotApply(int parallel, ImgBuffer* image, int keepInput, int options, int parity) {
    int inputShared = keepInput;
    if (ImgBuffer* empty = StartRun(image, inputShared, options, parity)) return empty;
    const bool quick = options & kPrepQuick;
    const QvRect crop = roi->cropRect;
    if (roi->needsWarp) {
        image = Warp(parallel, image, inputShared);
    } else {
        const QvRect padded = {roi->padLeftPix, roi->padTopPix, roi->padRightPix, roi->padBottomPix};
        // ApplyROI keeps the source's frame. Unwrap drops it, so that later coordinates count from
        // the corner of the padded area, as those of crop do.
        if (!SameRect(padded, {0, 0, roi->paddedWid, roi->paddedHei}))
            image = Unwrap(ApplyROI(image, inputShared, padded), inputShared);
        // With a blur to come, the crop is left to Blur below; cutting here would remove the
        // neighbours of the edge pixels before it runs.
        if (!quick && !SameRect(crop, {0, 0, roi->finWid, roi->finHei}) && desc->blur == 0)
            image = ApplyROI(image, inputShared, crop);
    }
    image = Filters(parallel, image, inputShared, options, crop);
    if (!quick && desc->blur != 0)
        image =
            TakeOver(image, inputShared,
                     Blur(image, desc->blur, desc->pixelAspect, image->Is16Bit() ? 1 : 0, crop, inputShared));
    return Tail(parallel, image, inputShared, options);
}

ImgBuffer* PrepareImpl::IntShotNormal(int parallel, ImgBuffer* image, int keepInput, int options,
                                      int parity) {
    int inputShared = keepInput;
    const int width = image->Wid(), height = image->Hei();
    if (ImgBuffer* empty = StartRun(image, inputShared, options, parity)) return empty;
    const bool quick = options & kPrepQuick;
    const bool lensOnly = options & kPrepLensOnly;
    // Not const, because HalveImage rewrites crop in halved coordinates.
    QvRect crop = lensOnly ? QvRect{0, 0, width, height} : roi->cropRect;
    const QvRect region = lensOnly ? QvRect{0, 0, roi->paddedWid, roi->paddedHei} : roi->roiRect;
    const bool partial = !lensOnly && !SameRect(region, {0, 0, roi->outWid, roi->outHei});
    image = Filters(parallel, image, inputShared, options, crop);
    if (!quick && desc->highPass != 0)
        image = HighPass(image, inputShared, desc->highPass, desc->pixelAspect, crop);
    if (!quick && desc->blur != 0) image = BlurOver(image, inputShared, desc->blur, desc->pixelAspect, crop);
    // The warp resamples straight to the output region, so halving, padding and cropping are
    // skipped.
    if (roi->needsWarp) return Tail(parallel, Warp(parallel, image, inputShared), inputShared, options);
    int halvings = 0;
    // A decimation of 8 gives three halvings, 6 gives two (for 6 and 3), and 0 or 1 gives none.
    for (int d = roi->decimation; d >= 2; d >>= 1, ++halvings) image = HalveImage(image, inputShared, crop);
    if (roi->padLeftPix || roi->padTopPix || roi->padRightPix || roi->padBottomPix) {
        // The capsule takes the image over, so it must not be the caller's.
        if (inputShared) image = image->Clone();
        inputShared = 0;
        image = EncapsulateImgBuffer(image, roi->paddedWid, roi->paddedHei, roi->padLeftPix, roi->padTopPix);
    }
    // HalveImage has already cut a halved image to crop, so region applies to an unhalved one
    // alone.
    if (!quick && halvings == 0 && partial) image = ApplyROI(image, inputShared, region);
    return Tail(parallel, image, inputShared, options);
}

// Both ways out release roi. The early stop after colour also skips the conversion to the output
// sample type.
ImgBuffer* PrepareImpl::Tail(int parallel, ImgBuffer* image, int& inputShared, int options) {
    const bool quick = options & kPrepQuick;
    const double hue = desc->hue * kDegToRad;
    const double* lv = desc->levels;
    const bool neutral =
        lv[0] == 0 && lv[1] == 0.5 && lv[2] == 1 && desc->exposure == 0 && desc->colour == 1 && hue == 0;
    if (!quick && !neutral)
        image =
            FixColor(parallel, image, inputShared, lv[0], lv[1], lv[2], desc->exposure, desc->colour, hue);
    if (options & kPrepStopAfterColor) {
        ReleaseRoi();
        return image;
    }
    if (!quick && desc->curveBits != 0) image = ApplyKurves(parallel, image, inputShared, *desc);
    if (!quick && desc->channel != 0 && !image->IsMonochrome())
        image = Channel(desc->channel, image, inputShared);
    if (!quick && desc->invert != 0) {
        // Invert writes into the image it is given, so the caller's image is cloned first.
        if (inputShared) image = image->Clone();
        inputShared = 0;
        image = Invert(image);
    }
    ReleaseRoi();
    if (PixelTypeOf(image) != desc->outputSampleType)
        image = ChangeType(desc->outputSampleType, image, inputShared);
    return image;
}
