/*
 * Decides whether a frame can skip preparation and otherwise runs the preprocessor on it.
 * PrepareShotFrame asks NeedsNoPreparation first, and only a frame that fails that test gets a
 * PrepareImpl, which lives for the one call.
 */
#include "Mave/Main/preproc/ShotPrepare.h"

#include "Mave/Main/image/FrameDesc.h"
#include "Mave/Main/image/ImgBuffer.h"
#include "Mave/Main/preproc/PrepareImpl.h"

int prep_ui_active = 0;

int NeedsNoPreparation(const FrameDesc& d) {
    const bool wholeImage = d.roi.left == 0 && d.roi.top == 0 && d.roi.right == 1 && d.roi.bottom == 1 &&
                            d.padding.left == 0 && d.padding.top == 0 && d.padding.right == 0 &&
                            d.padding.bottom == 0 && (d.resolution == 0 || d.resolution == 1) &&
                            d.outputWidth == 0 && d.outputHeight == 0;
    const bool noFilter = d.blur == 0 && d.highPass == 0 && d.lumaBlur == 0 && d.chromaBlur == 0 &&
                          d.denoise == 0 && !d.needsWarp && d.stabilizerBits == 0;
    // Only the low five curve bits count: a curveBits of 0x20 still passes as no colour work.
    const bool noColour = !d.colorMap && d.levels[0] == 0 && d.levels[1] == 0.5 && d.levels[2] == 1 &&
                          d.colour == 1 && d.hue == 0 && d.exposure == 0 && (d.curveBits & 0x1F) == 0 &&
                          d.channel == 0 && d.invert == 0 && d.mirror == 0;
    return wholeImage && noFilter && noColour && d.interlaceMode >= 0 && d.interlaceMode <= 2 &&
                   d.outputSampleType == d.readSampleType
               ? 1
               : 0;
}

ImgBuffer* PrepareShotFrame(int option, const FrameDesc& desc, ImgBuffer* frame, int keepInput, int flags) {
    // The result can be the input pointer itself, whatever keepInput says, so compare the two
    // before freeing either.
    if (!frame || NeedsNoPreparation(desc)) return frame;
    // The run gets a heap copy because the PrepareImpl destructor deletes desc; the caller's
    // descriptor must not be passed directly.
    PrepareImpl run(new FrameDesc(desc));
    return run.ShotPrepare(option, frame, keepInput, flags);
}

PrepareImpl::~PrepareImpl() { delete desc; }
