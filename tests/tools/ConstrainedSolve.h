#pragma once
// Whole solves of scenes that carry advanced constraints: a camera moving round points of which the
// first lie exactly on a constraint's geometry, solved by qvs-solve with and without the constraint at
// weight 100; and the fits the tests measure the solved points by.

#include <functional>
#include <string>
#include <vector>

#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/numerics/Vector.h"
#include "Mave/Main/tracker/TrackerRecord.h"
#include "SolveSceneBuilder.h"
#include "tests/Mave/Main/AdvConstraints/CnsRows.h"

struct ConstrainedSolve {
    // rows adds the constraint rows to the scene; it returns the constraint's row.
    ConstrainedSolve(const std::vector<Vector>& placed, const std::function<int(CnsRows&)>& rows,
                     int frames = 60, unsigned seed = 1, bool tripod = false);
    // The scene and its solve without constraints only.
    ConstrainedSolve(const std::vector<Vector>& placed, int frames = 60, unsigned seed = 1,
                     bool tripod = false);
    // Solves the scene with the rows added and the constraint's row at weight into constrained, out
    // and row; the solve's name names its files. Returns qvs-solve's exit status.
    int SolveWith(const std::function<int(CnsRows&)>& rows, double weight, const std::string& name);
    SolveResult Solve(const std::string& in, const std::string& name, int* status = nullptr);
    static Vector Solved(QvoI& app, TkInt t);
    // The solved positions of trackers first to first + count - 1.
    static std::vector<Vector> SolvedRange(QvoI& app, TkInt first, int count);
    Vector Result(int i);
    // A true offset as the solve's world has it.
    Vector TruthOffset(const Vector& d) const;
    double SceneSize() const { return truth.size * constrained.scale; }
    void ExpectCameraNoWorse() const;

    std::string folder, messages;
    SolveSceneSpec spec;
    SolveSceneTruth truth;
    SolveResult free, constrained;
    QvoI out{1, nullptr}, freeOut{1, nullptr};
    int row = -1;
};

// The least-squares evenly spaced line through points p at indices c: the point at the mean index and
// the spacing vector (the step from one index to the next).
void FitSpacing(const std::vector<Vector>& p, const std::vector<double>& c, Vector& mean, Vector& spacing);
// The root-mean-square miss of points from the best evenly spaced line through them at centred indices.
double SpacingMiss(const std::vector<Vector>& p, const std::vector<double>& c);
// The angle between two directions in degrees, 0 to 180.
double Angle(const Vector& a, const Vector& b);
