/*
 * Minimises a subclass's figure of merit by BFGS in unit coordinates. Search drives the work: Grad
 * fills grad by finite differences, LineSearch moves along direction and leaves its end point in
 * trial, and the step and the gradient change then update invHessian for the next direction. All
 * the vectors live in one block, and some hold a second quantity later in the same iteration, so
 * the order of the steps matters. Setup must run before Grad or Search, which use its pointers and
 * delta.
 */
#include "Mave/Main/numerics/VarMet.h"

#include <cmath>
#include <cstdint>

namespace {

double Max1(double t) { return t > 1 ? t : 1; }

double Dot(const double* a, const double* b, int n) {
    double s = 0;
    for (int i = 0; i < n; ++i) s += a[i] * b[i];
    return s;
}

// max over i of |x[i]| / max(1, |u[i]|)
double RelativeMax(const double* x, const double* u, int n) {
    double m = 0;
    for (int i = 0; i < n; ++i) {
        const double t = std::fabs(x[i]) / Max1(std::fabs(u[i]));
        if (t > m) m = t;
    }
    return m;
}

}  // namespace

VarMet::~VarMet() { delete[] block; }

int VarMet::Sides(int) { return 1; }
int VarMet::ITMAX() { return 60; }
int VarMet::RESTARTS() { return 3; }
double VarMet::EPS() { return 3e-8; }
double VarMet::TOLX() { return 4 * EPS(); }
double VarMet::STPMX() { return 0.01; }
double VarMet::ALF() { return 1e-4; }
double VarMet::TOLA() { return 1e-7; }
double VarMet::GTOL() { return 1e-5; }
double VarMet::DELTA() { return 4e-5; }

void VarMet::Setup(int count) {
    if (params && block) delete[] block;
    n = count;
    // Eight working vectors, three spares and the matrix share this allocation: n = 8 takes 8·19 =
    // 152 doubles, with the matrix at 88. Pointers taken from an earlier Setup are invalid
    // afterwards.
    block = new double[static_cast<long>(n) * (n + 11)];
    params = block;
    gradDelta = block + n;
    grad = block + 2 * n;
    hGradDelta = block + 3 * n;
    trial = block + 4 * n;
    direction = block + 5 * n;
    halfRange = block + 6 * n;
    centre = block + 7 * n;
    for (int k = 0; k < 3; ++k) spare[k] = block + (8 + k) * n;
    invHessian = block + 11 * n;
    delta = DELTA();
    for (int i = 0; i < n; ++i) {
        const double lo = MinV(i), hi = MaxV(i);
        centre[i] = (lo + hi) * 0.5;
        halfRange[i] = (hi - lo) * 0.5;
        params[i] = 0;
    }
}

void VarMet::FOMs(const double* points, int count, double* values) {
    for (int k = 0; k < count; ++k) {
        for (int i = 0; i < n; ++i) params[i] = points[int64_t{k} * n + i];
        values[k] = FOM();
    }
}

void VarMet::AddGradPoint(int i, double value) {
    const size_t at = gradPoints_.size();
    gradPoints_.insert(gradPoints_.end(), params, params + n);
    gradPoints_[at + i] = value;
}

double VarMet::Grad(double* u) {
    for (int i = 0; i < n; ++i) params[i] = halfRange[i] * u[i] + centre[i];
    // u's point, then each parameter's difference points, in the order of one evaluation after another.
    gradPoints_.assign(params, params + n);
    int count = 1;
    for (int i = 0; i < n; ++i) {
        const int sides = Sides(i);
        if (sides != 1 && sides != 2) continue;
        const double p = params[i];
        AddGradPoint(i, halfRange[i] * delta + p);
        if (sides == 2) AddGradPoint(i, p - halfRange[i] * delta);
        count += sides;
    }
    gradValues_.resize(count);
    FOMs(gradPoints_.data(), count, gradValues_.data());
    for (int i = 0; i < n; ++i) params[i] = gradPoints_[i];
    const double f0 = gradValues_[0];
    // f walks the difference values in the order they were queued above, so Sides must answer the
    // same in both loops. Dividing by delta, not by the parameter's own step, gives the derivative
    // by u: with halfRange 50 the parameter moves by 0.002 while the divisor stays 4e-5.
    const double* f = gradValues_.data() + 1;
    for (int i = 0; i < n; ++i) {
        const int sides = Sides(i);
        if (sides == 1) {
            grad[i] = (*f++ - f0) / delta;
        } else if (sides == 2) {
            grad[i] = (f[0] - f[1]) / (delta + delta);
            f += 2;
        } else {
            grad[i] = 0;
        }
    }
    return f0;
}

void VarMet::LineSearch(double* u, double fold) {
    double m = 0;
    for (int i = 0; i < n; ++i)
        if (std::fabs(direction[i]) > m) m = std::fabs(direction[i]);
    if (m > stepMax)
        for (int i = 0; i < n; ++i) direction[i] = (stepMax / m) * direction[i];
    double slope = Dot(grad, direction, n);
    // The curvature test in Search squares its dot product, so negative curvature can enter
    // invHessian and yield an uphill direction, which is turned round here.
    if (slope > 0) {
        for (int i = 0; i < n; ++i) direction[i] = -direction[i];
        slope = -slope;
    }
    // A zero direction makes this infinite, so the first trial already falls below it and trial
    // becomes u.
    const double alamin = TOLA() / RelativeMax(direction, u, n);
    double lambda = 1, lambda2 = 1, f2 = 0;
    for (;;) {
        for (int i = 0; i < n; ++i) {
            trial[i] = lambda * direction[i] + u[i];
            params[i] = halfRange[i] * trial[i] + centre[i];
        }
        const double f = FOM();
        lastFom = f;
        if (lambda < alamin) {
            for (int i = 0; i < n; ++i) trial[i] = u[i];
            return;
        }
        if (f <= fold + slope * (lambda * ALF())) return;
        double t;
        if (lambda == 1) {
            // Minimum of the parabola given by fold, its slope and f: with fold 1, slope -1 and f
            // 2, t = 1 / (2·2) = 0.25.
            t = -slope / (2 * ((f - fold) - slope));
        } else {
            // From the second reduction on, a cubic is fitted through the last two trials and its
            // minimum is capped at half the current lambda.
            const double r1 = (f - fold) - lambda * slope, r2 = (f2 - fold) - lambda2 * slope;
            const double a = (r1 / (lambda * lambda) - r2 / (lambda2 * lambda2)) / (lambda - lambda2);
            const double b = (lambda * r2 / (lambda2 * lambda2) + (r1 * -lambda2) / (lambda * lambda)) /
                             (lambda - lambda2);
            if (a == 0) {
                t = -slope / (2 * b);
            } else {
                const double disc = b * b - slope * (3 * a);
                if (disc < 0) return;
                t = (std::sqrt(disc) - b) / (3 * a);
            }
            if (t > 0.5 * lambda) t = 0.5 * lambda;
        }
        lambda2 = lambda;
        f2 = f;
        lambda = 0.1 * lambda > t ? 0.1 * lambda : t;
        // A NaN figure of merit fails the decrease test and makes t NaN. The comparison above then
        // picks t, and the search gives up at u instead of looping on.
        if (!std::isfinite(lambda)) {
            for (int i = 0; i < n; ++i) trial[i] = u[i];
            return;
        }
    }
}

bool VarMet::Search(double* u) {
    const int runs = RESTARTS(), iterations = ITMAX();
    restartCount = 0;
    if (runs < 0) return false;
    for (;;) {
        // Each run starts from the u the last one reached but drops its curvature, so its first
        // step is steepest descent.
        double fold = Grad(u);
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c) invHessian[r * n + c] = r == c ? 1 : 0;
        for (int i = 0; i < n; ++i) direction[i] = -grad[i];
        stepMax = STPMX();
        iteration = 1;
        if (iterations >= 1)
            for (;;) {
                LineSearch(u, fold);
                fold = lastFom;
                for (int i = 0; i < n; ++i) {
                    direction[i] = trial[i] - u[i];
                    u[i] = trial[i];
                }
                // When the line search gave up, trial equals u, so the step is 0 and the search
                // ends here as converged.
                if (RelativeMax(direction, u, n) < TOLX()) return true;
                // Grad overwrites grad, so the old gradient has to be kept first.
                for (int i = 0; i < n; ++i) gradDelta[i] = grad[i];
                Grad(u);
                double gmax = 0;
                for (int i = 0; i < n; ++i) {
                    const double t = std::fabs(grad[i]) * Max1(std::fabs(u[i])) / Max1(lastFom);
                    if (t > gmax) gmax = t;
                }
                if (gmax < GTOL()) return true;
                for (int i = 0; i < n; ++i) gradDelta[i] = grad[i] - gradDelta[i];
                for (int r = 0; r < n; ++r) hGradDelta[r] = Dot(invHessian + r * n, gradDelta, n);
                const double fac = Dot(gradDelta, direction, n), fae = Dot(gradDelta, hGradDelta, n);
                const double sdg = Dot(gradDelta, gradDelta, n), sd = Dot(direction, direction, n);
                // The update is skipped when fac is nearly 0 for the lengths of the two vectors,
                // as 1 / fac would swamp the matrix. A parameter without a derivative has 0 in
                // both vectors, so its row stays that of the identity and it does not move.
                if (fac * fac > (EPS() * sdg) * sd) {
                    const double alpha = 1 / fac, beta = -1 / fae;
                    for (int i = 0; i < n; ++i) gradDelta[i] = alpha * direction[i] + beta * hGradDelta[i];
                    for (int r = 0; r < n; ++r)
                        for (int c = 0; c < n; ++c)
                            invHessian[r * n + c] = ((fae * gradDelta[r]) * gradDelta[c] +
                                                     ((alpha * direction[r]) * direction[c] +
                                                      (beta * hGradDelta[r]) * hGradDelta[c])) +
                                                    invHessian[r * n + c];
                }
                for (int r = 0; r < n; ++r) {
                    double s = 0;
                    for (int c = 0; c < n; ++c) s = s - invHessian[r * n + c] * grad[c];
                    direction[r] = s;
                }
                if (iteration++ >= iterations) break;
            }
        // With 3 restarts the count is tested as 0, 1, 2 and 3, which gives four runs.
        if (restartCount++ >= runs) return false;
    }
}
