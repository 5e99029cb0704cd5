#pragma once
// The prepared frames of a shot as the trackers' searches read them, through the shot's image cache
// (ShotCache). A frame the cache can only stand in for with its placeholder (footage missing or
// unreadable) counts as missing, so that the searches fail there instead of matching a blank image.
// Safe from several threads while the shot caches are not reloaded.

#include <memory>
#include <mutex>
#include <vector>

#include "Mave/Main/tracker/TrackerFrameSource.h"
#include "Mave/Main/tracker/TrackerRecord.h"

class ShotAccess;
class ShotCache;

class ShotFrameSource : public TrackerFrameSource {
  public:
    ShotFrameSource(ShotAccess* shots, ShInt shot) : shots(shots), shot(shot) {}

    LowImage* GetLowImage(int frame, const QvRect& rect) override;
    // Magnifications 4 and 8 by the filter (1 Lanczos-2, 2 Lanczos-3, 3 Mitchell-2, else bilinear); any
    // other magnification gives the plain rectangle.
    SubImage* GetRezImage(int frame, const QvRect& rect, int magnification, int filter,
                          SubImage* reuse) override;
    ImgBuffer* BorrowImage(int frame) override;

  private:
    // The shot's cache when it has a real image of frame, else null.
    std::shared_ptr<ShotCache> CacheWithFrame(int frame) const;

    ShotAccess* shots;
    ShInt shot;
};

// One ShotFrameSource per shot of a shot facet, made when first asked for and kept for the facet's life.
class ShotFrameSources {
  public:
    explicit ShotFrameSources(ShotAccess* shots) : shots(shots) {}

    // The source of shot; null for an index outside the facet's shot caches.
    TrackerFrameSource* ForShot(ShInt shot);

  private:
    ShotAccess* shots;
    std::mutex lock;  // guards sources
    std::vector<std::unique_ptr<ShotFrameSource>> sources;
};
