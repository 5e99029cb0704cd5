// qvs-hierarchy IN.qvs OUT.qvs [--frames A-B] [--backward] [--threads N]: loads a scene, opens each shot's
// footage through the image-sequence reader and tracks its hierarchy objects (solve mode 10 with a mesh)
// over their shots' frames (A to B at the most, never past the end of the footage), forward or backward,
// on a pool of N worker threads. Each hierarchy is solved from its top object: forward from its first key
// frame (field 104), each frame from the pose of the frame before, keyed frames kept; backward from its
// last key frame the other way. Children that affect their parent (field 66) are solved together with it,
// the others after it with solvers of their own. The solved keys go into field 6, each frame's error into
// field 103. One line of progress a frame; the scene is written to OUT (never over IN; through a
// temporary file renamed into place). Exit status: 0 every frame was solved, 1 the run failed or was
// refused, or a frame could not be solved or read (OUT is written then, a message says so), 2 IN could
// not be loaded.

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/hierarchy/JeoElement.h"
#include "Mave/Main/hierarchy/JeoSolver.h"
#include "tools/FrameRunTool.h"
#include "tools/SceneFileOutput.h"

namespace {

constexpr const char* kTool = "qvs-hierarchy";
constexpr int kSolveMode = 15, kHierarchyMode = 10, kFrameErrors = 103;

bool IsTracked(QvoI& app, Pint o) {
    return app.GetI(3, o, kSolveMode) == kHierarchyMode && app.GetObjMesh(o, 0) >= 0;
}

// The top object of o's hierarchy (o itself without a hierarchy parent); -1 on a cycle of parents.
Pint TopOf(QvoI& app, Pint o) {
    const int objects = app.GetCount(3);
    for (int steps = 0; steps <= objects; ++steps) {
        const Pint up = app.GetObjJeoParent(o);
        if (up < 0) return o;
        o = up;
    }
    return -1;
}

// The tops of the hierarchies that hold a tracked object, in object order; false with a message on a
// cycle of hierarchy parents.
bool Hierarchies(QvoI& app, std::vector<Pint>* tops) {
    for (Pint o = 0; o < app.GetCount(3); ++o) {
        if (!IsTracked(app, o)) continue;
        const Pint top = TopOf(app, o);
        if (top < 0) {
            RefuseRun(kTool, "object " + std::to_string(o) + ": its hierarchy parents form a cycle");
            return false;
        }
        bool known = false;
        for (Pint t : *tops) known = known || t == top;
        if (!known) tops->push_back(top);
    }
    return true;
}

// The frame a run over frames starts from: the top's first key frame among them (the last one backward);
// -1 when none of them is a key frame.
int64_t StartFrame(QvoI& app, Pint top, const ShotFrames& frames, bool backward) {
    int64_t start = -1;
    for (int k = 0; k < app.GetCount(3, top, objf::kJeoKeyFrames); ++k) {
        const int64_t key = app.GetI(3, top, objf::kJeoKeyFrames, k);
        if (key < frames.first || key > frames.last) continue;
        if (start < 0 || (backward ? key > start : key < start)) start = key;
    }
    return start;
}

// Tracks the hierarchy of top over its frames; the number of frames not solved.
int TrackHierarchy(QvoI& app, Pint top, const ShotFrames& frames, bool backward) {
    const int64_t start = StartFrame(app, top, frames, backward);
    if (start < 0) {
        std::printf("object %d: no key frame in frames %lld to %lld; not tracked\n", top,
                    static_cast<long long>(frames.first), static_cast<long long>(frames.last));
        return 0;
    }
    const int64_t end = backward ? frames.first : frames.last;
    std::printf("object %d: hierarchy tracked from key frame %lld to frame %lld%s\n", top,
                static_cast<long long>(start), static_cast<long long>(end), backward ? ", backward" : "");
    int failed = 0;
    const int step = backward ? -1 : 1;
    for (int64_t f = start + step; backward ? f >= end : f <= end; f += step) {
        const int frame = static_cast<int>(f);
        if (app.IsObjJeoKeyFrame(top, frame)) {
            std::printf("frame %d: key frame\n", frame);
            continue;
        }
        // The tree is built afresh each frame: bins, locks and the hybrid trackers change with it.
        JeoElement root(&app, top, nullptr);
        JeoSolver solver(&root, frame, backward ? -1 : 1, 0);
        const bool solved = solver.Solve(false, -1);
        failed += solved ? 0 : 1;
        const auto* error =
            static_cast<const float*>(app.GetQuickListPtr(DT_FLT, 4, 3, top, kFrameErrors, frame));
        std::printf("frame %d: %s, error %.4g\n", frame, solved ? "solved" : "not solved",
                    error ? *error : 0.0);
        std::fflush(stdout);
    }
    return failed;
}

int Track(QvoI& app, const FrameRunOptions& options, ReadErrors& errors) {
    std::vector<Pint> tops;
    if (!Hierarchies(app, &tops)) return 1;
    if (tops.empty()) return RefuseRun(kTool, "no hierarchy object (solve mode 10 with a mesh) to track");
    std::map<ShInt, ShotFrames> framesOf;
    for (Pint top : tops) {
        const JeoElement root(&app, top, nullptr);
        if (!framesOf.count(root.shot) && !FramesOfShot(kTool, app, root.shot, options, &framesOf[root.shot]))
            return 1;
    }
    int failed = 0;
    for (Pint top : tops) {
        const JeoElement root(&app, top, nullptr);
        failed += TrackHierarchy(app, top, framesOf.at(root.shot), options.backward);
    }
    std::string error;
    if (!WriteSceneFile(*app.root, options.out, &error)) return RefuseRun(kTool, error);
    const int failedReads = errors.Count();
    if (failedReads > 0) return RefuseRun(kTool, std::to_string(failedReads) + " frames could not be read");
    if (failed > 0) return RefuseRun(kTool, std::to_string(failed) + " frames could not be solved");
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return RunOverFrames(kTool, argc, argv, Track); }
