#pragma once
// A trace scene whose constraint rows load through the real kinds, with member points placed by hand.

#include <string>
#include <vector>

#include "TraceScene.h"

struct KindScene : TraceScene {
    // Builds the run with the scene's kinds and the world scale; members keep their own points.
    void BuildAt(double worldScale = 1.0) {
        Build();
        Camera().worldSize = worldScale;
    }
    CnsTrace& Trace(int i = 0) { return *Camera().constraints[i]; }
    void Place(int i, const Vector& p) { Point(trackers[i]).cur = p; }
    std::string Error(CnsTrace& c) {
        RString text;
        c.HumanError(text);
        return text.Text();
    }
    // The error and weight sums of c's rows.
    std::pair<double, double> Sums(CnsTrace& c) {
        double e = 0, w = 0;
        c.ApplyAdvConstraints(run.get(), &e, &w);
        return {e, w};
    }
};
