#pragma once
// A whole solve of a synthetic scene with and without one advanced constraint: the scene is written
// with its first members placed, solved in-process through a pass-through phase, saved and compared
// with the truth.

#include <functional>
#include <string>
#include <vector>

#include "CnsRows.h"
#include "Mave/Base/Tab.h"
#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/seeding/EigenMatch.h"
#include "Mave/Main/solver/ObjTrace.h"
#include "Mave/Main/solver/PassThruPhase.h"
#include "Mave/Main/tracker/TrackerRecord.h"
#include "tests/Mave/Main/scene/SceneFiles.h"
#include "tests/tools/SolveSceneBuilder.h"

// The similarity that best carries the true points onto the solved ones. The camera-based map of the
// solve result is set by a short baseline; the points fix the shape's scale and place better.
struct PointMatch {
    PointMatch(const std::vector<Vector>& truth, const std::vector<Vector>& solved) {
        Tab<Vector> from, to;
        for (const Vector& p : truth) from.Append(p);
        for (const Vector& p : solved) to.Append(p);
        ok = EigenMatch(from, to, centreFrom, rotation, &scale, centreTo) == 1;
    }
    Vector Point(const Vector& p) const { return centreTo + scale * MapNoTrans(p - centreFrom, rotation); }
    Vector Direction(const Vector& d) const { return MapNoTrans(d, rotation); }

    bool ok = false;
    Vector centreFrom{0, 0, 0}, centreTo{0, 0, 0};
    Transform rotation{};
    double scale = 0;
};

struct ShapeSolve {
    // Solves file with the rows addRows writes (none when it is empty); false when the solve failed.
    bool Run(const std::string& file, const std::function<void(CnsRows&)>& addRows, const SolveSceneTruth& truth) {
        app.Load(file.c_str());
        app.ReloadAll();
        app.messageCallback = [this](const std::string& m) { messages += m + "\n"; };
        if (addRows) {
            CnsRows rows(app);
            rows.EnableAll();
            addRows(rows);
        }
        if (PassThruPhase(&app).Run() != 1) return false;
        const std::string solved = file + (addRows ? ".with.qvs" : ".without.qvs");
        if (!scenefiles::SaveTree(*app.root, solved)) return false;
        result = ReadSolveResult(solved, truth);
        return result.loaded;
    }
    Vector SolvedPoint(TkInt t) const {
        Vector p{0, 0, 0};
        ReadDatum(&app, kTrkTrackerRoot, t, kTrkSolvedPosition, &p, sizeof p);
        return p;
    }
    std::vector<Vector> SolvedPoints(int n) const {
        std::vector<Vector> p;
        for (int i = 0; i < n; ++i) p.push_back(SolvedPoint(i));
        return p;
    }

    QvoI app{1, nullptr};
    std::string messages;
    SolveResult result;
};

// A moving-camera scene of trackers seen with 0.5 px noise, solved in Refine mode, whose first
// trackers sit at the given points.
inline SolveSceneSpec ShapeSceneSpec(int trackers, const std::vector<Vector>& placed) {
    SolveSceneSpec spec;
    spec.mode = kSolveRefine;
    spec.frames = 40;
    spec.trackers = trackers;
    spec.noisePx = 0.5;
    spec.placedPoints = placed;
    return spec;
}

// One scene solved without and with one constraint on its first members.
struct ShapeSolvePair {
    // Writes the scene as name in the test folder and solves it twice; row is the constraint's,
    // made of kind on the first members trackers with weight 100, and more adds to it.
    void Run(const SolveSceneSpec& sceneSpec, const char* name, const char* kind, int members,
             const std::function<void(CnsRows&, int)>& more = {}) {
        spec = sceneSpec;
        const std::string file = scenefiles::TestFolder() + "/" + name + ".qvs";
        ASSERT_TRUE(WriteSolveScene(spec, file, truth));
        ASSERT_TRUE(plain.Run(file, {}, truth)) << plain.messages;
        const bool solved = held.Run(
            file,
            [&](CnsRows& rows) {
                std::vector<RUID> ids;
                for (int i = 0; i < members; ++i) ids.push_back(rows.TrackerId(i));
                row = rows.Add("C1", kind, ids);
                rows.SetD(row, kAdvCnsWeight, 100);
                if (more) more(rows, row);
            },
            truth);
        ASSERT_TRUE(solved) << held.messages;
    }
    // The row solved as code, and its members at least three times nearer their shape (miss, a
    // distance from the best-fitting shape of the kind) than without the constraint.
    void ExpectMembersFitBetter(int code, int members, const std::function<double(const std::vector<Vector>&)>& miss) const {
        EXPECT_EQ(held.app.GetI(kAdvCnsRoot, row, kAdvCnsSolveCode), code) << held.messages;
        const double without = miss(plain.SolvedPoints(members));
        const double with = miss(held.SolvedPoints(members));
        EXPECT_LT(3 * with, without) << with << " against " << without;
    }
    // The similarity from the true points to the constrained solve's.
    PointMatch Match() const { return PointMatch(truth.points, held.SolvedPoints(spec.trackers)); }
    // The camera no worse than unconstrained, to within the solve's own noise (a few hundredths of a
    // degree here).
    void ExpectCameraNoWorse() const {
        EXPECT_LE(held.result.worstPosition, plain.result.worstPosition + 2e-3);
        EXPECT_LE(held.result.worstAngleDeg, plain.result.worstAngleDeg + 0.05);
    }

    SolveSceneSpec spec;
    SolveSceneTruth truth;
    ShapeSolve plain, held;
    int row = -1;
};

