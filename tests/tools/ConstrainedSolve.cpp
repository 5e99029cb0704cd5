/*
 * Solves a generated scene with known truth twice, without and with constraint rows, by running
 * the solver as a separate program on scene files. Construction writes in.qvs and keeps the free
 * solve as the yardstick; SolveWith then adds rows to a fresh load of that file and fills the
 * constrained results. Result, TruthOffset and ExpectCameraNoWorse read those, so they need
 * SolveWith to have run. The fits at the end measure how well solved points keep to a constraint.
 */
#include "ConstrainedSolve.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/solver/ObjTrace.h"
#include "RunTool.h"
#include "SceneFiles.h"
#include "tools/SceneFileOutput.h"

using vecops::Add;
using vecops::Length;
using vecops::Scale;
using vecops::Sub;

namespace {
constexpr double kDegrees = 57.29577951308232;
}  // namespace

ConstrainedSolve::ConstrainedSolve(const std::vector<Vector>& placed,
                                   const std::function<int(CnsRows&)>& rows, int frames, unsigned seed,
                                   bool tripod)
    : ConstrainedSolve(placed, frames, seed, tripod) {
    // The delegated constructor has already done the free solve; a nonzero exit status fails the
    // test but the object is still built.
    EXPECT_EQ(SolveWith(rows, 100, "cns"), 0) << messages;
}

ConstrainedSolve::ConstrainedSolve(const std::vector<Vector>& placed, int frames, unsigned seed,
                                   bool tripod) {
    folder = scenefiles::TestFolder();
    spec.mode = tripod ? kSolveTripod : kSolveAuto;
    spec.tripod = tripod;
    spec.frames = frames;
    spec.trackers = 50;
    spec.seed = seed;
    spec.noisePx = 0.5;
    spec.placedPoints = placed;
    // This fills truth, which Solve needs to compare its result with, so it comes before any
    // solve.
    EXPECT_TRUE(WriteSolveScene(spec, folder + "/in.qvs", truth));
    int status = -1;
    free = Solve(folder + "/in.qvs", "free", &status);
    EXPECT_EQ(status, 0) << messages;
    freeOut.Load((folder + "/free-out.qvs").c_str());
}

int ConstrainedSolve::SolveWith(const std::function<int(CnsRows&)>& rows, double weight,
                                const std::string& name) {
    // Loading the scene anew keeps the rows of an earlier call out of this one.
    QvoI app{1, nullptr};
    EXPECT_EQ(app.Load((folder + "/in.qvs").c_str()), 0);
    CnsRows cns(app);
    cns.EnableAll();
    row = rows(cns);
    // Set after rows has run, so it replaces any weight given to the returned row; other rows keep
    // theirs.
    cns.SetD(row, kAdvCnsWeight, weight);
    std::string error;
    // The name must not be "in", or the scene that later calls load would be overwritten.
    const std::string in = folder + "/" + name + ".qvs";
    EXPECT_TRUE(WriteSceneFile(*app.root, in, &error)) << error;
    int status = -1;
    constrained = Solve(in, name, &status);
    EXPECT_EQ(out.Load((folder + "/" + name + "-out.qvs").c_str()), 0);
    return status;
}

SolveResult ConstrainedSolve::Solve(const std::string& in, const std::string& name, int* status) {
    const std::string result = folder + "/" + name + "-out.qvs";
    std::string log;
    const int code =
        RunTool("HOME='" + folder + "' " + QVS_SOLVE + " '" + in + "' '" + result + "' --threads 3", &log);
    if (status) *status = code;
    // Logs add up over all solves, so a text found in messages may come from any of them.
    messages += log;
    return ReadSolveResult(result, truth);
}

Vector ConstrainedSolve::Solved(QvoI& app, TkInt t) {
    Vector v{0, 0, 0};
    ReadDatum(&app, kTrkTrackerRoot, t, kTrkSolvedPosition, &v, sizeof v);
    return v;
}

std::vector<Vector> ConstrainedSolve::SolvedRange(QvoI& app, TkInt first, int count) {
    std::vector<Vector> points;
    for (TkInt t = first; t < first + count; ++t) points.push_back(Solved(app, t));
    return points;
}

Vector ConstrainedSolve::Result(int i) {
    Vector v{0, 0, 0};
    ReadDatum(&out, kAdvCnsRoot, row, kAdvCnsResult0 + i, &v, sizeof v);
    return v;
}

// Subtracting the mapped origin cancels the shift between the two worlds, which an offset must not
// carry.
Vector ConstrainedSolve::TruthOffset(const Vector& d) const {
    return Sub(constrained.TruthToSolved(d), constrained.TruthToSolved({0, 0, 0}));
}

// Each limit is 10% above the free solve plus a small fixed slack, so that a nearly perfect free
// solve does not make it impossibly tight: a free angle error of 0.1 degrees allows 0.13.
void ConstrainedSolve::ExpectCameraNoWorse() const {
    ASSERT_EQ(constrained.solvedFrames, spec.frames);
    EXPECT_LE(constrained.worstPosition, 1.1 * free.worstPosition + 1e-3);
    EXPECT_LE(constrained.worstAngleDeg, 1.1 * free.worstAngleDeg + 0.02);
    EXPECT_LE(constrained.hpixError, 1.1 * free.hpixError + 0.02);
}

// Needs an index in c for each point, and at least two different ones, since the spacing is
// divided by their squared spread. For x = 0, 2, 4, 6 at indices 0 to 3, the mean is 3 at index
// 1.5, and the sums 10 and 5 give a spacing of 2.
void FitSpacing(const std::vector<Vector>& p, const std::vector<double>& c, Vector& mean, Vector& spacing) {
    mean = {0, 0, 0};
    double cm = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        mean = Add(mean, Scale(1.0 / p.size(), p[i]));
        cm += c[i] / p.size();
    }
    spacing = {0, 0, 0};
    double cc = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        spacing = Add(spacing, Scale(c[i] - cm, Sub(p[i], mean)));
        cc += (c[i] - cm) * (c[i] - cm);
    }
    spacing = Scale(1 / cc, spacing);
}

double SpacingMiss(const std::vector<Vector>& p, const std::vector<double>& c) {
    Vector mean, S;
    FitSpacing(p, c, mean, S);
    // FitSpacing keeps its mean index to itself, so it is worked out again here; c and p must be
    // equally long for the two to agree.
    double cm = 0;
    for (double ci : c) cm += ci / c.size();
    double sum = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const double d = Length(Sub(p[i], Add(mean, Scale(c[i] - cm, S))));
        sum += d * d;
    }
    return std::sqrt(sum / p.size());
}

// The arctangent form needs no unit vectors and stays accurate near 0 and 180 degrees, where an
// arccosine loses digits.
double Angle(const Vector& a, const Vector& b) {
    return std::atan2(Length(vecops::Cross(a, b)), vecops::Dot(a, b)) * kDegrees;
}
