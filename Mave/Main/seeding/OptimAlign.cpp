/*
 * Packs the free parts of a similarity into one list of variables, angles first, then translation,
 * then log scale, and minimises PALGroup::Merit over it. The constructor fixes that layout from
 * the held bits, and both FOM and WriteBack unpack params through Similarity. Run must come before
 * WriteBack, which reads the params Run leaves.
 */
#include "Mave/Main/seeding/OptimAlign.h"

#include <cmath>

namespace {

constexpr double kAngleRange = 0.78539816339744830962;  // pi / 4
constexpr double kLogScaleRange = 10;

}  // namespace

OptimAlign::OptimAlign(const PALGroup& group, const Transform& start, double startScale, int held)
    : group_(group), start_(start), startScale_(startScale), held_(held) {
    // Holding only the rotation gives nRotation_ = 0 and nRotTrans_ = 3, so x[0] to x[2] are the
    // translation and x[3] the log scale.
    nRotation_ = held & kHoldRotation ? 0 : 3;
    nRotTrans_ = held & kHoldTranslation ? nRotation_ : nRotation_ + 3;
    Setup(nRotTrans_ + (held & kHoldScale ? 0 : 1));
}

double OptimAlign::MinV(int i) { return -MaxV(i); }

double OptimAlign::MaxV(int i) {
    if (i < nRotation_) return kAngleRange;
    if (i < nRotTrans_) return group_.worldSize;
    return kLogScaleRange;
}

int OptimAlign::Sides(int) { return 2; }
int OptimAlign::ITMAX() { return 100; }
double OptimAlign::DELTA() { return 1e-7; }

void OptimAlign::Similarity(const double* x, Transform& xf, double& s, Vector& t) const {
    if (nRotation_) xf = start_ * AlignRotation(x[0], x[1], x[2]);
    if (nRotTrans_ > nRotation_) t = {x[nRotation_], x[nRotation_ + 1], x[nRotation_ + 2]};
    if (n > nRotTrans_) s = startScale_ * std::exp(x[nRotTrans_]);
}

double OptimAlign::FOM() {
    Transform xf = start_;
    double s = startScale_;
    Vector t{0, 0, 0};
    Similarity(params, xf, s, t);
    return group_.Merit(xf, s, t);
}

double OptimAlign::Run() {
    if (n > 0) Search(unit_);
    for (int i = 0; i < n; ++i) params[i] = halfRange[i] * unit_[i] + centre[i];
    return FOM();
}

void OptimAlign::WriteBack(Transform& xf, double& s, Vector& t) const { Similarity(params, xf, s, t); }
