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
