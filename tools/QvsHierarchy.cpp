// qvs-hierarchy IN.qvs OUT.qvs [--frames A-B] [--backward] [--threads N]: loads a scene, opens each shot's
// footage through the image-sequence reader and tracks its hierarchy objects (solve mode 10 with a mesh)
// over their shots' frames (A to B at the most, never past the end of the footage), forward or backward,
// on a pool of N worker threads. Each hierarchy is solved from its top object: forward from its first key
// frame (field 104), each frame from the pose of the frame before, keyed frames kept; backward from its
// last key frame the other way. Children that affect their parent (field 66) are solved together with it,
// the others after it with solvers of their own. The solved keys go into field 6, each frame's error into
// field 103. Settings that are not finite, inverted limits and a run with nothing to track are refused
// before the run. A frame that could not be read or solved keeps what it had; a solved frame whose error
// rose many times over the previous one's is called doubtful. One line a frame and a summary a
// hierarchy; the scene is written to OUT (never over IN; through a temporary file renamed into place). Exit
// status: 0 every frame was solved, 1 the run failed or was refused, or a frame could not be solved or read
// (OUT is written then, a message says so), 2 IN could not be loaded.

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/hierarchy/JeoElement.h"
#include "Mave/Main/hierarchy/JeoSolver.h"
#include "Mave/Main/hierarchy/JeoTrackSettings.h"
#include "Mave/Main/image/ImgBuffer.h"
#include "Mave/Main/scene/NodeHdr.h"
#include "Mave/Main/tracker/TrackerFrameSource.h"
#include "tools/FrameRunTool.h"
#include "tools/SceneFileOutput.h"

namespace {

constexpr const char* kTool = "qvs-hierarchy";
constexpr int kCameraLink = 1, kSolveMode = 15, kHierarchyMode = 10, kFrameErrors = 103;
// A solved frame is doubtful when its error is more than this many times the previous solved frame's:
// on tracks that follow, the error grows by at most 2 times a frame; on frames that lost the object,
// by 5 times and more.
constexpr double kDoubtfulRise = 3;

bool IsTracked(QvoI& app, Pint o) {
    return app.GetI(3, o, kSolveMode) == kHierarchyMode && app.GetObjMesh(o, 0) >= 0;
}

// The top object of o's hierarchy (o itself without a hierarchy parent); -1 with a message on a cycle of
// parents or a parent that is a camera.
Pint TopOf(QvoI& app, Pint o) {
    const int objects = app.GetCount(3);
    for (int steps = 0; steps <= objects; ++steps) {
        const Pint up = app.GetObjJeoParent(o);
        if (up < 0) return o;
        if (app.GetI(3, up, kCameraLink) == up) {
            RefuseRun(kTool, "object " + std::to_string(o) + ": its hierarchy parent (field 65) is camera " +
                                 std::to_string(up) + "; nothing to track");
            return -1;
        }
        o = up;
    }
    RefuseRun(kTool, "object " + std::to_string(o) + ": its hierarchy parents form a cycle");
    return -1;
}

// The tops of the hierarchies that hold a tracked object, in object order; false with a message when one
// has none.
bool Hierarchies(QvoI& app, std::vector<Pint>* tops) {
    for (Pint o = 0; o < app.GetCount(3); ++o) {
        if (!IsTracked(app, o)) continue;
        const Pint top = TopOf(app, o);
        if (top < 0) return false;
        bool known = false;
        for (Pint t : *tops) known = known || t == top;
        if (!known) tops->push_back(top);
    }
    return true;
}

// One hierarchy's run: from its key frame start to end, one frame at a time.
struct HierarchyRun {
    Pint top = -1;
    ShInt shot = -1;
    int start = 0, end = 0;
    bool backward = false;
};

std::string FramesText(const ShotFrames& frames) {
    return "frames " + std::to_string(frames.first) + " to " + std::to_string(frames.last);
}

// The run of the hierarchy of top over its shot's frames; false with a message when there is nothing to
// track or a setting it reads is refused.
bool PlanRun(QvoI& app, Pint top, const ShotFrames& frames, bool backward, HierarchyRun* run) {
    const std::string object = "object " + std::to_string(top) + ": ";
    if (frames.first > frames.last) {
        RefuseRun(kTool, object + "no frame to track in " + FramesText(frames));
        return false;
    }
    int64_t start = -1;
    for (int k = 0; k < app.GetCount(3, top, objf::kJeoKeyFrames); ++k) {
        const int64_t key = app.GetI(3, top, objf::kJeoKeyFrames, k);
        if (key < frames.first || key > frames.last) continue;
        if (start < 0 || (backward ? key > start : key < start)) start = key;
    }
    if (start < 0) {
        RefuseRun(kTool, object + "no key frame in " + FramesText(frames) + "; nothing to track");
        return false;
    }
    const int64_t end = backward ? frames.first : frames.last;
    if (start == end) {
        RefuseRun(kTool, object + "no frame " + (backward ? "before" : "after") + " key frame " +
                             std::to_string(start) + " in " + FramesText(frames) + "; nothing to track");
        return false;
    }
    const JeoElement root(&app, top, nullptr);
    const std::string fault = JeoTrackSettingsFault(app, root, int(start), int(start), int(end));
    if (!fault.empty()) {
        RefuseRun(kTool, fault);
        return false;
    }
    *run = {top, root.shot, int(start), int(end), backward};
    return true;
}

// The object records of a tree as they were before a frame's solve, to be put back when it failed: the
// frame then keeps the keys, key frames, locks and errors it had.
class KeptRecords {
  public:
    KeptRecords(QvoI& app, const JeoElement& root) : app(app) { Keep(root); }
    void Restore() {
        for (auto& [object, node] : kept) app.GetScene()->SetTree(node.release(), 3, object);
    }

  private:
    void Keep(const JeoElement& e) {
        const NodeHdr* node = app.GetScene()->GetNode(3, e.object);
        if (node) kept.emplace_back(e.object, std::unique_ptr<NodeHdr>(node->Clone()));
        for (const auto& child : e.children) Keep(*child);
    }

    QvoI& app;
    std::vector<std::pair<Pint, std::unique_ptr<NodeHdr>>> kept;
};

const char* FaultText(JeoFault fault) {
    switch (fault) {
        case JeoFault::kNone:
            break;
        case JeoFault::kNoStart:
            return "no neighbouring frame with a pose or no reference key frame";
        case JeoFault::kNoEvidence:
            return "nothing of it to track (no surface to sample, no tracker)";
        case JeoFault::kNothingScored:
            return "every sample was lost";
        case JeoFault::kOffImage:
            return "samples left the image";
        case JeoFault::kNotFinite:
            return "its solved pose is not finite";
    }
    return "";
}

void Append(std::string* text, const std::string& part) { *text += (text->empty() ? "" : "; ") + part; }

// Why the tree's frame was not solved: each element's fault.
void Faults(const JeoElement& e, std::string* why) {
    if (e.fault != JeoFault::kNone)
        Append(why, "object " + std::to_string(e.object) + ": " + FaultText(e.fault));
    for (const auto& child : e.children) Faults(*child, why);
}

// The free pose DOFs of the tree that were solved at or beyond a limit. Alone they are no sign of a lost
// track: the search does not hold the values within the limits, and a track can follow beyond them.
void AtLimits(const JeoElement& e, std::string* doubts) {
    for (int i = 0; i < 6; ++i)
        if ((e.freeMask >> i & 1) && (e.values[i] <= e.lower[i] || e.values[i] >= e.upper[i]))
            Append(doubts,
                   "object " + std::to_string(e.object) + " DOF " + std::to_string(i) + " at its limit");
    for (const auto& child : e.children) AtLimits(*child, doubts);
}

bool FrameCanBeRead(QvoI& app, ShInt shot, int frame) {
    TrackerFrameSource* source = app.GetFrameSource(shot);
    ImgBuffer* image = source ? source->BorrowImage(frame) : nullptr;
    if (image) image->Release();
    return image != nullptr;
}

// Tracks the hierarchy over its run; the number of frames not solved.
int TrackHierarchy(QvoI& app, const HierarchyRun& run) {
    std::printf("object %d: hierarchy tracked from key frame %d to frame %d%s\n", run.top, run.start, run.end,
                run.backward ? ", backward" : "");
    int solvedCount = 0, failed = 0;
    std::string doubtfulFrames;
    double previousError = 0;
    const int step = run.backward ? -1 : 1;
    for (int64_t f = int64_t(run.start) + step; run.backward ? f >= run.end : f <= run.end; f += step) {
        const int frame = static_cast<int>(f);
        if (app.IsObjJeoKeyFrame(run.top, frame)) {
            std::printf("frame %d: key frame\n", frame);
            continue;
        }
        if (!FrameCanBeRead(app, run.shot, frame)) {
            std::printf("frame %d: not solved, the frame could not be read\n", frame);
            ++failed;
            continue;
        }
        // The tree is built afresh each frame: bins, locks and the hybrid trackers change with it.
        JeoElement root(&app, run.top, nullptr);
        KeptRecords kept(app, root);
        JeoSolver solver(&root, frame, run.backward ? -1 : 1, 0);
        if (!solver.Solve(false, -1)) {
            std::string why;
            Faults(root, &why);
            kept.Restore();
            std::printf("frame %d: not solved, %s\n", frame, why.empty() ? "the solve failed" : why.c_str());
            ++failed;
            continue;
        }
        ++solvedCount;
        const auto* stored =
            static_cast<const float*>(app.GetQuickListPtr(DT_FLT, 4, 3, run.top, kFrameErrors, frame));
        const double error = stored ? *stored : 0.0;
        std::string doubts;
        if (previousError > 0 && error > kDoubtfulRise * previousError) {
            char rise[96];
            std::snprintf(rise, sizeof rise, "error %.3g times the previous frame's", error / previousError);
            Append(&doubts, rise);
            AtLimits(root, &doubts);
        }
        previousError = error;
        std::printf("frame %d: solved, error %.4g%s%s\n", frame, error,
                    doubts.empty() ? "" : "; doubtful: ", doubts.c_str());
        if (!doubts.empty()) doubtfulFrames += " " + std::to_string(frame);
        std::fflush(stdout);
    }
    std::printf("object %d: %d frames solved, %d not solved", run.top, solvedCount, failed);
    if (!doubtfulFrames.empty()) std::printf(", doubtful frames:%s", doubtfulFrames.c_str());
    std::printf("\n");
    return failed;
}

int Track(QvoI& app, const FrameRunOptions& options, ReadErrors& errors) {
    std::vector<Pint> tops;
    if (!Hierarchies(app, &tops)) return 1;
    if (tops.empty()) return RefuseRun(kTool, "no hierarchy object (solve mode 10 with a mesh) to track");
    std::map<ShInt, ShotFrames> framesOf;
    std::vector<HierarchyRun> runs(tops.size());
    for (size_t k = 0; k < tops.size(); ++k) {
        const ShInt shot = JeoElement(&app, tops[k], nullptr).shot;
        if (!framesOf.count(shot) && !FramesOfShot(kTool, app, shot, options, &framesOf[shot])) return 1;
        if (!PlanRun(app, tops[k], framesOf.at(shot), options.backward, &runs[k])) return 1;
    }
    int failed = 0;
    for (const HierarchyRun& run : runs) failed += TrackHierarchy(app, run);
    std::string error;
    if (!WriteSceneFile(*app.root, options.out, &error)) return RefuseRun(kTool, error);
    const int failedReads = errors.Count();
    if (failedReads > 0) RefuseRun(kTool, std::to_string(failedReads) + " frames could not be read");
    if (failed > 0) RefuseRun(kTool, std::to_string(failed) + " frames could not be solved");
    return failedReads > 0 || failed > 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) { return RunOverFrames(kTool, argc, argv, Track); }
