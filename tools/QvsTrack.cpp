// qvs-track IN.qvs OUT.qvs [--frames A-B] [--backward] [--threads N]: loads a scene, opens each shot's
// footage through the image-sequence reader, runs the scene's enabled trackers frame by frame over
// their shots' frames (A to B at the most, and never past the end of the footage) as the application's
// tracking run does, forward or backward, on a pool of N worker threads, prints one line of progress a
// frame and writes the scene to OUT (never over IN; through a temporary file renamed into place).
// Exit status: 0 tracking ran, 1 it failed or was refused (a message says why), 2 IN could not be loaded.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/tracker/TrackFrame.h"
#include "Mave/Main/tracker/TrackerRecord.h"
#include "tools/FrameRunTool.h"
#include "tools/SceneFileOutput.h"

namespace {

constexpr const char* kTool = "qvs-track";

// The trackers to run on each shot, those enabled at some frame of its frames (planar ones included),
// with those frames; false with a message when a shot's frames cannot be run.
bool TrackersByShot(QvoI& app, const FrameRunOptions& options, std::map<ShInt, ShotFrames>* framesOf,
                    std::map<ShInt, std::vector<TkInt>>* byShot) {
    for (TkInt t = 0; t < app.TrackerCount(); ++t) {
        const ShInt shot = app.GetTrackerShot(t);
        if (!framesOf->count(shot) && !FramesOfShot(kTool, app, shot, options, &(*framesOf)[shot]))
            return false;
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
            RefuseRun(kTool, "tracker " + std::to_string(t) + ": its key at frame " +
                                 std::to_string(key->frame) + " is not a finite position and is dropped");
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
        const int keys = TrackFrame(&app, -1, f, list);
        int tracked = 0, lost = 0, disabled = 0;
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

int Track(QvoI& app, const FrameRunOptions& options, ReadErrors& errors) {
    std::map<ShInt, ShotFrames> framesOf;
    std::map<ShInt, std::vector<TkInt>> byShot;
    if (!TrackersByShot(app, options, &framesOf, &byShot)) return 1;
    if (byShot.empty()) return RefuseRun(kTool, "no enabled tracker in the frames asked for");
    int droppedKeys = 0;
    for (auto& [shot, trackers] : byShot) {
        droppedKeys += DropNonFiniteKeys(app, trackers);
        TrackShot(app, shot, trackers, framesOf.at(shot), options.backward);
    }
    std::string error;
    if (!WriteSceneFile(*app.root, options.out, &error)) return RefuseRun(kTool, error);
    const int failedReads = errors.Count();
    if (failedReads > 0)
        return RefuseRun(kTool, std::to_string(failedReads) +
                                    " frames could not be read; their trackers are recorded lost");
    if (droppedKeys > 0)
        return RefuseRun(kTool, std::to_string(droppedKeys) + " keys were not finite positions");
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return RunOverFrames(kTool, argc, argv, Track); }
