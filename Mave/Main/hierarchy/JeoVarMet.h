#pragma once
// The quasi-Newton (BFGS) minimiser of the hierarchy tracker. Each variable is searched in normalised
// form, -1 to 1 between its bounds. An evaluation fills a JeoFOMValue, and two evaluations are compared
// only after their sample sets are matched, so a sample lost at one point does not count at the other.
// A subclass gives the bounds, fills and reduces values and may change the tuning constants. One thread
// at a time uses a minimiser.

#include <vector>

#include "Mave/Main/hierarchy/JeoFOMValue.h"

class JeoVarMet {
  public:
    JeoVarMet() = default;
    virtual ~JeoVarMet() = default;
    JeoVarMet(const JeoVarMet&) = delete;
    JeoVarMet& operator=(const JeoVarMet&) = delete;

    virtual double MinV(int i) = 0;
    virtual double MaxV(int i) = 0;
    // Fills v at the current x.
    virtual void BuildFOMValue(JeoFOMValue& v) = 0;
    // v reduced to one number, cached in v (returned as is while v.valid is set).
    virtual double EvaluateFOMValue(JeoFOMValue& v) = 0;
    virtual int ITMAX() { return 60; }
    virtual int RESTARTS() { return 3; }
    virtual double EPS() { return 3e-8; }
    virtual double TOLX() { return 4 * EPS(); }
    virtual double STPMX() { return 0.01; }
    virtual double ALF() { return 1e-4; }
    virtual double TOLA() { return 1e-7; }
    virtual double GTOL() { return 1e-5; }
    virtual double DELTA() { return 4e-5; }

    // Sizes the arrays for n variables from the bounds; x becomes 0. The caller then stores its start in x.
    void Setup(int n);
    // Minimises from x and leaves the result in x, evaluated (unmatched) into the final value, whose
    // number is currentFOM. 1 converged, 0 iterations exhausted.
    int Optimize();
    // The minimisation over the normalised point p, updated in place; 1 converged, 0 exhausted.
    int Search(double* p);
    // The gradient g at the normalised point p by central differences of step DELTA.
    void Grad(const double* p);

    // The value evaluated at the final point of Optimize.
    JeoFOMValue& FinalValue() { return trial; }

    int iteration = 0;
    int restartCount = 0;
    double currentFOM = 0;
    std::vector<double> x;
    int n = 0;
    std::vector<double> g;  // gradient in the normalised variables

  protected:
    // The sample count of each element of a value; none by default.
    virtual std::vector<int> FOMElementSizes() { return {}; }

  private:
    void SetX(const double* p);
    void LineSearch(const double* p);

    std::vector<double> H, dg, hdg, pNew, xi;
    double maxStep = 0;
    std::vector<double> halfRange, centre;
    JeoFOMValue start, startCopy, trial, previousTrial, plus, minus;
};
