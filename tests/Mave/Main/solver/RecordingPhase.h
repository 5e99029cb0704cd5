/*
 * Turns a solve's writes into text that a test can compare. Each override formats its arguments
 * through Log, which appends a line to calls, and Calls picks lines out by prefix. Only
 * SetObjSolveFOV also passes the write on; the others stop at the record, so the scene keeps its
 * old value and reading it back does not show the write.
 */
#pragma once
// A writing phase that also records, as one line of text per call, the lens, field-of-view, selection
// and stereo writes a solve makes, in call order.

#include <cstdio>
#include <string>
#include <vector>

#include "Mave/Main/solver/PassThruPhase.h"

class RecordingPhase : public PassThruPhase {
  public:
    using PassThruPhase::PassThruPhase;

    void SetObjSolveFOV(Pint o, int frame, double fov, int valid) override {
        // Recorded before the write is passed on, so the line holds the arguments as the solver
        // gave them.
        Log("fov %d %d %.6f %d", o, frame, fov, valid);
        PassThruPhase::SetObjSolveFOV(o, frame, fov, valid);
    }
    void CalcFOVSpline(Pint o) override { Log("fov spline %d", o); }
    void FilterFOVTrack(Pint o, int first, int last) override { Log("fov filter %d %d %d", o, first, last); }
    void SetObjDistort(Pint o, double v) override { Log("distort %d %.6f", o, v); }
    void SetObjCubic(Pint o, double v) override { Log("cubic %d %.6f", o, v); }
    void SetObjQuartic(Pint o, double v) override { Log("quartic %d %.6f", o, v); }
    void SetObjLensCenter(Pint o, QvPoint p) override { Log("centre %d %.6f %.6f", o, p.x, p.y); }
    void SetObjEccentricity(Pint o, double v) override { Log("eccentricity %d %.6f", o, v); }
    void SetObjSquashSlope(Pint o, double v) override { Log("squash slope %d %.6f", o, v); }
    void SetObjSquashFOV(Pint o, double v) override { Log("squash fov %d %.6f", o, v); }
    void SetObjSolvedRolling(Pint o, double v) override { Log("rolling %d %.6f", o, v); }
    void ResetObjAdvLensParm(int n, Pint o) override { Log("reset coeff %d %d", n, o); }
    void SetObjAdvLensParm(int n, Pint o, int frame, double v) override {
        Log("coeff %d %d %d %.6f", n, o, frame, v);
    }
    void ResetObjAnamorphDistance(Pint o) override { Log("reset distance %d", o); }
    void SetObjAnamorphDistance(Pint o, int frame, double v) override {
        Log("distance %d %d %.6f", o, frame, v);
    }
    void SetShotStereoChanFixedValue(int c, ShInt shot, double v) override {
        Log("rig %d %d %.6f", c, shot, v);
    }
    void StereoPanSet(ShInt shot, int first, int last, int direction, int paths, int valueMode) override {
        Log("pan set %d %d %d %d %d %d", shot, first, last, direction, paths, valueMode);
    }
    void ClearSelection() override { Log("clear selection"); }
    void SetSelected(TkInt t, int on) override { Log("select %d %d", t, on); }

    // The recorded lines that start with prefix.
    std::vector<std::string> Calls(const std::string& prefix) const {
        // A plain prefix match that keeps the call order. "fov" also returns the spline and filter
        // lines, and "select 1" also matches tracker 12, so a caller that wants one entity should
        // end the prefix with a space.
        std::vector<std::string> out;
        for (const auto& c : calls)
            if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
        return out;
    }

    // Public, so a test can also check that nothing at all was recorded.
    std::vector<std::string> calls;

  private:
    template <class... Args>
    void Log(const char* format, Args... args) {
        // snprintf cuts a longer line to 159 characters and the terminator. The arguments pass
        // through C varargs, so their types must fit the format: the index types go to %d and have
        // to be int-sized.
        char line[160];
        snprintf(line, sizeof line, format, args...);
        calls.emplace_back(line);
    }
};
