#pragma once
// The base of the core's range-scaled quasi-Newton (BFGS) minimisers. A subclass gives a figure of merit
// over n parameters (FOM, reading params), a range per parameter (MinV, MaxV) and, where it wants, its own
// differencing and tuning constants; the base scales the parameters to unit coordinates u, with
// params[i] = halfRange[i]·u[i] + centre[i] (u = ±1 at the ends of the range, which only scales the search
// and does not confine it), and runs the finite-difference gradient, the backtracking line search, the
// inverse-Hessian update, the convergence tests and the restarts. One thread at a time per minimiser.

#include <vector>

class VarMet {
  public:
    VarMet() = default;
    VarMet(const VarMet&) = delete;
    VarMet& operator=(const VarMet&) = delete;
    virtual ~VarMet();

    virtual double MinV(int i) = 0;  // lower end of parameter i's range
    virtual double MaxV(int i) = 0;  // upper end of parameter i's range
    // 1: one-sided difference; 2: central difference; anything else: no derivative, the parameter is held.
    virtual int Sides(int i);
    virtual double FOM() = 0;  // figure of merit at params, to be minimised
    virtual int ITMAX();       // iterations per run: 60
    virtual int RESTARTS();    // further runs after the first: 3
    virtual double EPS();      // curvature test of the update: 3e-8
    virtual double TOLX();     // convergence on the step: 4·EPS()
    virtual double STPMX();    // largest component of a full step, in unit coordinates: 0.01
    virtual double ALF();      // sufficient-decrease factor of the line search: 1e-4
    virtual double TOLA();     // smallest relative step of the line search: 1e-7
    virtual double GTOL();     // convergence on the gradient: 1e-5
    virtual double DELTA();    // differencing step in unit coordinates: 4e-5

    // The figures of merit at count points of n parameters each (one after another), into values: the
    // gradient's points at once. values[k] must be what FOM() gives at point k; the base sets params to
    // each point in turn and calls FOM(), a subclass may evaluate them side by side. params are left at
    // any point.
    virtual void FOMs(const double* points, int count, double* values);

    // Prepares for n parameters: one block for every vector and the matrix (replacing an earlier one), the
    // differencing step and the ranges; params are set to 0. The subclass then writes its start values
    // into params and converts them to unit coordinates for Search.
    void Setup(int n);

    // Minimises from u (n doubles, updated in place). True when the step or gradient test is met, false
    // when RESTARTS() + 1 runs of ITMAX() iterations ended without one (or at once when RESTARTS() < 0).
    // Afterwards params holds the point of the last FOM evaluation, lastFom the last line-search trial's.
    bool Search(double* u);

    // Sets params from u, fills grad and returns the figure of merit at u; params again hold u's point.
    double Grad(double* u);

    int iteration = 0;     // current iteration within the current run, from 1
    int restartCount = 0;  // runs ended so far in this search
    double lastFom = 0;    // figure of merit at the last line-search trial
    double* params = nullptr;
    int n = 0;
    double* block =
        nullptr;  // n·(n + 11) doubles: the vectors below at offsets 0, n, … 10n, the matrix at 11n
    double* invHessian = nullptr;  // n×n, unit coordinates, row-major
    double* gradDelta = nullptr;   // change of the gradient over the last step, then the update vector
    double* grad = nullptr;        // gradient with respect to u
    double* hGradDelta = nullptr;  // invHessian·gradDelta
    double* trial = nullptr;       // line-search trial point, unit coordinates
    double* direction = nullptr;   // search direction, then the step just taken
    double* halfRange = nullptr;
    double* centre = nullptr;
    double* spare[3] = {nullptr, nullptr, nullptr};  // n doubles each for the subclass
    double stepMax = 0;
    double delta = 0;

  private:
    void LineSearch(double* u, double fold);
    // Appends params with parameter i set to value to gradPoints_.
    void AddGradPoint(int i, double value);

    std::vector<double> gradPoints_, gradValues_;
};
