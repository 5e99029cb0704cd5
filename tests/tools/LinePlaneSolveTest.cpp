#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Mave/Main/AdvConstraints/AdvCnsKindDescs.h"
#include "Mave/Main/AdvConstraints/MemberPoints.h"
#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/solver/ObjTrace.h"
#include "RunTool.h"
#include "SceneFiles.h"
#include "SolveSceneBuilder.h"
#include "tests/Mave/Main/AdvConstraints/CnsRows.h"
#include "tools/SceneFileOutput.h"

namespace {

using vecops::Cross;
using vecops::Dot;
using vecops::Length;
using vecops::Normalized;

constexpr double kDegrees = 57.29577951308232;
constexpr int kMembers = 8;

double AngleDeg(const Vector& a, const Vector& b) {
    return std::acos(std::min(1.0, std::fabs(Dot(Normalized(a), Normalized(b))))) * kDegrees;
}

enum Shape { kLine, kPlane, kFarLine };

// The true geometry: a line through base along axis, the plane through base with that normal, or the
// line at infinity of the plane through the origin with that normal (far members of a tripod shot).
struct Geometry {
    const char* kind;
    Shape shape;
    Vector base, axis;
    // Member i of kMembers on it, spread across the set.
    Vector Member(int i) const {
        const double t = -1.6 + 3.2 * i / (kMembers - 1);
        const Vector u = Normalized(Cross(axis, {0, 0, 1})), v = Cross(axis, u);
        if (shape == kLine) return base + t * axis;
        if (shape == kFarLine) return 30.0 * (std::sin(0.35 * t) * u + std::cos(0.35 * t) * v);
        return base + t * u + (i % 2 ? 0.9 : -0.9) * std::cos(1.3 * i) * v;
    }
    // RMS misfit of points: distance from their own least-squares line or plane, or the sine of the
    // angle of their directions off their own plane through the origin.
    double Misfit(const std::vector<Vector>& points) const {
        std::vector<Vector> used = points;
        if (shape == kFarLine)
            for (Vector& p : used) p = Normalized(p);
        const Vector m = shape == kFarLine ? Vector{0, 0, 0} : Centroid(used);
        Vector dir;
        if (!FitAxis(used, m, shape == kLine, dir)) return 1e30;
        double sum = 0;
        for (const Vector& p : used) {
            const Vector e = p - m;
            const double along = Dot(e, dir);
            sum += shape == kLine ? Dot(e, e) - along * along : along * along;
        }
        return std::sqrt(sum / used.size());
    }
};

struct Solved {
    SolveResult camera;
    std::vector<Vector> members;
    int code = 0;
    Vector result[2];
    std::string error, status, printed;
};

// A further row on the first trackers of the scene.
struct ExtraRow {
    const char* name;
    const char* kind;
    int trackers;
};

// Solves the scene at path, with a constraint row of weight 100 on the members when kind is given, and
// the extra rows after it.
Solved Solve(const std::string& folder, const SolveSceneTruth& truth, const char* kind,
             const std::vector<ExtraRow>& extra = {}) {
    Solved out;
    int row = -1;
    {
        QvoI app{1, nullptr};
        EXPECT_EQ(app.Load((folder + "/in.qvs").c_str()), 0);
        if (kind) {
            CnsRows rows(app);
            rows.EnableAll();
            std::vector<RUID> members;
            for (int i = 0; i < kMembers; ++i) members.push_back(rows.TrackerId(i));
            row = rows.Add("C1", kind, members);
            rows.SetD(row, kAdvCnsWeight, 100);
            for (const ExtraRow& x : extra)
                rows.Add(x.name, x.kind, std::vector<RUID>(members.begin(), members.begin() + x.trackers));
        }
        std::string error;
        EXPECT_TRUE(WriteSceneFile(*app.root, folder + "/cns.qvs", &error)) << error;
    }
    EXPECT_EQ(RunTool("HOME='" + folder + "' " + QVS_SOLVE + " '" + folder + "/cns.qvs' '" + folder +
                          "/out.qvs' --threads 3",
                      &out.printed),
              0)
        << out.printed;
    out.camera = ReadSolveResult(folder + "/out.qvs", truth);
    QvoI app{1, nullptr};
    EXPECT_EQ(app.Load((folder + "/out.qvs").c_str()), 0);
    for (int i = 0; i < kMembers; ++i) {
        Vector p{0, 0, 0};
        ReadDatum(&app, kAdvCnsTrackerRoot, i, kTrkSolvedPosition, &p, sizeof p);
        out.members.push_back(p);
    }
    if (row < 0) return out;
    out.code = app.GetI(kAdvCnsRoot, row, kAdvCnsSolveCode);
    for (int k = 0; k < 2; ++k)
        ReadDatum(&app, kAdvCnsRoot, row, kAdvCnsResult0 + k, &out.result[k], sizeof(Vector));
    RString text;
    app.GetRS(text, kAdvCnsRoot, row, kAdvCnsError);
    out.error = text.Text();
    AdvCnsAccess::GetAdvCnsDescription(kind)->GetTooltip(&app, row, text);
    out.status = text.Text();
    return out;
}

// Members placed exactly on a line or a plane of a moving camera's set, or far members on a line at
// infinity of a tripod shot, 0.5 px of noise: with the constraint at weight 100 they fit it at least
// three times better than without, the written-back geometry is the true one and the camera is no worse.
TEST(LinePlaneSolve, MembersOnALineOrAPlaneSolveOntoTheTrueGeometry) {
    const Geometry kCases[] = {
        {"Straighten", kLine, {0, 7, 0.2}, Normalized({0.8, 0.5, 0.3})},
        {"FlattenPlane", kPlane, {0.3, 7, -0.4}, Normalized({0.2, -0.3, 1})},
        {"FarStraighten", kFarLine, {0, 0, 0}, Normalized({0.1, -0.2, 1})},
    };
    const std::string folder = scenefiles::TestFolder();
    for (const Geometry& g : kCases) {
        SCOPED_TRACE(g.kind);
        SolveSceneSpec spec;
        spec.frames = 60;
        spec.trackers = 40;
        spec.noisePx = 0.5;
        spec.mode = g.shape == kFarLine ? kSolveTripod : kSolveAuto;
        spec.tripod = g.shape == kFarLine;
        for (int i = 0; i < kMembers; ++i) spec.placedPoints.push_back(g.Member(i));
        SolveSceneTruth truth;
        ASSERT_TRUE(WriteSolveScene(spec, folder + "/in.qvs", truth));
        const Solved free = Solve(folder, truth, nullptr);
        // Beside it a row with too few members, refused, and for the line a plane on three of its
        // collinear members, which fits some plane through them: neither stops the solve.
        std::vector<ExtraRow> extra = {{"Bad", "FlattenPlane", 2}};
        if (g.shape == kLine) extra.push_back({"Flat", "FlattenPlane", 3});
        const Solved held = Solve(folder, truth, g.kind, extra);
        EXPECT_NE(held.printed.find("Camera01: Bad: Should be 3 or more trackers. "), std::string::npos)
            << held.printed;
        if (g.shape == kLine) {
            EXPECT_NE(
                held.printed.find(
                    "Flat (FlattenPlane) on 3 trackers. \nEnabled, Not frozen, Weight: 1\nInfinite plane"),
                std::string::npos)
                << held.printed;
        }
        ASSERT_TRUE(free.camera.loaded && held.camera.loaded);
        EXPECT_EQ(held.camera.solvedFrames, spec.frames);

        EXPECT_LT(g.Misfit(held.members), g.Misfit(free.members) / 3) << held.printed;
        EXPECT_LE(held.camera.hpixError, 1.05 * free.camera.hpixError + 0.01);
        EXPECT_LE(held.camera.worstPosition, std::max(1.1 * free.camera.worstPosition, 0.01));
        EXPECT_LE(held.camera.worstAngleDeg, std::max(1.1 * free.camera.worstAngleDeg, 0.1));

        // The written-back geometry against the true one carried into the solve's world.
        const SolveResult& r = held.camera;
        const double tolerance = 0.01 * truth.size * std::fabs(r.scale);
        // A tripod shot has no positions to scale by: its directions only turn.
        const Vector axis = g.shape == kFarLine ? r.rotation * g.axis
                                                : r.TruthToSolved(g.base + g.axis) - r.TruthToSolved(g.base);
        const Vector& n = held.result[0];
        EXPECT_EQ(held.code, AdvCnsAccess::GetAdvCnsDescription(g.kind)->ResultType());
        EXPECT_LE(AngleDeg(n, axis), 0.5);
        const std::string head =
            std::string("C1 (") + g.kind + ") on 8 trackers. \rEnabled, Not frozen, Weight: 100\r";
        const char* const kResultWords[] = {"Infinite line, axis (", "Infinite plane, normal (",
                                            "Infinite Far plane, normal ("};
        EXPECT_EQ(held.status.rfind(head + kResultWords[g.shape], 0), 0u) << held.status;
        for (int i = 0; i < kMembers; ++i) {
            const Vector p = r.TruthToSolved(g.Member(i));
            if (g.shape == kLine) {
                const Vector e = p - held.result[1];
                EXPECT_LE(Length(e - Dot(e, n) * n), tolerance);
            } else if (g.shape == kPlane) {
                EXPECT_LE(std::fabs(Dot(n, p) - held.result[1].x), tolerance);
            }
        }
        EXPECT_NE(held.status.find("\rError: " + held.error), std::string::npos) << held.status;
        std::string printed = held.status;
        std::replace(printed.begin(), printed.end(), '\r', '\n');
        EXPECT_NE(held.printed.find(printed + "\n"), std::string::npos) << "qvs-solve prints the status text";
        EXPECT_EQ(held.error.substr(held.error.size() - 4), g.shape == kFarLine ? " deg" : " wcu");
    }
}

}  // namespace
