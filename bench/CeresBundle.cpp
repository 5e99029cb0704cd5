/*
 * Rebuilds the shot's starting state as a Ceres problem, solves it once per linear solver, and
 * records error against time through an iteration callback. FastestCeres derives a common target
 * from the final errors of both runs and looks up in each recorded trajectory when it was first
 * met. The shot is only read, so both runs start from the same values.
 */
#include "CeresBundle.h"

#include <ceres/ceres.h>
#include <ceres/rotation.h>

#include <algorithm>
#include <utility>

namespace {

// Relative margin: an error of 0.5 gives a target of 0.50005.
constexpr double kTargetSlack = 1e-4;

// The solver's projection and classic radial term, residuals in width units.
struct Reprojection {
    double u, v;
    bool focalRelative;
    template <class T>
    bool operator()(const T* rot, const T* centre, const T* point, const T* focal, const T* k, T* r) const {
        const T d[3] = {point[0] - centre[0], point[1] - centre[1], point[2] - centre[2]};
        T c[3];
        ceres::AngleAxisRotatePoint(rot, d, c);
        // The camera looks along negative z, so -c[2] is the positive depth of a point in front of
        // it.
        const T hx = focal[0] * c[0] / -c[2];
        const T hy = -focal[0] * T(kShotAspect) * c[1] / -c[2];
        // Scaling hx by the aspect puts it in the same unit as hy, so m is a true squared radius.
        T m = T(kShotAspect * kShotAspect) * hx * hx + hy * hy;
        // Cancels the focal factor, so the distortion depends on the ray's direction alone.
        if (focalRelative) m = m / (focal[0] * focal[0]);
        const T g = k[0] * m + T(1);
        r[0] = T(u) - hx * g;
        // Dividing by the aspect gives vertical errors the same weight per pixel as horizontal
        // ones.
        r[1] = (T(v) - hy * g) / T(kShotAspect);
        return true;
    }
};

class CeresTrace : public ceres::IterationCallback {
  public:
    CeresTrace(Trajectory& t, int observations) : trace_(t), observations_(observations) {}
    ceres::CallbackReturnType operator()(const ceres::IterationSummary& s) override {
        // Iteration 0 is the starting state; a rejected step leaves the parameters as they were
        // and adds no entry.
        if (s.step_is_successful || s.iteration == 0) {
            trace_.seconds.push_back(s.cumulative_time_in_seconds);
            // Ceres' cost is half the sum of squares, hence the factor 2. Residuals are in
            // half-widths: at a width of 1920, an RMS of 0.001 becomes 0.96 pixels.
            trace_.hpix.push_back(std::sqrt(2 * s.cost / observations_) * kShotWidth / 2);
        }
        return ceres::SOLVER_CONTINUE;
    }

  private:
    Trajectory& trace_;
    int observations_;
};

// Ceres on a copy of the shot's start.
Trajectory SolveWithCeres(const Shot& shot, ceres::LinearSolverType solver, int threads) {
    const ObjTrace& cam = *shot.run->objects[0];
    const LensTrace& lens = *shot.run->lenses[0];
    const int frames = cam.nFrames;
    // The problem keeps pointers into these arrays, so they must not be resized until the solve is
    // over.
    std::vector<double> rot(3 * frames), centre(3 * frames), points(3 * cam.nPoints);
    double focal = lens.focalScale, k = lens.model.k;
    for (int f = 0; f < frames; ++f) {
        double r[9];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) r[3 * i + j] = cam.rot[f].m[i][j];
        ceres::RotationMatrixToAngleAxis(ceres::RowMajorAdapter3x3(static_cast<const double*>(r)),
                                         &rot[3 * f]);
        centre[3 * f] = cam.pos[f].x;
        centre[3 * f + 1] = cam.pos[f].y;
        centre[3 * f + 2] = cam.pos[f].z;
    }
    ceres::Problem problem;
    for (int i = 0; i < cam.nPoints; ++i) {
        const PtTrace& p = *cam.points[i];
        double* x = &points[3 * i];
        x[0] = p.cur.x;
        x[1] = p.cur.y;
        x[2] = p.cur.z;
        for (int f = shot.trackStart[p.tracker]; f < shot.trackEnd[p.tracker]; ++f) {
            if (!p.Observed(f)) continue;
            // The sizes are two residuals, then rotation, centre and point of 3 each, then focal
            // and k of 1 each, in the order of the pointers passed below. Every block gets the
            // same &focal and &k, which makes them shared by all frames. The problem owns the cost
            // and its functor.
            auto* cost = new ceres::AutoDiffCostFunction<Reprojection, 2, 3, 3, 3, 1, 1>(
                new Reprojection{p.U(f), p.V(f), lens.model.focalRelative != 0});
            problem.AddResidualBlock(cost, nullptr, &rot[3 * f], &centre[3 * f], x, &focal, &k);
        }
    }
    ceres::Solver::Options options;
    options.linear_solver_type = solver;
    options.num_threads = threads;
    options.max_num_iterations = 200;
    options.function_tolerance = 1e-9;
    options.parameter_tolerance = 1e-10;
    Trajectory trace;
    // Ceres does not take ownership of callbacks, so this one only has to outlive Solve.
    CeresTrace callback(trace, shot.observations);
    options.callbacks.push_back(&callback);
    ceres::Solver::Summary summary;
    ceres::Solve(options, &problem, &summary);
    return trace;
}

}  // namespace

double Trajectory::TimeTo(double target) const {
    for (size_t i = 0; i < hpix.size(); ++i)
        if (hpix[i] <= target) return seconds[i];
    return -1;
}

CeresTime FastestCeres(const Shot& shot, int threads, double floor) {
    std::vector<std::pair<const char*, Trajectory>> runs;
    for (auto solver : {ceres::SPARSE_SCHUR, ceres::SPARSE_NORMAL_CHOLESKY})
        runs.emplace_back(solver == ceres::SPARSE_SCHUR ? "SPARSE_SCHUR" : "SPARSE_NORMAL_CHOLESKY",
                          SolveWithCeres(shot, solver, threads));
    double target = floor;
    // Taking the largest error gives a level that each run gets down to: floor 0.50 with finals
    // 0.52 and 0.51 gives 0.52, then 0.520052 with the margin.
    for (auto& r : runs) target = std::max(target, r.second.Final());
    CeresTime best;
    best.target = target * (1 + kTargetSlack);
    for (auto& r : runs) {
        const double t = r.second.TimeTo(best.target);
        // The first test drops the -1 of a run that never met the target; on a tie the earlier
        // solver stays.
        if (t >= 0 && t < best.seconds) {
            best.solver = r.first;
            best.seconds = t;
            best.hpix = r.second.Final();
        }
    }
    return best;
}
