#pragma once
// The parallel search of a pre-alignment: each candidate orientation (angles a, b, c in radians,
// AlignRotation(a, b, c) applied before the base transform) is refined by the group's optimiser, and
// every thread keeps its best result. Upright results (the up vector's image keeps a non-negative z)
// are kept apart from all results unless the upright check is off. The group and the candidates are
// read only while the task runs; each thread writes its own records.

#include <vector>

#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/seeding/PALGroup.h"

struct PreAlignBest {
    Transform xf;  // its rotation is used
    double scale;
    Vector translation;
    double fom;
};

class PreAlignTask : public ParallelTask {
  public:
    // threads: the records kept per kind (at least 1). held: kHoldScale, kHoldRotation,
    // kHoldTranslation bits. noUprightCheck nonzero: every result counts as upright.
    PreAlignTask(const PALGroup& group, std::vector<Vector> candidates, const Transform& base,
                 double startScale, int held, int noUprightCheck, int threads);

    void Run(int first, int count, int thread) override;

    // The best record over every thread: the upright ones, else (when kept) any.
    const PreAlignBest& Best() const;

    const PALGroup& group;
    std::vector<Vector> candidates;
    Vector up{0, 0, 1};
    Transform base;
    int isIdentity;
    double startScale;
    int held;
    int noUprightCheck;
    std::vector<PreAlignBest> bestUpright;
    std::vector<PreAlignBest> bestAny;  // empty with the upright check off

  private:
    bool IsUpright(const Transform& xf) const;
    // The refinement of one candidate rotation into best; false when it gives no usable result.
    bool Refine(const Transform& rotation, PreAlignBest& best) const;
};
