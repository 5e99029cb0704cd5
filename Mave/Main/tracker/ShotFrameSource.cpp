/*
 * Hands a shot's cached images to the tracker searches and turns the cache's placeholder images
 * into null results. The rectangle requests first borrow the whole frame through CacheWithFrame to
 * test it, then ask the same cache for the cut or magnified piece. ShotFrameSources creates these
 * per-shot sources on demand under its lock.
 */
#include "Mave/Main/tracker/ShotFrameSource.h"

#include "Mave/Main/facets/ShotAccess.h"
#include "Mave/Main/image/EmptyImgBuffer.h"
#include "Mave/Main/image/ShotCache.h"

namespace {

bool IsPlaceholder(const ImgBuffer* image) { return dynamic_cast<const EmptyImgBuffer*>(image) != nullptr; }

}  // namespace

std::shared_ptr<ShotCache> ShotFrameSource::CacheWithFrame(int frame) const {
    std::shared_ptr<ShotCache> cache = shots->GetShotCache(shot);
    if (!cache) return nullptr;
    ImgBuffer* image = cache->BorrowImage(frame, 0);
    const bool real = !IsPlaceholder(image);
    // The borrow serves only the placeholder test, so it is given back on both outcomes.
    image->Release();
    return real ? cache : nullptr;
}

LowImage* ShotFrameSource::GetLowImage(int frame, const QvRect& rect) {
    const std::shared_ptr<ShotCache> cache = CacheWithFrame(frame);
    return cache ? cache->GetLowImage(frame, &rect, nullptr) : nullptr;
}

SubImage* ShotFrameSource::GetRezImage(int frame, const QvRect& rect, int magnification, int filter,
                                       SubImage* reuse) {
    const std::shared_ptr<ShotCache> cache = CacheWithFrame(frame);
    if (!cache || (magnification != 4 && magnification != 8)) {
        // The plain cut has no use for reuse, so it is released here, also when there is no cache;
        // the magnifying calls below receive it instead.
        ReleaseSubImage(reuse);
        return cache ? cache->GetSubImage(frame, &rect) : nullptr;
    }
    const int m = magnification;
    switch (filter) {
        case 1:
            return cache->GetRezImageL2(frame, rect, m, 0, 0, reuse);
        case 2:
            return cache->GetRezImageL3(frame, rect, m, 0, 0, reuse);
        case 3:
            return cache->GetRezImageM2(frame, rect, m, 0, 0, reuse);
        default:
            return m == 4 ? cache->GetRezImage4(frame, rect, m, 0, 0, reuse)
                          : cache->GetRezImage8(frame, rect, m, 0, 0, reuse);
    }
}

ImgBuffer* ShotFrameSource::BorrowImage(int frame) {
    const std::shared_ptr<ShotCache> cache = shots->GetShotCache(shot);
    if (!cache) return nullptr;
    ImgBuffer* image = cache->BorrowImage(frame, 0);
    // A real image leaves with its borrow still held, so the caller has to release it.
    if (!IsPlaceholder(image)) return image;
    image->Release();
    return nullptr;
}

TrackerFrameSource* ShotFrameSources::ForShot(ShInt shot) {
    if (shot < 0 || static_cast<size_t>(shot) >= shots->shotCaches.size()) return nullptr;
    std::lock_guard<std::mutex> hold(lock);
    // Growing the vector moves only the owning pointers, so sources handed out earlier stay valid.
    if (sources.size() <= static_cast<size_t>(shot)) sources.resize(static_cast<size_t>(shot) + 1);
    if (!sources[shot]) sources[shot] = std::make_unique<ShotFrameSource>(shots, shot);
    return sources[shot].get();
}
