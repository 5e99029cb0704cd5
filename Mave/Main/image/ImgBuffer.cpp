/*
 * Supplies the behaviour image buffers share: interlocked reference counting, ownership of the
 * alpha plane, metadata, and defaults for pixel formats a subclass does not handle itself. Float
 * colour rows are converted through the Pixel operations and single-channel reads through the
 * 8-bit GetPix, so a subclass that supplies those gets the rest. The fields alpha, alphaOwned and
 * alphaMode belong together: SetAlphaData and SetAlphaMode drop the old plane first and then set
 * all three. FinishClone relies on this to borrow a plane and at once turn it into a copy.
 */
#include "Mave/Main/image/ImgBuffer.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Mave/Main/image/EasyDIB.h"
#include "Mave/Main/image/MetaDict.h"
#include "Mave/Main/image/SampleRules.h"
#include "Rin/Thread.h"

namespace {

constexpr int kPiece = 16;  // pixels per stack piece of the FPixel conversions

size_t PlaneBytes(int width, int height) { return static_cast<size_t>(width) * static_cast<size_t>(height); }

}  // namespace

ImgBuffer::ImgBuffer(int width, int height) : width(width), height(height) {}

// Derived parts are already destroyed here, so pixels borrowed from the real owner are no longer
// in use when its reference goes back. That Release may delete the owner.
ImgBuffer::~ImgBuffer() {
    FreeAlpha();
    if (realOwner) realOwner->Release();
    delete metadata;
}

int ImgBuffer::AddRef() { return _InterlockedIncrement(&refCount); }

int ImgBuffer::Release() {
    // Kept in a local because no member may be read after delete this. A buffer that never had a
    // reference goes from 0 to -1 and is deleted too.
    const int count = _InterlockedDecrement(&refCount);
    if (count <= 0) delete this;
    return count;
}

// Leaves alphaOwned and alphaMode as they were, so a caller that keeps the buffer alive must set
// both afterwards.
void ImgBuffer::FreeAlpha() {
    if (alphaOwned) free(alpha);
    alpha = nullptr;
}

int ImgBuffer::BAFFInfo(BAFFmt*, void**, void**) { return 0; }

void ImgBuffer::EnsureOwned() {}

void ImgBuffer::EnsureAlphaOwned() {
    if (alphaOwned || !alpha) return;
    const size_t bytes = PlaneBytes(Wid(), Hei());
    // malloc(0) may return null, which would look like a lack of memory for an empty image, so at
    // least one byte is requested.
    uint8_t* copy = static_cast<uint8_t*>(malloc(bytes ? bytes : 1));
    if (copy) {
        memcpy(copy, alpha, bytes);
        alpha = copy;
    } else {
        alpha = nullptr;
        alphaMode = -1;
    }
    // Holds for the failed copy as well: alpha is then null, and freeing null does nothing.
    alphaOwned = 1;
}

ImgBuffer* ImgBuffer::RealOwner() { return realOwner; }

void ImgBuffer::SetRealOwner(ImgBuffer* owner) {
    if (owner) owner->AddRef();
    if (realOwner) realOwner->Release();
    realOwner = owner;
}

int ImgBuffer::SourceType() { return sourceType; }
void ImgBuffer::SetSourceType(int type) { sourceType = type; }
int ImgBuffer::Ok() const { return 1; }
int ImgBuffer::Wid() const { return width; }
int ImgBuffer::Hei() const { return height; }

void ImgBuffer::GetPix(int x, int y, int n, FPixel* out) const {
    const float toFloat = InverseScale(Scaling(), kFull16);
    Pixel piece[kPiece];
    // A run of 40 pixels is handled as 16, 16 and 8; n of zero or less does nothing.
    for (int done = 0; done < n; done += kPiece) {
        const int count = std::min(kPiece, n - done);
        // The type of piece selects the Pixel overload, which the subclass implements; passing
        // FPixel here would call this method again.
        GetPix(x + done, y, count, piece);
        for (int i = 0; i < count; ++i)
            for (int c = 0; c < 3; ++c) out[done + i].c[c] = piece[i].c[c] * toFloat;
    }
}

void ImgBuffer::SetPix(int x, int y, int n, const FPixel* in) {
    // With scaling 2 the factor is 131070, so 0.25 becomes 32767.5 and is stored as 32768 (ties to
    // even), while values above 0.5 clip to 65535.
    const float toInt = Scaling() * kFull16;
    Pixel piece[kPiece];
    for (int done = 0; done < n; done += kPiece) {
        const int count = std::min(kPiece, n - done);
        for (int i = 0; i < count; ++i) {
            for (int c = 0; c < 3; ++c)
                piece[i].c[c] = QuantiseSample<uint16_t>(in[done + i].c[c], toInt, kFull16);
            // The fourth word carries nothing, but setting it keeps uninitialised stack contents
            // out of the subclass.
            piece[i].c[3] = 0;
        }
        SetPix(x + done, y, count, piece);
    }
}

void ImgBuffer::GetPix(int, int, int, unsigned short*) const {}
void ImgBuffer::SetPix(int, int, int, const unsigned short*) {}
void ImgBuffer::GetPix(int, int, int, half*) const {}
void ImgBuffer::SetPix(int, int, int, const half*) {}

uint8_t ImgBuffer::GetSingleChannel(QvPoint point, Channel channel) const {
    unsigned char bgr[3] = {0, 0, 0};
    // The cast drops the fraction, so x = 12.9 reads column 12, whereas GetAlpha(QvPoint) would
    // round it to 13.
    GetPix(static_cast<int>(point.x), static_cast<int>(point.y), 1, bgr);
    switch (channel) {
        case kChannelRed:
            // The row is stored blue first, so the selector value (red is 0) cannot serve as the
            // index.
            return bgr[2];
        case kChannelGreen:
            return bgr[1];
        case kChannelBlue:
            return bgr[0];
    }
    return 0;
}

float ImgBuffer::Scaling() const { return 1.0f; }
void ImgBuffer::SetScaling(float) {}
void* ImgBuffer::QuickDIB() { return nullptr; }

int ImgBuffer::AlphaSize() const { return alphaMode == 1 ? Wid() * Hei() : 0; }
uint8_t* ImgBuffer::AlphaData() { return alpha; }

void ImgBuffer::SetAlphaData(unsigned char* plane, int owned) {
    // The old plane is freed before the new one is stored, so plane must not be the owned plane
    // this buffer already holds.
    FreeAlpha();
    if (!plane) {
        alphaOwned = 1;
        alphaMode = -1;
        return;
    }
    alpha = plane;
    alphaOwned = owned;
    alphaMode = 1;
}

void ImgBuffer::SetAlphaMode(int mode) {
    FreeAlpha();
    alphaOwned = 1;
    alphaMode = mode;
    if (mode != 1) return;
    const size_t bytes = PlaneBytes(Wid(), Hei());
    alpha = static_cast<uint8_t*>(malloc(bytes ? bytes : 1));
    // Mode 1 must mean that a plane exists, since AlphaSize reports its size from the mode alone.
    if (!alpha) alphaMode = -1;
}

int ImgBuffer::HasAlpha() const { return alphaMode; }

void ImgBuffer::GetAlpha(int x, int y, int n, unsigned char* out) const {
    // memcpy and memset take an unsigned size, so a negative n would turn into a huge one.
    if (n <= 0) return;
    if (alpha)
        memcpy(out, At(alpha, Wid(), x, y, 1), n);
    else
        memset(out, 255, n);
}

double ImgBuffer::GetAlpha(QvPoint point) const {
    const double x = std::nearbyint(point.x), y = std::nearbyint(point.y);
    // The negated comparisons also send NaN to the outside case. In an image 640 wide, x = 638.5
    // rounds to column 638, but 639.5 rounds to 640 and gives 0.0.
    if (!(x >= 0) || !(y >= 0) || x >= Wid() || y >= Hei()) return 0.0;
    if (!alpha) return 1.0;
    return *At(alpha, Wid(), static_cast<int>(x), static_cast<int>(y), 1) * (1.0 / 255.0);
}

void ImgBuffer::SetAlphaFromSparse(int x, int y, int n, const unsigned char* in) {
    if (!alpha) return;
    uint8_t* row = At(alpha, Wid(), x, y, 1);
    // The caller points in at the wanted byte of the first four-byte pixel; the step of 4 then
    // picks the same byte of each following one.
    for (int i = 0; i < n; ++i) row[i] = in[4 * i];
}

void ImgBuffer::SetAlpha(int x, int y, int n, const unsigned char* in) {
    if (alpha && n > 0) memcpy(At(alpha, Wid(), x, y, 1), in, n);
}

int ImgBuffer::GetAlphaDIB(BITMAPINFOHEADER& header, void** block) {
    *block = nullptr;
    const int w = Wid(), h = Hei();
    EasyDIB dib(w, h, nullptr);
    uint8_t* row = static_cast<uint8_t*>(malloc(w > 0 ? w : 1));
    if (!dib.pixels || !row) {
        free(row);
        return 0;
    }
    for (int y = 0; y < h; ++y) {
        // An override of GetAlpha may leave bytes unwritten, as ImgCapsule does outside its inner
        // rectangle; clearing each row makes those pixels black instead of repeating the row
        // before.
        memset(row, 0, w);
        GetAlpha(0, y, w, row);
        // Rows are read from the top but a bottom-up bitmap stores the top row last, hence the
        // count back from lastRow. The product is taken in 64 bits so that it cannot overflow int.
        uint8_t* out = dib.pixels + static_cast<int64_t>(dib.lastRow - y) * dib.stride;
        for (int x = 0; x < w; ++x) out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = row[x];
    }
    free(row);
    header = dib.header;
    *block = dib.Detach();
    return 1;
}

int ImgBuffer::IsFloat() const { return 0; }

void ImgBuffer::GetROI(QvRect& rect) const { rect = {0, 0, Wid(), Hei()}; }

int ImgBuffer::IsMonochrome() const { return 0; }
ImgBuffer* ImgBuffer::Decapitate() { return nullptr; }
ImgBuffer* ImgBuffer::Rider() { return nullptr; }

int ImgBuffer::GetMonoPix(int, int, int, unsigned char*) const { return 0; }
int ImgBuffer::SetMonoPix(int, int, int, const unsigned char*) { return 0; }
int ImgBuffer::GetMonoPix(int, int, int, unsigned short*) const { return 0; }
int ImgBuffer::SetMonoPix(int, int, int, const unsigned short*) { return 0; }
int ImgBuffer::SetMonoPix(int, int, int, const float*) { return 0; }

int ImgBuffer::NMeta() const { return metadata ? metadata->NElement() : 0; }
const char* ImgBuffer::MetaName(int i) const { return metadata ? metadata->Name(i) : ""; }
const char* ImgBuffer::MetaValue(int i) const { return metadata ? metadata->Value(i) : ""; }
const char* ImgBuffer::MetaValue(const char* name) const { return metadata ? metadata->Value(name) : ""; }
bool ImgBuffer::MetaPresent(const char* name) const { return metadata && metadata->Index(name) >= 0; }

void ImgBuffer::MetaAdd(const char* name, const char* value) {
    if (!metadata) metadata = new MetaDict;
    metadata->Add(name, value);
}

void ImgBuffer::MetaImport(const ImgBuffer* other) {
    if (!other || other == this || !other->metadata) return;
    MetaImport(other->metadata);
}

void ImgBuffer::MetaImport(const MetaDict* dict) {
    if (!dict) return;
    if (!metadata) metadata = new MetaDict;
    // The dictionary is not imported into itself, which would read and change it at the same time.
    if (dict != metadata) metadata->Import(dict);
}

ImgBuffer* ImgBuffer::FinishClone(ImgBuffer* copy) const {
    // Lends this buffer's plane to the copy, and the next call replaces it with a copy of its own.
    // The loan holds no reference, so the two calls must stay together. Without a plane the copy
    // gets mode -1, even where this buffer has mode 0.
    copy->SetAlphaData(alpha, 0);
    copy->EnsureAlphaOwned();
    copy->SetSourceType(sourceType);
    copy->frame = frame;
    copy->MetaImport(this);
    return copy;
}
