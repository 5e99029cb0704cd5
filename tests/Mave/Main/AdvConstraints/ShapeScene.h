#pragma once
// A trace scene with enough trackers for the shape constraints, loaded with the real kinds, whose
// members are placed at given points; the first constraint's trace is the one under test.

#include <cstdlib>
#include <string>
#include <vector>

#include "Mave/Main/AdvConstraints/AdvCnsRegistry.h"
#include "Mave/Main/mesh/MeshRecord.h"
#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/solver/PassThruPhase.h"
#include "TraceScene.h"

struct ShapeScene : TraceScene {
    // A row of kind on as many trackers as points, each placed at its point.
    ShapeScene(const char* name, const char* kind, const std::vector<Vector>& points) {
        while (trackers.size() < points.size()) trackers.push_back(s.AddTracker(0, kEveryFrame, 0.05, 0.3));
        row = rows.Add(name, kind, First(static_cast<int>(points.size())));
        Build();
        Camera().constraints.clear();
        Camera().LoadAdvCns(&s.phase, AdvCnsRegistry());
        for (size_t i = 0; i < points.size(); ++i) {
            Point(trackers[i]).cur = points[i];
            See(Point(trackers[i]), points[i]);
        }
    }
    // Every frame observes the member at an oblique parallel view of its point, so that the image
    // points span what the points span.
    static void See(PtTrace& p, const Vector& point) {
        for (int k = 0; k < p.nFrames; ++k) {
            p.obs[3 * k] = static_cast<float>(0.1 * vecops::Dot(point, {1, 0.2, -0.3}));
            p.obs[3 * k + 1] = static_cast<float>(0.1 * vecops::Dot(point, {0.1, 0.4, 1}));
        }
    }
    CnsTrace& Trace() { return *Camera().constraints.at(0); }
    // Activation from the members; 1 when the trace became active.
    int Activate() { return Trace().CheckActivation(0); }
    // The weighted squared residual sum of the trace's rows.
    double ErrorSum() {
        double err = 0, wt = 0;
        Trace().ApplyAdvConstraints(nullptr, &err, &wt);
        return err;
    }
    std::string Text() {
        RString text;
        Trace().HumanError(text);
        return text.Text();
    }
    // The number the error text begins with.
    double TextValue() { return std::atof(Text().c_str()); }
    // A back-load through a phase that writes into the scene.
    void BackLoad(const Vector& shift = {0, 0, 0}) {
        PassThruPhase writer(&s.app);
        Trace().BackLoad(&writer, {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {shift.x, shift.y, shift.z}});
    }
    int MeshCount() { return s.app.GetCount(kMeshRoot); }
    std::string MeshText(Mint m, int field) {
        RString text;
        s.app.GetRS(text, kMeshRoot, m, field);
        return text.Text();
    }
    Vector MeshVector(Mint m, int field) {
        Vector v{0, 0, 0};
        ReadDatum(&s.app, kMeshRoot, m, field, &v, sizeof v);
        return v;
    }

    int row = -1;
};

inline void ExpectNear(const Vector& got, const Vector& want, double tol = 1e-9) {
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
}
