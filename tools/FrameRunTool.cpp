/*
 * Frames the run of a command-line tool that works on a scene's footage. RunOverFrames parses the
 * arguments, checks both paths, registers the footage reader, starts the core, loads the scene and
 * then calls the tool's own work, whose result it returns. Refused runs return 1 and a scene that
 * does not load returns 2. The reader's messages gather in one ReadErrors, which the work also
 * receives. FramesOfShot serves work on a loaded scene and leaves the check for negative or
 * reversed ranges to ShotFramesAreRanges.
 */
#include "tools/FrameRunTool.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <vector>

#include "Mave/Base/CpuFeatures.h"
#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/image/Reader.h"
#include "Mave/Main/image/ShotCache.h"
#include "Mave/Main/lens/CaliManager.h"
#include "Mave/Main/preproc/ColorMapManager.h"
#include "Mave/Main/preproc/KernelTables.h"
#include "Mave/Main/scene/SceneLoadFailure.h"
#include "Mave/Main/tracker/InteRgn.h"
#include "tools/ImageSequenceReader.h"
#include "tools/SceneFileOutput.h"

namespace {

constexpr int kMaxThreads = 1024;

bool ParseInt(const char* text, int* value) {
    char* end = nullptr;
    // strtol stops at the first character it cannot use, so "12x" leaves end on the x and is
    // refused, and an empty text leaves end at its start. Values too large for long come back as
    // its limits, which the comparison with int's range catches where long is wider.
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < INT_MIN || v > INT_MAX) return false;
    *value = static_cast<int>(v);
    return true;
}

// False with a message for a wrong call.
bool ParseOptions(const char* tool, int argc, char** argv, FrameRunOptions* options, std::string* error) {
    std::vector<const char*> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--backward") {
            options->backward = true;
        } else if (arg == "--frames" || arg == "--threads") {
            // The next argument is taken as the value whatever it looks like: in "--threads
            // --backward" the second word is refused as a number and does not switch backward on.
            if (++i == argc) {
                *error = arg + " needs a value";
                return false;
            }
            const std::string value = argv[i];
            // The search starts at 1 so that a leading minus stays part of the first number:
            // "10-20" gives 10 and 20, "-5-10" gives -5 and 10.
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
            // Options may stand before, between or after the files; only the order of the two
            // files matters.
            files.push_back(argv[i]);
        }
    }
    if (files.size() != 2) {
        *error = std::string("usage: ") + tool + " IN.qvs OUT.qvs [--frames A-B] [--backward] [--threads N]";
        return false;
    }
    // Both point into argv and hold no copy.
    options->in = files[0];
    options->out = files[1];
    return true;
}

// Whether the two paths name one file (the second need not exist).
bool SameFile(const char* a, const char* b) {
    struct stat sa, sb;
    // When either path cannot be examined, only the spelling is compared. Otherwise device and
    // inode decide, so "a.qvs", "./a.qvs" and a link to it count as one file.
    if (stat(a, &sa) != 0 || stat(b, &sb) != 0) return std::strcmp(a, b) == 0;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Whether the shot's footage opened through the sequence reader; a message when not.
bool HasFootage(const char* tool, QvoI& app, ShInt shot) {
    const std::shared_ptr<ShotCache> cache = app.GetShotCache(shot);
    if (cache && cache->reader && cache->reader->Type() == 'i') return true;
    RString file;
    app.GetRS(file, 1, shot, shotf::kFileName);
    // The call is used only to print; its result is an exit code, which this function does not
    // need.
    RefuseRun(tool, "shot " + std::to_string(shot) + ": its footage \"" + file.Text() +
                        "\" could not be opened: " + FootageOpenFailure(file.Text()));
    return false;
}

std::string FramesText(QvoI& app, ShInt shot) {
    return "shot " + std::to_string(shot) + ": its frames " +
           std::to_string(app.GetI(1, shot, shotf::kFirstFrame)) + " to " +
           std::to_string(app.GetI(1, shot, shotf::kLastFrame));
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
    // Without a positive thread count the core's max_threads decides. A single worker gets no
    // server at all, so task_server is left as it was.
    const int workers = threads > 0 ? threads : max_threads;
    if (workers > 1) task_server = new ParallelServer(workers);
}

}  // namespace

// The lock covers both the insertion and the print, so threads do not mix their lines. A message
// that repeats for 100 frames is printed once.
void ReadErrors::Add(const std::string& line) {
    std::lock_guard<std::mutex> hold(lock);
    if (lines.insert(line).second) std::fprintf(stderr, "%s: %s\n", tool, line.c_str());
}

// This is the number of different messages, not of failed reads.
int ReadErrors::Count() {
    std::lock_guard<std::mutex> hold(lock);
    return static_cast<int>(lines.size());
}

// The constant result lets a caller print and leave in one statement.
int RefuseRun(const char* tool, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", tool, message.c_str());
    return 1;
}

// A shot from 0 to 0 is one frame and passes; 5 to 4 is refused. The check stops at the first bad
// shot, and a scene without shots passes.
bool ShotFramesAreRanges(const char* tool, QvoI& app) {
    for (ShInt shot = 0; shot < app.GetCount(1); ++shot) {
        const int first = app.GetI(1, shot, shotf::kFirstFrame), last = app.GetI(1, shot, shotf::kLastFrame);
        if (first < 0 || last < first) {
            RefuseRun(tool, FramesText(app, shot) + " are not a range of frames from 0 on");
            return false;
        }
    }
    return true;
}

// The result is the overlap of the requested frames, the shot and its footage, and it can be
// empty: frames 50 to 60 of a shot from 0 to 40 give first 50 and last 40 with a true result. The
// caller has to treat first above last as nothing to do.
bool FramesOfShot(const char* tool, QvoI& app, ShInt shot, const FrameRunOptions& options,
                  ShotFrames* frames) {
    const int64_t first = app.GetI(1, shot, shotf::kFirstFrame), last = app.GetI(1, shot, shotf::kLastFrame);
    const std::string name = "shot " + std::to_string(shot) + ": ";
    // This comes before the footage length is computed, because the code below uses the cache's
    // reader without testing it.
    if (!HasFootage(tool, app, shot)) return false;
    const std::shared_ptr<ShotCache> cache = app.GetShotCache(shot);
    // The reader's length is multiplied by the field factor: 50 images with a factor of 2 end at
    // frame 99. The product is taken in 64 bits.
    const int64_t footageLast = int64_t{cache->reader->Len()} * cache->FieldFactor() - 1;
    const std::string end = "its footage ends at frame " + std::to_string(footageLast);
    if (first > footageLast) {
        RefuseRun(tool, FramesText(app, shot) + " begin after the footage: " + end);
        return false;
    }
    // A shot that outlasts its footage is only shortened, with a note; one that begins after the
    // footage was refused above.
    if (last > footageLast) std::printf("%s%s; tracking stops there\n", name.c_str(), end.c_str());
    frames->first = std::max<int64_t>(options.first, first);
    frames->last = std::min<int64_t>({options.last, last, footageLast});
    return true;
}

int RunOverFrames(
    const char* tool, int argc, char** argv,
    const std::function<int(QvoI& app, const FrameRunOptions& options, ReadErrors& errors)>& work) {
    FrameRunOptions options;
    std::string error;
    if (!ParseOptions(tool, argc, argv, &options, &error)) return RefuseRun(tool, error);
    try {
        // These two checks come before the core starts and the scene loads, so a wrong output path
        // costs no work.
        if (SameFile(options.in, options.out)) return RefuseRun(tool, "OUT must not be IN");
        if (!SceneFileCanBeWritten(options.out, &error)) return RefuseRun(tool, error);
        // Declared before app and so destroyed after it: the registered callback holds a reference
        // to errors, which must still exist while app's readers can report.
        ReadErrors errors(tool);
        RegisterImageSequenceReader([&errors](const std::string& line) { errors.Add(line); });
        StartCore(options.threads);

        QvoI app(1, nullptr);
        ++app.undoSuppress;
        const int loaded = app.Load(options.in);
        if (loaded != 0) {
            RefuseRun(tool, SceneLoadFailureText(options.in, app.loadFailure));
            return 2;
        }
        // Done between Load and ReloadAll, so neither the reload nor the work meets a shot with a
        // negative or reversed range.
        if (!ShotFramesAreRanges(tool, app)) return 1;
        app.ReloadAll();
        return work(app, options, errors);
    } catch (const std::bad_alloc&) {
        // bad_alloc is caught ahead of its base class to give a plain message. Exceptions thrown
        // by work on this thread end here too.
        return RefuseRun(tool, "out of memory");
    } catch (const std::exception& e) {
        return RefuseRun(tool, e.what());
    }
}
