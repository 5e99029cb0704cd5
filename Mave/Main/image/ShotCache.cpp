/*
 * Serves a shot's frames by borrowing a counted image from the fetcher, copying or measuring it,
 * and releasing it before returning. Open builds the chain behind this: reader, disk cache, alpha
 * finder and fetcher. Until then, or when a frame cannot be had, BorrowImage supplies a
 * placeholder, so the copying and measuring methods use its result without a null test. The
 * interlace mode is read from the scene at each call, and CopyRect rebuilds the missing field's
 * rows from it.
 */
#include "Mave/Main/image/ShotCache.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "Mave/Main/facets/ShotAccess.h"
#include "Mave/Main/image/AddDiskCache.h"
#include "Mave/Main/image/FrameDesc.h"
#include "Mave/Main/image/ImgBuffer.h"
#include "Mave/Main/image/ImgFactories.h"
#include "Mave/Main/image/RAManager.h"
#include "Mave/Main/image/Reader.h"
#include "Mave/Main/image/ReaderSettings.h"
#include "Mave/Main/preproc/ShotPrepare.h"
#include "Mave/Main/scene/Scene.h"

namespace {

constexpr int kPlaceholderWidth = 1920, kPlaceholderHeight = 1080;

FootageKind KindOf(Reader* reader) {
    // A missing reader has type 0 and so counts as a movie.
    const char type = reader ? reader->Type() : 0;
    if (type == 'i') return kFootageSequence;
    if (type == 'n') return kFootageRaw;
    return kFootageMovie;
}

// Channel means of two rows, rounded down; the fourth lane of a Pixel is left alone.
void Average(const Pixel* a, const Pixel* b, Pixel* out, int n) {
    for (int x = 0; x < n; ++x)
        for (int c = 0; c < 3; ++c) out[x].c[c] = static_cast<uint16_t>((a[x].c[c] + b[x].c[c]) >> 1);
}
void Average(const unsigned char* a, const unsigned char* b, unsigned char* out, int n) {
    for (int i = 0; i < 3 * n; ++i) out[i] = static_cast<unsigned char>((a[i] + b[i]) >> 1);
}

// Copies rect of image into out (rows stride pixels apart). With an interlace mode the rows of
// the other field are the means of their neighbours (edge rows repeat). False when out of memory.
template <class T>
bool CopyRect(const ImgBuffer& image, const QvRect& rect, int interlace, int frame, T* out, int stride) {
    constexpr int per = sizeof(T) == 1 ? 3 : 1;  // elements a pixel
    const int w = rect.right - rect.left, lastRow = image.Hei() - 1;
    int keptParity = -1;
    // Modes 1 and 2 alternate the kept field with the frame number, 2 and 4 flip it. Frame 5 keeps
    // odd rows in mode 1 (1 ^ 0) and even rows in mode 2 (1 ^ 1); mode 3 keeps even rows and mode
    // 4 odd ones on every frame. -1 means all rows are kept.
    if (interlace != 0)
        keptParity =
            ((interlace == 1 || interlace == 2) ? (frame & 1) : 0) ^ (interlace == 2 || interlace == 4);
    T* scratch = nullptr;
    if (keptParity >= 0 && w > 0) {
        scratch = static_cast<T*>(malloc(sizeof(T) * per * 2 * static_cast<size_t>(w)));
        if (!scratch) return false;
    }
    // y counts from the top of the frame, not of rect, so a row's field does not depend on the
    // rectangle asked for.
    for (int y = rect.top; y < rect.bottom; ++y) {
        T* row = out + static_cast<int64_t>(y - rect.top) * stride * per;
        if (keptParity < 0 || (y & 1) == keptParity) {
            image.GetPix(rect.left, y, w, row);
            continue;
        }
        // The neighbours may lie outside rect but are held inside the image. Row 0 has itself as
        // upper neighbour and becomes the mean of rows 0 and 1.
        image.GetPix(rect.left, y - 1 > 0 ? y - 1 : 0, w, scratch);
        image.GetPix(rect.left, y + 1 < lastRow ? y + 1 : lastRow, w, scratch + per * w);
        Average(scratch, scratch + per * w, row, w);
    }
    free(scratch);
    return true;
}

QvRect WholeOr(const QvRect* rect, const ImgBuffer& image) {
    return rect ? *rect : QvRect{0, 0, image.Wid(), image.Hei()};
}

}  // namespace

ShotCache::ShotCache(ShotAccess* scene, ShInt shot)
    : scene(scene),
      shot(shot),
      shotIdentity(static_cast<uint64_t>(scene->GetScene()->GetRUID(1, shot, shotf::kIdentity))) {}

ShotCache::~ShotCache() {
    // The fetcher goes first because it was built on this reader and may still be using it.
    fetcher.reset();
    if (reader) reader->Release();
}

int ShotCache::FieldFactor() const {
    const int interlace = scene->GetScene()->GetI(1, shot, shotf::kInterlace);
    return interlace == 1 || interlace == 2 ? 2 : 1;
}

void ShotCache::Open(const RString& name, const RString& alphaName) {
    const RString file(name);
    fileName = file;
    alphaFileName = alphaName;
    RString asked(file);
    // Held until the old fetcher has been replaced below, since that one still refers to it.
    Reader* previous = reader;
    reader = scene->GetShotNewEffReader(shot, asked);
    // The kind is taken from the shot's own reader, before AddDiskCache replaces the pointer.
    alphaLoader = AlphaSequenceLoader(file, KindOf(reader), alphaFileName);
    if (reader && reader->Type() != 'b') reader = AddDiskCache(reader, file);

    const Scene* tree = scene->GetScene();
    // Shot frames are turned into images: frames 0 to 99 in interlace mode 1 give 99 / 2 - 0 / 2 +
    // 1 = 50. A reversed range ends up as 0.
    const int factor = FieldFactor();
    // In 64 bits: a range from the file may span every int.
    const int64_t count = int64_t{tree->GetI(1, shot, shotf::kLastFrame) / factor} -
                          tree->GetI(1, shot, shotf::kFirstFrame) / factor + 1;
    const int frames = static_cast<int>(std::min<int64_t>(std::max<int64_t>(count, 0), INT_MAX));
    fetcher = std::make_unique<FrameCompany>(reader, frames, fileName, alphaLoader);  // the old one is joined
    if (previous) previous->Release();
}

// Compares the reader's mark with the name now in the scene, not with fileName, so a name changed
// since Open gives 0 until the shot is opened again.
int ShotCache::HasReader() const {
    if (!reader) return 0;
    const Scene* tree = scene->GetScene();
    RString current;
    if (tree->GetCount(-1) >= 2) tree->GetRS(current, 1, shot, shotf::kFileName);
    if (current.Cmp(reader->markName) != 0) return 0;
    return reader->VerifyMark() != 0 ? 1 : 0;
}

ImgBuffer* ShotCache::BorrowImage(int frame, int preparationOption) const {
    ImgBuffer* image = nullptr;
    if (fetcher) image = fetcher->BorrowImage(FrameDesc(*scene, shot, frame, kFrameRaw));
    // With raw caching the fetched frame is prepared here, on the caller's thread;
    // preparationOption has no effect otherwise.
    if (image && raw_caching) {
        const FrameDesc preparation(*scene, shot, frame, kFramePrepareRaw);
        ImgBuffer* prepared = PrepareShotFrame(preparationOption, preparation, image, 1, 0);
        if (prepared) {
            prepared->frame = frame;
            prepared->SetSourceType(image->SourceType());
        }
        // The preparation may return its own input, whose one reference then passes to the caller.
        // For a different image or null the fetched frame's reference is dropped here, and null
        // goes on to the placeholder.
        if (prepared != image) image->Release();
        image = prepared;
    }
    if (!image) image = MakePlaceholderImgBuffer(kPlaceholderWidth, kPlaceholderHeight);
    return image;
}

SubImage* ShotCache::GetSubImage(int frame, const QvRect* rect) const {
    ImgBuffer* image = BorrowImage(frame, 0);
    const QvRect r = WholeOr(rect, *image);
    // Rows are padded to a multiple of four pixels: a width of 5 gives a stride of 8.
    const int w = r.right - r.left, h = r.bottom - r.top, stride = (w + 3) & ~3;
    SubImage* sub = new SubImage{nullptr, w,       h,        stride,       0,           stride * h, r.left,
                                 r.top,   r.right, r.bottom, image->Wid(), image->Hei()};
    sub->pixels = static_cast<Pixel*>(malloc(sizeof(Pixel) * static_cast<size_t>(stride) * h + 16));
    const int interlace = scene->GetScene()->GetI(1, shot, shotf::kInterlace);
    if (!sub->pixels || !CopyRect(*image, r, interlace, frame, sub->pixels, stride)) {
        ReleaseSubImage(sub);
        sub = nullptr;
    }
    image->Release();
    return sub;
}

LowImage* ShotCache::GetLowImage(int frame, const QvRect* rect, LowImage* reuse) const {
    ImgBuffer* image = BorrowImage(frame, 0);
    const QvRect r = WholeOr(rect, *image);
    LowImage* low = reuse;
    if (!low) {
        const int w = r.right - r.left, h = r.bottom - r.top, stride = (w + 3) & ~3;
        low = new LowImage{nullptr, w, h, stride, r.left, r.top, r.right, r.bottom};
        low->pixels = static_cast<uint8_t*>(malloc(3 * static_cast<size_t>(stride) * h));
    }
    const int interlace = scene->GetScene()->GetI(1, shot, shotf::kInterlace);
    if (!low->pixels || !CopyRect(*image, r, interlace, frame, low->pixels, low->stride)) {
        // A record passed in stays with the caller even when null is returned, so only a new one
        // is freed.
        if (!reuse) ReleaseLowImage(low);
        low = nullptr;
    }
    image->Release();
    return low;
}

void ShotCache::GetShotROI(int frame, DRect& result) const {
    ImgBuffer* image = BorrowImage(frame, 0);
    const double w = image->Wid(), h = image->Hei();
    QvRect roi = {0, 0, 0, 0};
    image->GetROI(roi);
    // Pixel i has its centre at (i + 0.5) * 2 / w - 1: for w = 1920, pixel 0 maps to about -0.9995
    // and pixel 1919 to 0.9995. The right and bottom edges are exclusive, hence the - 1 before the
    // half.
    result = {(roi.left + 0.5) * 2 / w - 1, (roi.top + 0.5) * 2 / h - 1, (roi.right - 1 + 0.5) * 2 / w - 1,
              (roi.bottom - 1 + 0.5) * 2 / h - 1};
    image->Release();
}

uint64_t ShotCache::GetDim() const {
    uint32_t width = kPlaceholderWidth, height = kPlaceholderHeight;
    if (fetcher) {
        width = height = 4;
        // Both locks cover the look at the queue and its frame. Code that takes both must keep
        // this order or risk a deadlock.
        EnterCriticalSection(&fetcher->fetcherLock);
        EnterCriticalSection(&ramgr.lock);
        const FrameQueue& cache = fetcher->cache;
        if (cache.low >= 0) {
            width = cache.entries[cache.low].frame->Wid();
            height = cache.entries[cache.low].frame->Hei();
        }
        LeaveCriticalSection(&ramgr.lock);
        LeaveCriticalSection(&fetcher->fetcherLock);
        // The 4 set above marks that no cached frame was found. The borrow happens after both
        // locks are released.
        if (width <= 4) {
            ImgBuffer* first =
                BorrowImage(scene->GetScene()->GetI(1, shot, shotf::kFirstFrame) / FieldFactor(), 0);
            width = first->Wid();
            height = first->Hei();
            first->Release();
        }
    }
    // The height is widened before the shift, which would otherwise lose it.
    return static_cast<uint64_t>(height) << 32 | width;
}
