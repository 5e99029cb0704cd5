/*
 * Minimises a figure of merit by BFGS with a backtracking line search. Setup must run first to
 * size the arrays and take the bounds; Optimize then normalises the start, lets Search alternate
 * line searches, gradients and updates of the inverse Hessian H, and evaluates the result once
 * more. The subclass sees only real variables in x, which SetX derives from the normalised point
 * before evaluations. The six value objects are reused throughout, so matching is done on copies
 * where the original is needed again.
 */
#include "Mave/Main/hierarchy/JeoVarMet.h"

#include <algorithm>
#include <cmath>

namespace {

double Dot(const std::vector<double>& a, const std::vector<double>& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += a[i] * b[i];
    return sum;
}

// The largest |step_i| / max(|point_i|, 1): the step's size relative to the point.
double RelativeStep(const std::vector<double>& step, const double* point) {
    double test = 0;
    for (size_t i = 0; i < step.size(); ++i)
        test = std::max(test, std::fabs(step[i]) / std::max(std::fabs(point[i]), 1.0));
    return test;
}

}  // namespace

void JeoVarMet::Setup(int count) {
    n = std::max(count, 0);
    const size_t size = size_t(n);
    x.assign(size, 0.0);
    H.assign(size * size, 0.0);
    for (auto* v : {&dg, &g, &hdg, &pNew, &xi, &halfRange, &centre}) v->assign(size, 0.0);
    // Bounds of 10 and 30 give a half range of 10 and a centre of 20, so x = 25 corresponds to p =
    // 0.5.
    for (int i = 0; i < n; ++i) {
        halfRange[i] = (MaxV(i) - MinV(i)) / 2;
        centre[i] = (MaxV(i) + MinV(i)) / 2;
    }
}

void JeoVarMet::SetX(const double* p) {
    for (int i = 0; i < n; ++i) x[i] = halfRange[i] * p[i] + centre[i];
}

int JeoVarMet::Optimize() {
    const std::vector<int> sizes = FOMElementSizes();
    for (auto* v : {&start, &startCopy, &trial, &previousTrial, &plus, &minus}) v->Build(sizes);
    std::vector<double> p(static_cast<size_t>(n));
    // A variable with equal bounds has no range to divide by. Its p is 0, which SetX maps back to
    // the centre, the one value allowed.
    for (int i = 0; i < n; ++i) p[i] = halfRange[i] != 0 ? (x[i] - centre[i]) / halfRange[i] : 0.0;
    const int result = Search(p.data());
    SetX(p.data());
    // The search may have ended on a rejected or matched trial, so the value is built afresh at
    // the final point before it is reported.
    BuildFOMValue(trial);
    currentFOM = EvaluateFOMValue(trial);
    return result;
}

void JeoVarMet::Grad(const double* p) {
    const double h = DELTA();
    SetX(p);
    for (int j = 0; j < n; ++j) {
        const double kept = x[j];
        // The step is scaled to the variable's range: with a half range of 10 and a DELTA of 2e-6,
        // x moves 2e-5 each way. Dividing by 2h below then gives the slope per normalised unit,
        // and 0 for a variable without range.
        x[j] = kept + h * halfRange[j];
        BuildFOMValue(plus);
        x[j] = kept - h * halfRange[j];
        BuildFOMValue(minus);
        // Matching has to come before either evaluation, because a sample lost on one side only
        // would show up as a false slope.
        minus.MakeMatch(plus);
        g[j] = (EvaluateFOMValue(plus) - EvaluateFOMValue(minus)) / (2 * h);
        x[j] = kept;
    }
}

int JeoVarMet::Search(double* p) {
    const int restarts = RESTARTS();
    const int itmax = ITMAX();
    restartCount = 0;
    if (restarts < 0) return 0;
    bool fullStart = true;
    for (;;) {
        // A restart after a tiny step reuses the last gradient; one after running out of
        // iterations computes it again at p.
        if (fullStart) {
            SetX(p);
            Grad(p);
        }
        std::fill(H.begin(), H.end(), 0.0);
        // With H as the identity, the first direction of each start is plain steepest descent.
        for (int i = 0; i < n; ++i) {
            H[size_t(i) * n + i] = 1;
            xi[i] = -g[i];
        }
        maxStep = STPMX();
        iteration = 1;
        for (;;) {
            LineSearch(p);
            for (int i = 0; i < n; ++i) {
                xi[i] = pNew[i] - p[i];
                p[i] = pNew[i];
            }
            // A tiny step may only mean that H has gone bad, so it leads to a restart until the
            // allowance is spent: with 3 restarts, the fourth such end returns 1. The gradient
            // test below returns at once.
            if (RelativeStep(xi, p) < TOLX()) {
                if (restartCount++ >= restarts) return 1;
                fullStart = false;
                break;
            }
            dg = g;
            Grad(p);
            double test = 0;
            for (int i = 0; i < n; ++i)
                test = std::max(test, std::fabs(g[i]) * std::max(std::fabs(p[i]), 1.0));
            if (test / std::max(currentFOM, 1.0) < GTOL()) return 1;
            // Until here dg holds the previous gradient; it now becomes the change that goes with
            // the step in xi.
            for (int i = 0; i < n; ++i) dg[i] = g[i] - dg[i];
            for (int i = 0; i < n; ++i) {
                double sum = 0;
                for (int j = 0; j < n; ++j) sum += H[size_t(i) * n + j] * dg[j];
                hdg[i] = sum;
            }
            double fac = Dot(dg, xi);
            const double fae = Dot(dg, hdg);
            // The sign of fac is not tested; fae is 0 only for a gradient difference of 0, which the
            // first test already excludes unless H has lost its definiteness.
            if (fac * fac > EPS() * Dot(dg, dg) * Dot(xi, xi) && fae != 0) {
                fac = 1 / fac;
                const double fad = 1 / fae;
                // The vector dg is reused for the extra BFGS term, which is possible because fac
                // and fae were already taken from it.
                for (int i = 0; i < n; ++i) dg[i] = fac * xi[i] - fad * hdg[i];  // u
                for (int i = 0; i < n; ++i)
                    for (int j = 0; j < n; ++j)
                        H[size_t(i) * n + j] +=
                            fac * xi[i] * xi[j] - fad * hdg[i] * hdg[j] + fae * dg[i] * dg[j];
            }
            for (int i = 0; i < n; ++i) {
                double sum = 0;
                for (int j = 0; j < n; ++j) sum += H[size_t(i) * n + j] * g[j];
                xi[i] = -sum;
            }
            // With an ITMAX of 60 this ends a start after its 60th line search. Both kinds of
            // restart draw on the same count.
            if (iteration++ >= itmax) {
                if (restartCount++ >= restarts) return 0;
                fullStart = true;
                break;
            }
        }
    }
}

// Looks along xi from p for a point that lowers the value enough and leaves it in pNew, with its
// number in currentFOM. It shortens or flips xi itself, and p must not change meanwhile.
void JeoVarMet::LineSearch(const double* p) {
    double largest = 0;
    for (double v : xi) largest = std::max(largest, std::fabs(v));
    // All components shrink by one factor, which keeps the direction: a largest component of 0.04
    // against a limit of 0.01 scales everything by 0.25.
    if (largest > maxStep)
        for (double& v : xi) v *= maxStep / largest;
    double slope = Dot(g, xi);
    // A positive slope means that the direction leads uphill, so it is turned round; the step
    // formulas below expect a slope of 0 or less.
    if (slope > 0) {
        for (double& v : xi) v = -v;
        slope = -slope;
    }
    const double test = RelativeStep(xi, p);
    SetX(p);
    BuildFOMValue(start);
    double fold = EvaluateFOMValue(start);
    startCopy.CopyFrom(start);
    const double alamin = test > 0 ? TOLA() / test : 0.0;
    double alam = 1, alam2 = 0;
    for (;;) {
        for (int i = 0; i < n; ++i) pNew[i] = p[i] + alam * xi[i];
        SetX(pNew.data());
        BuildFOMValue(trial);
        // Matching can drop samples from the copy, so it is renewed from start for each trial and
        // losses at one trial do not carry over to the next.
        startCopy.CopyFrom(start);
        trial.MakeMatch(startCopy);
        double f = EvaluateFOMValue(trial);
        currentFOM = f;
        // When the step is zero or too short to matter, the search falls back to p. Search then
        // sees a step of 0 and treats it as convergence.
        if (test == 0 || alam < alamin) {
            std::copy(p, p + n, pNew.begin());
            currentFOM = fold;
            return;
        }
        if (f <= fold + ALF() * alam * slope) return;
        double tmplam;
        if (alam == 1) {
            // The first backtrack takes the minimum of a parabola: a slope of -2 and a rise of 1
            // give 2 / 6, about 0.33.
            tmplam = -slope / (2 * (f - fold - slope));
        } else {
            // The cubic needs three comparable values, so the previous trial is matched to this
            // one and all three numbers are evaluated again.
            previousTrial.MakeMatch(trial);
            fold = EvaluateFOMValue(startCopy);
            f = EvaluateFOMValue(trial);
            const double f2 = EvaluateFOMValue(previousTrial);
            const double rhs1 = f - fold - alam * slope;
            const double rhs2 = f2 - fold - alam2 * slope;
            const double a = (rhs1 / (alam * alam) - rhs2 / (alam2 * alam2)) / (alam - alam2);
            const double b = (-alam2 * rhs1 / (alam * alam) + alam * rhs2 / (alam2 * alam2)) / (alam - alam2);
            if (a == 0) {
                tmplam = -slope / (2 * b);
            } else {
                const double disc = b * b - 3 * a * slope;
                if (disc < 0) return;
                tmplam = (std::sqrt(disc) - b) / (3 * a);
            }
            tmplam = std::min(tmplam, 0.5 * alam);
        }
        previousTrial.CopyFrom(trial);
        alam2 = alam;
        // Keeps the next step at a tenth of this one or more, while the cubic is also held to
        // half: after 0.5 it lies between 0.05 and 0.25.
        alam = std::max(tmplam, 0.1 * alam);
    }
}
