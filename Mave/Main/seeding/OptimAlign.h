#pragma once
// The quasi-Newton refinement of one candidate similarity of an alignment group. Variables, each
// starting at 0 (the start similarity): three angles (a, b, c) in ±π/4 unless the rotation is held,
// the translation in ± the world size unless held, and the logarithm of the scale factor in ±10
// unless held. The similarity at x is T0·AlignRotation(a, b, c), t, s0·exp(log scale).
// Lives on the stack of one refinement; reads the group only.

#include "Mave/Main/numerics/VarMet.h"
#include "Mave/Main/seeding/PALGroup.h"

class OptimAlign : public VarMet {
  public:
    OptimAlign(const PALGroup& group, const Transform& start, double startScale, int held);

    double MinV(int i) override;
    double MaxV(int i) override;
    int Sides(int i) override;
    double FOM() override;
    int ITMAX() override;
    double DELTA() override;

    // Searches from the start and returns the figure of merit at the point reached.
    double Run();
    // The similarity at the point reached; held parts keep their values in xf, s and t.
    void WriteBack(Transform& xf, double& s, Vector& t) const;

  private:
    // The similarity at variables x.
    void Similarity(const double* x, Transform& xf, double& s, Vector& t) const;

    const PALGroup& group_;
    Transform start_;
    double startScale_;
    int held_;
    int nRotation_;
    int nRotTrans_;
    double unit_[7] = {};
};
