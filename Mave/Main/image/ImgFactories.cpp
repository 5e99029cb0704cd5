/*
 * Creates image buffers of the kind a caller names, of the kind of a model buffer, or as a view on
 * another buffer's pixels. The makers for storage buffers pass their result through Checked, which
 * swaps a buffer without pixels for a plain-coloured placeholder, so callers get an object to work
 * with instead of null. MakeMatchingBuffer and MakeThinCopy choose among these makers by the
 * sample type and channel count of their source. MakeThinCopy alone can return null.
 */
#include "Mave/Main/image/ImgFactories.h"

#include "Mave/Main/image/EmptyImgBuffer.h"
#include "Mave/Main/image/Generic24.h"
#include "Mave/Main/image/Generic48.h"
#include "Mave/Main/image/GenericFloat.h"
#include "Mave/Main/image/GenericHalf.h"
#include "Mave/Main/image/ImgCapsule.h"
#include "Mave/Main/image/Mono24.h"
#include "Mave/Main/image/Mono48.h"
#include "Mave/Main/image/MonoFloat.h"
#include "Mave/Main/image/MonoHalf.h"
#include "Mave/Main/prefs/PrefsPreset.h"

namespace {

constexpr int kEmptyImagesColour = 403;
constexpr int kEmptyImagesDefault = 0x1F1F1F;

// The buffer when it got its pixel block, else the placeholder in its place.
template <class B>
ImgBuffer* Checked(B* buffer) {
    if (buffer->Block().pixels) return buffer;
    // The size must be read before the buffer is deleted. Deleting directly is right here because
    // the new buffer has no references and nobody else has seen it.
    const int width = buffer->Wid(), height = buffer->Hei();
    delete buffer;
    return MakePlaceholderImgBuffer(width, height);
}

}  // namespace

ImgBuffer* MakeGenericImgBuffer(int width, int height, void* pixels, int own) {
    // The result may be an EmptyImgBuffer, so callers must not assume a Generic24 or cast to one.
    // The same holds for the other makers below.
    return Checked(new Generic24(width, height, pixels, own));
}

ImgBuffer* MakeGenericImgBuffer16(int width, int height, void* pixels, int own) {
    return Checked(new Generic48(width, height, pixels, own));
}

ImgBuffer* MakeGenericHalfImgBuffer(int width, int height, float scaling, void* pixels, int own) {
    return Checked(new GenericHalf(width, height, scaling, pixels, own));
}

ImgBuffer* MakeGenericFloatImgBuffer(int width, int height, float scaling, void* pixels, int own) {
    return Checked(new GenericFloat(width, height, scaling, pixels, own));
}

ImgBuffer* MakeMonoImgBuffer(int width, int height, void* pixels, int own) {
    return Checked(new Mono24(width, height, pixels, own));
}

ImgBuffer* MakeMonoImgBuffer16(int width, int height, void* pixels, int own) {
    return Checked(new Mono48(width, height, pixels, own));
}

ImgBuffer* MakeMonoHalfImgBuffer(int width, int height, float scaling, void* pixels, int own) {
    return Checked(new MonoHalf(width, height, scaling, pixels, own));
}

ImgBuffer* MakeMonoFloatImgBuffer(int width, int height, float scaling, void* pixels, int own) {
    return Checked(new MonoFloat(width, height, scaling, pixels, own));
}

ImgBuffer* MakePlaceholderImgBuffer(int width, int height) {
    // Without a preferences object the default applies: 0x1F1F1F, a dark grey with 31 in each
    // channel.
    const int colour = prefs ? prefs->GetI(0, kEmptyImagesColour) : kEmptyImagesDefault;
    // Blue comes from bits 16 to 23 and red from the lowest byte, so 0x102030 would give blue 16,
    // green 32 and red 48.
    const BGR8 bgr{static_cast<uint8_t>(colour >> 16), static_cast<uint8_t>(colour >> 8),
                   static_cast<uint8_t>(colour)};
    return new EmptyImgBuffer(width, height, bgr);
}

// Takes the sample type, channel count, scaling and metadata from model, which must not be null.
// Pixels, alpha, source type and frame are not carried over.
ImgBuffer* MakeMatchingBuffer(int width, int height, ImgBuffer* model) {
    ImgBuffer* made;
    const bool mono = model->IsMonochrome() != 0;
    const float scaling = model->Scaling();
    // IsFloat gives 2 for float and 1 for half, so 2 has to be tested before the general non-zero
    // case. Is16Bit only tells integer buffers apart, as floating-point storage answers false.
    if (model->IsFloat() == 2) {
        made = mono ? MakeMonoFloatImgBuffer(width, height, scaling, nullptr, 0)
                    : MakeGenericFloatImgBuffer(width, height, scaling, nullptr, 0);
    } else if (model->IsFloat() != 0) {
        made = mono ? MakeMonoHalfImgBuffer(width, height, scaling, nullptr, 0)
                    : MakeGenericHalfImgBuffer(width, height, scaling, nullptr, 0);
    } else if (model->Is16Bit()) {
        made = mono ? MakeMonoImgBuffer16(width, height, nullptr, 0)
                    : MakeGenericImgBuffer16(width, height, nullptr, 0);
    } else {
        made = mono ? MakeMonoImgBuffer(width, height, nullptr, 0)
                    : MakeGenericImgBuffer(width, height, nullptr, 0);
    }
    made->MetaImport(model);
    return made;
}

// The copy works on the source's own pixels and alpha plane, so a write through either buffer
// shows in both. EnsureOwned on the copy ends the sharing.
ImgBuffer* MakeThinCopy(ImgBuffer* source) {
    BAFFmt format;
    void* pixels = nullptr;
    void* alpha = nullptr;
    // A buffer with no storage to describe returns 0 and leaves format unset, so the fields are
    // read only after this test.
    if (!source || !source->BAFFInfo(&format, &pixels, &alpha)) return nullptr;
    const int w = format.width, h = format.height;
    ImgBuffer* copy = nullptr;
    if (format.channels == 1) {
        switch (format.sampleType) {
            case kSample8:
                copy = MakeMonoImgBuffer(w, h, pixels, 0);
                break;
            case kSample16:
                copy = MakeMonoImgBuffer16(w, h, pixels, 0);
                break;
            case kSampleHalf:
                copy = MakeMonoHalfImgBuffer(w, h, 1.0f, pixels, 0);
                break;
            case kSampleFloat:
                copy = MakeMonoFloatImgBuffer(w, h, 1.0f, pixels, 0);
                break;
        }
    } else if (format.channels == 3) {
        switch (format.sampleType) {
            case kSample8:
                copy = MakeGenericImgBuffer(w, h, pixels, 0);
                break;
            case kSample16:
                copy = MakeGenericImgBuffer16(w, h, pixels, 0);
                break;
            case kSampleHalf:
                copy = MakeGenericHalfImgBuffer(w, h, 1.0f, pixels, 0);
                break;
            case kSampleFloat:
                copy = MakeGenericFloatImgBuffer(w, h, 1.0f, pixels, 0);
                break;
        }
    }
    // Still null when the channel count is neither 1 nor 3 or the sample type is not one of the
    // four.
    if (!copy) return nullptr;
    copy->SetSourceType(format.sampleType);
    copy->MetaImport(source);
    // Keeps the source alive as long as the copy borrows from it. If the caller holds no reference
    // of its own, this is the only one, and deleting the copy deletes the source as well.
    copy->SetRealOwner(source);
    // Lent, not owned, so the copy will not free it; a null plane sets mode -1. The reference
    // protects the source object but not this plane, which the source must not replace while it is
    // lent.
    copy->SetAlphaData(static_cast<unsigned char*>(alpha), 0);
    return copy;
}

// The capsule takes over inner, so the caller must not delete it separately. A null inner is
// allowed and gives a window that reads as zero.
ImgCapsule* EncapsulateImgBuffer(ImgBuffer* inner, int width, int height, int x, int y) {
    return new ImgCapsule(inner, width, height, x, y);
}
