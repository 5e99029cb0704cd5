/*
 * Makes the shots of a loaded scene measurable and refuses those whose numbers do not fit. The
 * reader is registered first, then the counts in the records are held to a fixed limit, and once
 * the shots are open each is held to the length of its own footage. A shot without footage is
 * opened again on a placeholder put in the global reader cache, which is how the size in its
 * record reaches the shot. Both checks stop at the first shot that fails.
 */
#include "tools/SolveFootage.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>

#include "Mave/Main/facets/FacetPrefs.h"
#include "Mave/Main/facets/NullReader.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/image/ReaderCache.h"
#include "Mave/Main/image/ShotCache.h"
#include "tools/ImageSequenceReader.h"

namespace {

// The most frames a shot may have: as many as the image-sequence reader finds at the most.
constexpr int64_t kMostFrames = 1 << 20;
// Decides the name a placeholder is cached under: the shot's file name when off, a name built from
// its record when on.
constexpr int kPrefKeepMissingRez = 485;

// A placeholder of the size the shot's record keeps.
class SizedPlaceholder : public NullReader {
  public:
    SizedPlaceholder(int width, int height, int frames) : width(width), height(height), frames(frames) {}
    int Wid() override { return width; }
    int Hei() override { return height; }
    int Len() override { return frames; }

  private:
    int width, height, frames;
};

// Frames per image: an interlaced shot (1 or 2) gets two from each, so 100 images make 200 frames.
int FieldFactor(const QvoI& app, int shot) {
    const int interlace = app.GetI(1, shot, shotf::kInterlace);
    return interlace == 1 || interlace == 2 ? 2 : 1;
}

std::string ShotName(const QvoI& app, int shot) {
    RString file;
    app.GetRS(file, 1, shot, shotf::kFileName);
    return "shot " + std::to_string(shot) + (file.Length() > 0 ? std::string(" (") + file.Text() + ")" : "");
}

// The name the shot facet looks a missing file's reader up by.
RString MissingFootageName(const QvoI& app, int shot, const RString& file) {
    if (!PrefInt(kPrefKeepMissingRez)) return file;
    RString name;
    // A 1920x1080 shot of 100 frames with aspect 1.5 and rate 24 gives
    // empty_shot_1920_1080_1.5_100_24. The lookup is by this text, so its format and the order of
    // its fields must not change.
    name.SPrintf("empty_shot_%d_%d_%lg_%d_%lg", app.GetI(1, shot, shotf::kWidth), app.GetI(1, shot, shotf::kHeight),
                 app.GetD(1, shot, shotf::kBaseAspect), ShotFrameCount(&app, shot), app.GetD(1, shot, shotf::kRate));
    return name;
}

// Opens the shot again on a placeholder of its record's size, when its footage is missing and the
// record keeps one.
void SizeFromRecord(QvoI& app, int shot, ShotCache& cache) {
    RString file, alpha;
    app.GetRS(file, 1, shot, shotf::kFileName);
    app.GetRS(alpha, 1, shot, shotf::kAlphaFileName);
    const int width = app.GetI(1, shot, shotf::kWidth), height = app.GetI(1, shot, shotf::kHeight);
    // Without a file name or a positive size there is nothing to build from, and the shot stays as
    // it was opened.
    if (file.Length() == 0 || width <= 0 || height <= 0) return;
    auto placeholder = std::make_unique<SizedPlaceholder>(width, height, ShotFrameCount(&app, shot));
    placeholder->SetMark(MissingFootageName(app, shot, file));
    placeholder->cacheLink = GlobalReaderCache();
    GlobalReaderCache()->MoveToCache(std::move(placeholder));
    // The placeholder must already be marked and in the cache here, since this second opening is
    // what finds it by name.
    cache.Open(file, alpha);
    std::fprintf(stderr, "qvs-solve: %s: no footage (%s); measured as %dx%d from the shot's record\n",
                 ShotName(app, shot).c_str(), FootageOpenFailure(file.Text()).c_str(), width, height);
}

}  // namespace

void RegisterSolveFootage() {
    RegisterImageSequenceReader([](const std::string& line) {
        // One lock shared by all calls, so that messages from several threads come out one whole
        // line at a time.
        static std::mutex lock;
        std::lock_guard<std::mutex> hold(lock);
        std::fprintf(stderr, "qvs-solve: %s\n", line.c_str());
    });
}

bool CheckShotCounts(const QvoI& app, std::string* why) {
    for (int shot = 0; shot < app.GetCount(1); ++shot) {
        // Held in 64 bits because last - first + 1 can exceed an int: 0 to 2147483647 is
        // 2147483648 frames.
        const int64_t first = app.GetI(1, shot, shotf::kFirstFrame), last = app.GetI(1, shot, shotf::kLastFrame);
        const int64_t frames = last - first + 1;
        const int64_t images = static_cast<int64_t>(app.GetI(1, shot, shotf::kImageCount)) * FieldFactor(app, shot);
        // Both tests are needed: frames 2000000 to 2000009 are only ten, yet they lie past the
        // highest allowed number, 1048575.
        if (frames > kMostFrames || last >= kMostFrames) {
            *why = ShotName(app, shot) + ": frames " + std::to_string(first) + " to " + std::to_string(last) +
                   " are more than the " + std::to_string(kMostFrames) + " frames a shot may have";
            return false;
        }
        if (images > kMostFrames || images < 0) {
            *why = ShotName(app, shot) + ": its " + std::to_string(images) + " images are not from 0 to the " +
                   std::to_string(kMostFrames) + " frames a shot may have";
            return false;
        }
    }
    return true;
}

bool FitShotsToFootage(QvoI& app, std::string* why) {
    for (int shot = 0; shot < app.GetCount(1); ++shot) {
        const std::shared_ptr<ShotCache> cache = app.GetShotCache(shot);
        if (!cache) continue;
        // Decided before the placeholder is opened and not asked again, so a placeholder never
        // counts as footage below.
        const bool hasFootage = cache->reader && cache->reader->Type() == 'i';
        if (!hasFootage) SizeFromRecord(app, shot, *cache);
        const int64_t last = app.GetI(1, shot, shotf::kLastFrame);
        const int64_t images = static_cast<int64_t>(app.GetI(1, shot, shotf::kImageCount)) * FieldFactor(app, shot);
        // Without footage the shot's own images are all the frames it has.
        const int64_t frames = hasFootage ? static_cast<int64_t>(cache->reader->Len()) * FieldFactor(app, shot) : images;
        // Frames count from 0, so with 100 of them a last frame of 99 passes and 100 fails, while
        // 100 images still fit. Without footage both counts are the same and only the last frame
        // can fail.
        if (last >= frames || images > frames) {
            *why = ShotName(app, shot) + ": frames to " + std::to_string(last) + " and " + std::to_string(images) +
                   " images run past the " + std::to_string(frames) +
                   (hasFootage ? " frames of its footage" : " images of a shot without footage");
            return false;
        }
    }
    return true;
}
