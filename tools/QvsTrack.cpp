// qvs-track IN.qvs OUT.qvs [--frames A-B] [--backward] [--threads N]: loads a scene, opens each shot's
// footage through the image-sequence reader, runs the scene's enabled trackers frame by frame over
// their shots' frames (A to B at the most) as the application's tracking run does, forward or backward,
// on a pool of N worker threads, prints one line of progress a frame and writes the scene to OUT (never
// over IN; through a temporary file renamed into place).
// Exit status: 0 tracking ran, 1 it failed or was refused (a message says why), 2 IN could not be loaded.

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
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

// The trackers to run on each shot: the non-planar ones enabled at some frame of the range.
std::map<ShInt, std::vector<TkInt>> TrackersByShot(QvoI& app, const Options& options, int* planar) {
    std::map<ShInt, std::vector<TkInt>> byShot;
    for (TkInt t = 0; t < app.TrackerCount(); ++t) {
        const ShInt shot = app.GetTrackerShot(t);
        const int kind = app.GetI(2, t, kTrkKind);
        const int first = std::max(options.first, app.GetI(1, shot, shotf::kFirstFrame));
        const int last = std::min(options.last, app.GetI(1, shot, shotf::kLastFrame));
        bool enabled = false;
        for (int f = first; f <= last && !enabled; ++f) enabled = app.GetTrackerEnable(t, f) != 0;
        if (!enabled) continue;
        if (kind == kTrackerPlanar || kind == kTrackerTulmo) {
            ++*planar;
            continue;
        }
        byShot[shot].push_back(t);
    }
    return byShot;
}

// Sets the trackers' direction flag (field 9) as the run goes.
void SetDirection(QvoI& app, const std::vector<TkInt>& trackers, bool backward) {
    const int direction = backward ? 1 : 0;
    for (TkInt t : trackers)
        if (app.GetI(2, t, kTrkDirection) != direction) app.Set(DT_INT, &direction, 4, 2, t, kTrkDirection);
}

// Whether the shot's footage opened through the sequence reader; a message when not.
bool HasFootage(QvoI& app, ShInt shot) {
    const std::shared_ptr<ShotCache> cache = app.GetShotCache(shot);
    if (cache && cache->reader && cache->reader->Type() == 'i') return true;
    RString file;
    app.GetRS(file, 1, shot, shotf::kFileName);
    Refuse("shot " + std::to_string(shot) + ": its footage \"" + file.Text() + "\" could not be opened");
    return false;
}

// Tracks the shot's trackers over its frames in the range.
void TrackShot(QvoI& app, ShInt shot, std::vector<TkInt>& trackers, const Options& options) {
    const int first = std::max(options.first, app.GetI(1, shot, shotf::kFirstFrame));
    const int last = std::min(options.last, app.GetI(1, shot, shotf::kLastFrame));
    std::printf("shot %d: %zu trackers over frames %d to %d%s\n", shot, trackers.size(), first, last,
                options.backward ? ", backward" : "");
    SetDirection(app, trackers, options.backward);
    Tab<TkInt> list;
    for (TkInt t : trackers) list.Append(t);
    app.activeShot = shot;
    for (int i = 0; i <= last - first; ++i) {
        const int f = options.backward ? last - i : first + i;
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
    app.ReloadAll();
    int planar = 0;
    std::map<ShInt, std::vector<TkInt>> byShot = TrackersByShot(app, options, &planar);
    if (planar > 0) std::printf("%d planar trackers left alone: this build has no planar tracker\n", planar);
    if (byShot.empty()) return Refuse("no enabled tracker in the frames asked for");
    for (const auto& entry : byShot)
        if (!HasFootage(app, entry.first)) return 1;
    for (auto& [shot, trackers] : byShot) TrackShot(app, shot, trackers, options);
    std::string error;
    if (!WriteSceneFile(*app.root, options.out, &error)) return Refuse(error);
    const int failedReads = errors.Count();
    if (failedReads > 0)
        return Refuse(std::to_string(failedReads) +
                      " frames could not be read; their trackers are recorded lost");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::string error;
    if (!ParseOptions(argc, argv, &options, &error)) return Refuse(error);
    try {
        return Track(options);
    } catch (const std::exception& e) {
        return Refuse(e.what());
    }
}
