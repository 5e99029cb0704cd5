#pragma once
// A TraceScene whose camera loads its constraint rows through the real kinds, with the members' current
// positions set by the test; helpers for the kinds' error sums and texts.

#include <string>
#include <vector>

#include "Mave/Main/AdvConstraints/AdvCnsDescription.h"
#include "Mave/Main/AdvConstraints/AdvCnsRegistry.h"
#include "Mave/Main/facets/FieldIO.h"
#include "TraceScene.h"

struct KindScene : TraceScene {
    // Builds the run with the scene's kinds and the world scale; members keep their own points.
    void BuildAt(double worldScale = 1.0) {
        Build();
        Camera().worldSize = worldScale;
    }
    CnsTrace& Trace(int i = 0) { return *Camera().constraints[i]; }
    void Place(int i, const Vector& p) { Point(trackers[i]).cur = p; }
    // A row of the kind over the first points.size() trackers, placed at points; the run built and the
    // camera's constraints loaded with the real kinds. Returns the row's trace.
    CnsTrace& Make(const char* kind, const std::vector<Vector>& points) {
        row = rows.Add("C1", kind, First(static_cast<int>(points.size())));
        Build();
        for (size_t i = 0; i < points.size(); ++i) Point(trackers[i]).cur = points[i];
        Camera().constraints.clear();
        Camera().LoadAdvCns(&s.phase);
        return *Camera().constraints.at(0);
    }
    // The error and weight sums of the trace's rows.
    static std::pair<double, double> Sums(CnsTrace& c) {
        double e = 0, w = 0;
        c.ApplyAdvConstraints(nullptr, &e, &w);
        return {e, w};
    }
    static std::string Error(CnsTrace& c) {
        RString text;
        c.HumanError(text);
        return text.Text();
    }
    // The kind's per-tracker text for tracker t solved (state) at point, with the row's results.
    std::string TrackerError(const AdvCnsDescription& kind, int state, const Vector& point, const Vector& r0,
                             const Vector& r1) {
        SetInt(&s.app, state, kAdvCnsTrackerRoot, trackers[0], kTrkSolvedState);
        s.app.Set(DT_VEC, &point, sizeof point, kAdvCnsTrackerRoot, trackers[0], kTrkSolvedPosition);
        rows.SetVec(row, kAdvCnsResult0, r0);
        rows.SetVec(row, kAdvCnsResult0 + 1, r1);
        RString text("was ");
        kind.PerTrackerError(&s.app, row, trackers[0], text);
        return text.Text();
    }

    int row = -1;
};
