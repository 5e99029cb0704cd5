/*
 * Cuts a rectangle out of a frame buffer and converts it to a new image for the planar search,
 * which the caller owns. The rectangle is clipped first, then raw pixels are taken directly from
 * the frame or, if it does not expose them, from a temporary copy. The layout check must pass
 * before a row sampler is chosen, because its sample type indexes the sampler tables. The rows are
 * then converted in parallel chunks, and the temporary copy has to outlive that work.
 */
#include "Mave/Main/planar/ZSampleImage.h"

#include <cstdint>
#include <vector>

#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/image/ImgBuffer.h"
#include "Mave/Main/image/ImgFactories.h"
#include "Mave/Main/image/ZSampleHalf.h"
#include "Mave/Main/planar/ZSampleTask.h"

namespace {

constexpr int kAlphaChoice = 5;
constexpr int kLumaChoice = 4;

// Copies the rectangle's rows of pixels in exchange format T (perPixel elements a pixel).
template <class T>
void CopyRows(ImgBuffer* from, ImgBuffer* to, const QvRect& rect, int perPixel) {
    const int n = rect.right - rect.left;
    std::vector<T> row(static_cast<size_t>(n) * perPixel);
    for (int y = rect.top; y < rect.bottom; ++y) {
        // Pixels keep their frame coordinates in the copy, so the caller addresses frame and copy
        // alike. Rows and columns outside the rectangle are not filled.
        from->GetPix(rect.left, y, n, row.data());
        to->SetPix(rect.left, y, n, row.data());
    }
}

void CopyAlphaRows(ImgBuffer* from, ImgBuffer* to, const QvRect& rect) {
    const int n = rect.right - rect.left;
    std::vector<unsigned char> row(static_cast<size_t>(n));
    for (int y = rect.top; y < rect.bottom; ++y) {
        from->GetAlpha(rect.left, y, n, row.data());
        to->SetAlpha(rect.left, y, n, row.data());
    }
}

// A storage buffer of frame's sample kind and size holding the rectangle (and its alpha), or null.
ImgBuffer* CopyRectangle(ImgBuffer* frame, const QvRect& rect) {
    // The copy has the full frame size although a part of it is filled, which keeps the later
    // offsets and size checks the same for both sources.
    const int w = frame->Wid(), h = frame->Hei();
    ImgBuffer* copy = frame->IsFloat()   ? MakeGenericFloatImgBuffer(w, h, frame->Scaling(), nullptr, 0)
                      : frame->Is16Bit() ? MakeGenericImgBuffer16(w, h, nullptr, 0)
                                         : MakeGenericImgBuffer(w, h, nullptr, 0);
    if (!copy) return nullptr;
    const bool withAlpha = frame->HasAlpha() == 1;
    if (withAlpha) copy->SetAlphaMode(1);
    if (frame->IsFloat())
        CopyRows<FPixel>(frame, copy, rect, 1);
    else if (frame->Is16Bit())
        CopyRows<Pixel>(frame, copy, rect, 1);
    else
        CopyRows<unsigned char>(frame, copy, rect, 3);
    // Asks the copy again, because alpha is written only if the copy reports having it after the
    // mode was set.
    if (withAlpha && copy->HasAlpha() == 1) CopyAlphaRows(frame, copy, rect);
    return copy;
}

// A layout the row samplers can read for a frame of w x h.
bool UsableLayout(const BAFFmt& f, const void* pixels, int w, int h) {
    static const int kBytes[4] = {1, 2, 2, 4};
    // The range test comes before the table lookup, which would otherwise read outside kBytes. The
    // table gives the bytes a sample must have for each sample type.
    if (!pixels || f.sampleType < 0 || f.sampleType > 3 || f.bytesPerSample != kBytes[f.sampleType])
        return false;
    if ((f.channels != 1 && f.channels != 3) || f.width < w || f.height < h) return false;
    // Rows are stepped in whole samples, so the stride must divide evenly. It must also hold a
    // full row: 100 pixels of 3 channels at 2 bytes need at least 600 bytes. A negative stride
    // fails this test.
    return f.rowStrideBytes % f.bytesPerSample == 0 &&
           int64_t{f.rowStrideBytes} >= int64_t{w} * f.channels * f.bytesPerSample;
}

ZRowSampler MonoSampler(int sampleType) {
    // Indexed by sample type without a check, so UsableLayout must have accepted the format.
    static const ZRowSampler kMono[4] = {ZSampleMono8, ZSampleMono16, ZSampleMonoHalf, ZSampleMono32};
    return kMono[sampleType];
}

ZRowSampler ColourSampler(int sampleType, int choice) {
    static const ZRowSampler* const kTables[4] = {samfunclist8, samfunclist16, samfunclistHalf,
                                                  samfunclist32};
    return kTables[sampleType][choice];
}

}  // namespace

ZPImage* ZSampleImage(ImgBuffer* frame, int choice, QvRect& rect) {
    if (!frame || choice < 0 || choice > kAlphaChoice) return nullptr;
    const int frameW = frame->Wid(), frameH = frame->Hei();
    // Clips in place, so the caller sees the rectangle that was really sampled. One wholly outside
    // the frame ends up with its edges reversed: left -20 and right -5 become 0 and -5, and the
    // test below returns null.
    if (rect.left < 0) rect.left = 0;
    if (rect.top < 0) rect.top = 0;
    if (rect.right > frameW) rect.right = frameW;
    if (rect.bottom > frameH) rect.bottom = frameH;
    if (rect.left >= rect.right || rect.top >= rect.bottom) return nullptr;

    BAFFmt fmt{};
    void* pixels = nullptr;
    void* alpha = nullptr;
    ImgBuffer* source = frame;
    ImgBuffer* copy = nullptr;
    if (!frame->BAFFInfo(&fmt, &pixels, &alpha)) {
        copy = CopyRectangle(frame, rect);
        if (!copy) return nullptr;
        if (!copy->BAFFInfo(&fmt, &pixels, &alpha)) {
            delete copy;
            return nullptr;
        }
        source = copy;
    }
    if (!UsableLayout(fmt, pixels, frameW, frameH)) {
        delete copy;
        return nullptr;
    }

    // Elements from one row to the next, and the first element of row 0 (the top row).
    int64_t rowStep = fmt.rowStrideBytes / fmt.bytesPerSample;
    const char* base = static_cast<const char*>(pixels);
    if (fmt.channels == 3 && fmt.sampleType == kSample8 && source->QuickDIB()) {
        // These buffers store the bottom row first. Starting at the last stored row and stepping
        // backwards makes row 0 the top one; for a height of 100 the base moves 99 rows.
        base += (frameH - 1) * rowStep * fmt.bytesPerSample;
        rowStep = -rowStep;
    }
    // One-channel frames have no separate colours to deliver, so choice 0 becomes a single-plane
    // request. This must precede the allocation, which picks 3 planes or 1 from choice.
    if (fmt.channels == 1 && choice == 0) choice = kLumaChoice;

    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    ZPImage* image = NewZPImage(width, height, choice == 0 ? 3 : 1);
    if (!image) {
        delete copy;
        return nullptr;
    }
    image->originX = rect.left;
    image->originY = rect.top;
    image->frameWidth = frameW;
    image->frameHeight = frameH;
    // Alpha is read as bytes whatever the frame's own format, so it takes the 8-bit levels.
    if (choice == kAlphaChoice || fmt.sampleType == kSample8) {
        image->clipLevel = image->whiteLevel = 255.0f;
    } else if (fmt.sampleType == kSample16) {
        image->clipLevel = image->whiteLevel = 65535.0f;
    } else {
        image->clipLevel = 1e10f;
        image->whiteLevel = 1.0f;
    }

    ZSampleTask task;
    task.dst = image->data;
    task.width = width;
    task.stride = image->stride;
    task.rowPitch = image->rowPitch;
    if (choice == kAlphaChoice) {
        if (alpha) {
            task.rowSampler = ZSampleMono8;
            // The alpha plane is addressed as frameW bytes a row from the top, without the row
            // reversal used for colour.
            task.src = static_cast<const unsigned char*>(alpha) + int64_t{rect.top} * frameW + rect.left;
            task.srcStride = frameW;
        } else {
            // With no alpha plane there is nothing to read, so the filler sampler is used and no
            // source is set.
            task.rowSampler = ZSampleFiller;
        }
    } else {
        task.rowSampler =
            fmt.channels == 3 ? ColourSampler(fmt.sampleType, choice) : MonoSampler(fmt.sampleType);
        // The offset is summed in samples and then turned into bytes. It is signed and 64 bits
        // wide, so a negative rowStep works too.
        task.src = base + (rect.top * rowStep + int64_t{fmt.channels} * rect.left) * fmt.bytesPerSample;
        task.srcStride = static_cast<int>(rowStep);
    }
    const int threads = ParallelServer::numThreads();
    if (threads != 0) {
        // Aims at about four chunks a thread to even out the load: 1080 rows on 8 threads give
        // chunks of 33. Short images would give 0, which is raised to 1.
        const int chunk = height / (4 * threads);
        RunParallelTask(&task, 0, height, chunk < 1 ? 1 : chunk);
    } else {
        task.Run(0, height, 0);
    }
    // The task's source pointer may lie inside the copy, so it is released only after the rows
    // have been run. Deleting null does nothing when the frame was read directly.
    delete copy;
    return image;
}
