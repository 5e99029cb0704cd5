// Crank::VREstimChurch and Crank::VREstimTrip: first poses of a 360VR camera's frame.

#include "Mave/Main/seeding/VRChurch.h"

#include <algorithm>
#include <cmath>

#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/seeding/EstimIndex.h"
#include "Mave/Main/seeding/Inverse3.h"
#include "Mave/Main/seeding/VRDirection.h"

namespace {

// Seven steps of 1/3 run from -1 to 1 on each axis, giving 343 starts.
constexpr int kLatticeSide = 7;
// Failed fits score 2 or 4 and reflections at least 2, so a strict comparison with this limit
// rejects them. It equals the initial fom of a slot.
constexpr double kUnfit = 2.0;

}  // namespace

VRChurchOpt::VRChurchOpt(const ObjTrace& o, int frame) {
    Setup(3);
    int nearCount = 0;
    for (const auto& p : o.points) {
        const PtTrace& t = *p;
        if (KnownWeight(t, frame) == 0) continue;
        points.push_back(t.cur);
        directions.push_back(VRDirection(t.U(frame), t.V(frame)));
        isFar.push_back(t.wantFar ? 1 : 0);
        if (t.wantFar) {
            ++farCount;
        } else {
            centroid = centroid + t.cur;
            ++nearCount;
        }
    }
    count = static_cast<int>(points.size());
    // A far point is a direction: it is neither centred nor scaled, so it keeps its direction.
    if (nearCount > 0) centroid = (1.0 / nearCount) * centroid;
    for (int j = 0; j < count; ++j)
        if (!isFar[j]) radius = std::max(radius, vecops::Length(points[j] - centroid));
    // The radius is 0 when there are no near points or they all coincide; the zero factor then
    // puts near points at the origin instead of dividing by zero.
    for (int j = 0; j < count; ++j)
        points[j] = isFar[j] ? vecops::Normalized(points[j])
                             : (radius != 0 ? 1 / radius : 0) * (points[j] - centroid);
    worldDirections_.resize(count);
}

// Scores one trial centre. Moving the centre changes the directions to near points but not to far
// ones, so far points steer the rotation alone.
double VRChurchOpt::FOM() {
    const Vector p{params[0], params[1], params[2]};
    for (int j = 0; j < count; ++j)
        worldDirections_[j] = vecops::Normalized(isFar[j] ? points[j] : points[j] - p);
    const RotationFit::Result result = fit_.Fit(worldDirections_.data(), directions.data(), count, rotation);
    if (result == RotationFit::kSingular) return 4.0;
    if (result == RotationFit::kNoDecomposition) return 2.0;
    double sum = 0;
    for (int j = 0; j < count; ++j) {
        const Vector e = directions[j] - rotation * worldDirections_[j];
        sum += vecops::Dot(e, e);
    }
    // Twelve points each off by 0.01 give sqrt(3 * 0.0012 / 12), about 0.017; as a reflection the
    // same fit scores 2.017.
    return std::sqrt(3 * sum / count) + (Det3(&rotation.m[0][0]) < 0 ? 2.0 : 0.0);
}

void VRChurchTask::Run(int first, int count, int thread) {
    VRChurchSlot& slot = slots_[thread];
    VRChurchOpt& opt = *slot.opt;
    for (int s = first; s < first + count; ++s) {
        // Far points say nothing about the centre, so at least three near ones are required.
        if (opt.count - opt.farCount <= 2) continue;
        double u[3] = {starts_[s].x, starts_[s].y, starts_[s].z};
        for (int i = 0; i < 3; ++i) opt.params[i] = u[i];
        if (!opt.Search(u)) continue;
        // Converts the result of the search back to parameters. FOM runs once more there so that
        // opt.rotation belongs to this centre and not to some other trial.
        for (int i = 0; i < 3; ++i) opt.params[i] = opt.centre[i] + opt.halfRange[i] * u[i];
        const double fom = opt.FOM();
        // Written as a negation so that a NaN score is rejected too.
        if (!(fom < slot.fom)) continue;
        slot.fom = fom;
        slot.rotation = opt.rotation;
        // Undoes the normalisation: with radius 50 and centroid (10, 0, 0), a parameter centre of
        // (0.5, 0, 0) becomes (35, 0, 0).
        slot.centre = opt.radius * Vector{opt.params[0], opt.params[1], opt.params[2]} + opt.centroid;
        slot.start = s;
    }
}

int Crank::VREstimChurch(int obj, int frame) {
    ObjTrace* o = FrameObjectAt(*this, obj, frame);
    if (!o) return 0;
    std::vector<Vector> starts;
    for (int i = 0; i < kLatticeSide; ++i)
        for (int j = 0; j < kLatticeSide; ++j)
            for (int k = 0; k < kLatticeSide; ++k)
                starts.push_back({-1 + i / 3.0, -1 + j / 3.0, -1 + k / 3.0});
    // Each thread gets its own optimiser and best result, so workers share no changing state and
    // need no lock.
    std::vector<VRChurchSlot> slots(std::max(ParallelServer::numThreads(), 1));
    for (auto& slot : slots) slot.opt = std::make_unique<VRChurchOpt>(*o, frame);
    VRChurchTask task(slots, starts);
    RunParallelTask(&task, 0, static_cast<int>(starts.size()), 1);
    const VRChurchSlot* best = nullptr;
    for (const auto& slot : slots)
        if (slot.fom < (best ? best->fom : kUnfit)) best = &slot;
    // No start beat the limit, and the frame's pose has not been touched.
    if (!best) return 0;
    o->rot[frame] = best->rotation;
    o->pos[frame] = best->centre;
    ToSolvingFormat(obj, frame);
    return 1;
}

// Solves rotation alone, from far trackers, and puts the camera at the origin. Unlike the search
// above there are no rival starts, so a reflection is refused outright instead of being penalised.
int Crank::VREstimTrip(int obj, int frame) {
    ObjTrace* o = FrameObjectAt(*this, obj, frame);
    if (!o) return 0;
    std::vector<Vector> from, to;
    for (const auto& p : o->points) {
        const PtTrace& t = *p;
        if (!t.wantFar || KnownWeight(t, frame) == 0) continue;
        from.push_back(vecops::Normalized(t.cur));
        to.push_back(VRDirection(t.U(frame), t.V(frame)));
    }
    if (from.size() < 3) return 0;
    Rot3 R;
    RotationFit fit;
    if (fit.Fit(from.data(), to.data(), static_cast<int>(from.size()), R) != RotationFit::kFitted) return 0;
    if (Det3(&R.m[0][0]) < 0) return 0;
    o->rot[frame] = R;
    o->pos[frame] = {0, 0, 0};
    return 1;
}
