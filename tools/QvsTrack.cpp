// qvs-track IN.qvs OUT.qvs [--frames A-B] [--backward] [--threads N]: loads a scene, opens each shot's
// footage through the image-sequence reader, runs the scene's enabled trackers frame by frame over
// their shots' frames (A to B at the most, and never past the end of the footage) as the application's
// tracking run does, forward or backward, on a pool of N worker threads, prints one line of progress a
// frame and writes the scene to OUT (never over IN; through a temporary file renamed into place).
// Exit status: 0 tracking ran, 1 it failed or was refused (a message says why), 2 IN could not be loaded.

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "Mave/Base/CpuFeatures.h"
#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/image/Reader.h"
#include "Mave/Main/image/ShotCache.h"
#include "Mave/Main/lens/CaliManager.h"
#include "Mave/Main/preproc/ColorMapManager.h"
#include "Mave/Main/preproc/KernelTables.h"
#include "Mave/Main/tracker/InteRgn.h"
#include "Mave/Main/tracker/RunTrackerTask.h"
#include "Mave/Main/tracker/TrackerRecord.h"
#include "tools/ImageSequenceReader.h"
#include "tools/SceneFileOutput.h"

namespace {

constexpr int kMaxThreads = 1024;

struct Options {
    const char* in = nullptr;
    const char* out = nullptr;
    int first = INT_MIN;
    int last = INT_MAX;
    bool backward = false;
    int threads = 0;  // 0: one a processor
};

int Refuse(const std::string& message) {
    std::fprintf(stderr, "qvs-track: %s\n", message.c_str());
    return 1;
}

bool ParseInt(const char* text, int* value) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < INT_MIN || v > INT_MAX) return false;
    *value = static_cast<int>(v);
    return true;
}

// False with a message for a wrong call.
bool ParseOptions(int argc, char** argv, Options* options, std::string* error) {
    std::vector<const char*> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--backward") {
            options->backward = true;
        } else if (arg == "--frames" || arg == "--threads") {
            if (++i == argc) {
                *error = arg + " needs a value";
                return false;
            }
            const std::string value = argv[i];
            const size_t dash = value.find('-', 1);
            if (arg == "--threads") {
                if (!ParseInt(argv[i], &options->threads) || options->threads < 1 ||
                    options->threads > kMaxThreads) {
                    *error = "--threads takes a number from 1 to " + std::to_string(kMaxThreads);
                    return false;
                }
            } else if (dash == std::string::npos ||
                       !ParseInt(value.substr(0, dash).c_str(), &options->first) ||
                       !ParseInt(value.substr(dash + 1).c_str(), &options->last) ||
                       options->first > options->last) {
                *error = "--frames takes a range A-B with A <= B";
                return false;
            }
        } else if (arg.compare(0, 2, "--") == 0) {
            *error = "unknown option " + arg;
            return false;
        } else {
            files.push_back(argv[i]);
        }
    }
    if (files.size() != 2) {
        *error = "usage: qvs-track IN.qvs OUT.qvs [--frames A-B] [--backward] [--threads N]";
        return false;
    }
    options->in = files[0];
    options->out = files[1];
    return true;
}

// Whether the two paths name one file (the second need not exist).
bool SameFile(const char* a, const char* b) {
    struct stat sa, sb;
    if (stat(a, &sa) != 0 || stat(b, &sb) != 0) return std::strcmp(a, b) == 0;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The messages of the sequence reader, from any thread: each printed once, as it first comes (a frame
// that cannot be read is asked for again by every search that needs it).
class ReadErrors {
  public:
    void Add(const std::string& line) {
        std::lock_guard<std::mutex> hold(lock);
        if (lines.insert(line).second) std::fprintf(stderr, "qvs-track: %s\n", line.c_str());
    }
    int Count() {
        std::lock_guard<std::mutex> hold(lock);
        return static_cast<int>(lines.size());
    }

  private:
    std::mutex lock;
    std::set<std::string> lines;
};

// Whether the shot's footage opened through the sequence reader; a message when not.
bool HasFootage(QvoI& app, ShInt shot) {
    const std::shared_ptr<ShotCache> cache = app.GetShotCache(shot);
    if (cache && cache->reader && cache->reader->Type() == 'i') return true;
    RString file;
    app.GetRS(file, 1, shot, shotf::kFileName);
    Refuse("shot " + std::to_string(shot) + ": its footage \"" + file.Text() + "\" could not be opened");
    return false;
}

// The frames a shot's trackers run over: the shot's frames in the range asked for, up to the end of its
// footage (none when last < first). Frame numbers from the file are taken in 64 bits.
struct ShotFrames {
    int64_t first = 0;
    int64_t last = -1;
};

std::string FramesText(QvoI& app, ShInt shot) {
    return "shot " + std::to_string(shot) + ": its frames " +
           std::to_string(app.GetI(1, shot, shotf::kFirstFrame)) + " to " +
           std::to_string(app.GetI(1, shot, shotf::kLastFrame));
}

// False with a message when a shot's frames (fields 2 and 3) are not a range of frames from 0 on: a
// damaged scene, refused before its footage is opened.
bool ShotFramesAreRanges(QvoI& app) {
    for (ShInt shot = 0; shot < app.GetCount(1); ++shot) {
        const int first = app.GetI(1, shot, shotf::kFirstFrame), last = app.GetI(1, shot, shotf::kLastFrame);
        if (first < 0 || last < first) {
            Refuse(FramesText(app, shot) + " are not a range of frames from 0 on");
            return false;
        }
    }
    return true;
}

// The frames of the shot; false with a message when its footage could not be opened or ends before the
// shot's first frame.
bool FramesOfShot(QvoI& app, ShInt shot, const Options& options, ShotFrames* frames) {
    const int64_t first = app.GetI(1, shot, shotf::kFirstFrame), last = app.GetI(1, shot, shotf::kLastFrame);
    const std::string name = "shot " + std::to_string(shot) + ": ";
    if (!HasFootage(app, shot)) return false;
    const int interlace = app.GetI(1, shot, shotf::kInterlace);
    const int64_t fields = interlace == 1 || interlace == 2 ? 2 : 1;
    const int64_t footageLast = app.GetShotCache(shot)->reader->Len() * fields - 1;
    const std::string end = "its footage ends at frame " + std::to_string(footageLast);
    if (first > footageLast) {
        Refuse(FramesText(app, shot) + " begin after the footage: " + end);
        return false;
    }
    if (last > footageLast) std::printf("%s%s; tracking stops there\n", name.c_str(), end.c_str());
    frames->first = std::max<int64_t>(options.first, first);
    frames->last = std::min<int64_t>({options.last, last, footageLast});
    return true;
}

// The trackers to run on each shot, those enabled at some frame of its frames (planar ones included),
// with those frames; false with a message when a shot's frames cannot be run.
bool TrackersByShot(QvoI& app, const Options& options, std::map<ShInt, ShotFrames>* framesOf,
                    std::map<ShInt, std::vector<TkInt>>* byShot) {
    for (TkInt t = 0; t < app.TrackerCount(); ++t) {
        const ShInt shot = app.GetTrackerShot(t);
        if (!framesOf->count(shot) && !FramesOfShot(app, shot, options, &(*framesOf)[shot])) return false;
        const ShotFrames& frames = framesOf->at(shot);
        bool enabled = false;
        for (int64_t f = frames.first; f <= frames.last && !enabled; ++f)
            enabled = app.GetTrackerEnable(t, static_cast<int>(f)) != 0;
        if (enabled) (*byShot)[shot].push_back(t);
    }
    return true;
}

// Sets the trackers' direction flag (field 9) as the run goes.
void SetDirection(QvoI& app, const std::vector<TkInt>& trackers, bool backward) {
    const int direction = backward ? 1 : 0;
    for (TkInt t : trackers)
        if (app.GetI(2, t, kTrkDirection) != direction) app.Set(DT_INT, &direction, 4, 2, t, kTrkDirection);
}

// Drops the keys whose position is not a finite number (a damaged scene), which would otherwise stand as
// found positions, each with a message; how many were dropped.
int DropNonFiniteKeys(QvoI& app, const std::vector<TkInt>& trackers) {
    int dropped = 0;
    for (TkInt t : trackers)
        for (int i = app.GetCount(2, t, kTrkKeys) - 1; i >= 0; --i) {
            const auto* key = static_cast<const TrackerKey*>(
                app.GetQuickListPtr(DT_SN_KEY, sizeof(TrackerKey), 2, t, kTrkKeys, i));
            if (!key || (std::isfinite(key->u) && std::isfinite(key->v))) continue;
            Refuse("tracker " + std::to_string(t) + ": its key at frame " + std::to_string(key->frame) +
                   " is not a finite position and is dropped");
            app.Delete(1, 2, t, kTrkKeys, i);
            ++dropped;
        }
    return dropped;
}

// Tracks the shot's trackers over its frames.
void TrackShot(QvoI& app, ShInt shot, std::vector<TkInt>& trackers, const ShotFrames& frames, bool backward) {
    std::printf("shot %d: %zu trackers over frames %lld to %lld%s\n", shot, trackers.size(),
                static_cast<long long>(frames.first), static_cast<long long>(frames.last),
                backward ? ", backward" : "");
    SetDirection(app, trackers, backward);
    Tab<TkInt> list;
    for (TkInt t : trackers) list.Append(t);
    app.activeShot = shot;
    for (int64_t i = 0; i <= frames.last - frames.first; ++i) {
        const int f = static_cast<int>(backward ? frames.last - i : frames.first + i);
        RunTrackerTask task(&app, -1, f, list);
        RunParallelTask(&task, 0, list.count, 1);
        int keys = 0, tracked = 0, lost = 0, disabled = 0;
        for (int k : task.keysMade) keys += k;
        for (TkInt t : trackers) {
            const int status = app.GetTrackerOutcome(t, f);
            if (status & 4)
                ++tracked;
            else if (status & 2)
                ++lost;
            else
                ++disabled;
        }
        std::printf("frame %d: %d tracked, %d lost, %d disabled, %d new keys\n", f, tracked, lost, disabled,
                    keys);
        std::fflush(stdout);
    }
}

// What preparing frames and the searches need of the core, and the worker pool.
void StartCore(int threads) {
    CheckCPUFeatures();
    CheckMaxThreads();
    InitLensManager();
    colormap_manager = new ColorMapManager;
    colormap_manager->UpdatedMaps();
    BuildLanc2Filter();
    BuildLanc3Filter();
    BuildMitch2Filter();
    InteRgnSetup();
    const int workers = threads > 0 ? threads : max_threads;
    if (workers > 1) task_server = new ParallelServer(workers);
}

int Track(const Options& options) {
    if (SameFile(options.in, options.out)) return Refuse("OUT must not be IN");
    ReadErrors errors;
    RegisterImageSequenceReader([&errors](const std::string& line) { errors.Add(line); });
    StartCore(options.threads);

    QvoI app(1, nullptr);
    ++app.undoSuppress;
    const int loaded = app.Load(options.in);
    if (loaded != 0) {
        std::fprintf(stderr, "qvs-track: %s could not be loaded (result %d)\n", options.in, loaded);
        return 2;
    }
    if (!ShotFramesAreRanges(app)) return 1;
    app.ReloadAll();
    std::map<ShInt, ShotFrames> framesOf;
    std::map<ShInt, std::vector<TkInt>> byShot;
    if (!TrackersByShot(app, options, &framesOf, &byShot)) return 1;
    if (byShot.empty()) return Refuse("no enabled tracker in the frames asked for");
    int droppedKeys = 0;
    for (auto& [shot, trackers] : byShot) {
        droppedKeys += DropNonFiniteKeys(app, trackers);
        TrackShot(app, shot, trackers, framesOf.at(shot), options.backward);
    }
    std::string error;
    if (!WriteSceneFile(*app.root, options.out, &error)) return Refuse(error);
    const int failedReads = errors.Count();
    if (failedReads > 0)
        return Refuse(std::to_string(failedReads) +
                      " frames could not be read; their trackers are recorded lost");
    if (droppedKeys > 0) return Refuse(std::to_string(droppedKeys) + " keys were not finite positions");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    if (!ParseOptions(argc, argv, &options, &error)) return Refuse(error);
    try {
        return Track(options);
    } catch (const std::bad_alloc&) {
        return Refuse("out of memory");
    } catch (const std::exception& e) {
        return Refuse(e.what());
    }
}
