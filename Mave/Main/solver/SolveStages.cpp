/*
 * Sorts the objects of a run into solve stages, then splits and reorders those stages in place.
 * Group makes the first list, SplitScratchCameras puts cameras solved from scratch ahead of what
 * rides on them, OrderByLinks swaps stages until link masters come first, and SplitRefinedMembers
 * gives refined objects an earlier stage of their own. An object can be a member of more than one
 * stage. Members are plain pointers into the run's objects, so the stages must not outlive those.
 */
#include "Mave/Main/solver/SolveStages.h"

#include <algorithm>

#include "Mave/Main/solver/Crank.h"

namespace {

constexpr int kMaxLinkPasses = 20;

bool IsRefine(int mode) { return mode == kSolveRefine || mode == kSolveRefTripod; }

// Refine, Ref.Tripod, Disabled, Mocap and RazA objects are not solved from scratch.
bool FromScratch(int mode) {
    return !IsRefine(mode) && mode != kSolveDisabled && mode != kSolveMocap && mode != kSolveRazA;
}

// Both flag vectors are indexed by objIndex: placed_ keeps Group from starting a second stage for
// an object already in one, and moved_ keeps a camera or its stereo partner from being split off
// twice.
class StageBuilder {
  public:
    StageBuilder(Crank& run, std::vector<SolveStage>& stages)
        : run_(run), stages_(stages), placed_(run.nObjects, 0), moved_(run.nObjects, 0) {}

    // All cameras that are not independent share one main stage with their objects. Each
    // independent camera then starts its own stage, and independent moving objects come last.
    void Group() {
        SolveStage main;
        for (auto& o : run_.objects)
            if (o->kind == kKindCamera && !o->independent) AddCameraWithObjects(main, *o);
        Keep(std::move(main));
        for (auto& o : run_.objects) {
            if (o->kind != kKindCamera || !o->independent || placed_[o->objIndex]) continue;
            SolveStage stage;
            AddCameraWithObjects(stage, *o);
            if (ObjTrace* partner = Partner(*o)) AddCameraWithObjects(stage, *partner);
            Keep(std::move(stage));
        }
        for (auto& o : run_.objects) {
            if (o->kind == kKindCamera || !o->independent || o->isPassive || placed_[o->objIndex]) continue;
            SolveStage stage;
            Place(stage, *o);
            if (ObjTrace* partner = Partner(*o)) Place(stage, *partner);
            Keep(std::move(stage));
        }
    }

    void SplitScratchCameras() {
        for (size_t s = 0; s < stages_.size(); ++s) {
            if (stages_[s].camerasRefined) continue;
            int cameras = 0, refined = 0, scratch = 0;
            for (ObjTrace* m : stages_[s].members) {
                if (m->kind == kKindCamera)
                    cameras += FromScratch(m->solveMode);
                else if (IsRefine(m->solveMode))
                    ++refined;
                else
                    scratch += FromScratch(m->solveMode);
            }
            // Nothing is split unless the stage mixes cameras solved from scratch with moving
            // objects that are solved or refined.
            if (cameras == 0 || refined + scratch == 0) continue;
            if (refined > 0)
                run_.CrankMessage(
                    "*** Some moving objects are being refined, though their cameras are being solved from "
                    "scratch. That's typically an error.");
            // The members are copied because each insert below shifts the stages and may
            // reallocate them, which would invalidate a loop over the original list.
            const std::vector<ObjTrace*> members = stages_[s].members;
            const size_t at = s;
            for (ObjTrace* m : members) {
                if (m->kind != kKindCamera || !FromScratch(m->solveMode) || moved_[m->objIndex]) continue;
                SolveStage alone;
                alone.members.push_back(m);
                moved_[m->objIndex] = 1;
                if (ObjTrace* partner = Partner(*m)) {
                    alone.members.push_back(partner);
                    moved_[partner->objIndex] = 1;
                }
                // Inserting at the fixed place puts later cameras first: splitting A and then B
                // from stage S gives B, A, S. Raising s keeps it on S.
                stages_.insert(stages_.begin() + at, std::move(alone));
                ++s;
            }
            // The cameras stay members of this stage too, and the flag tells that an earlier stage
            // has solved them.
            stages_[s].camerasRefined = 1;
        }
    }

    // Moves the stage of an object that others link to ahead of them; false when 20 passes still
    // exchanged stages.
    bool OrderByLinks() {
        for (int pass = 0; pass < kMaxLinkPasses; ++pass) {
            bool exchanged = false;
            for (size_t i = 0; i < stages_.size(); ++i) {
                for (size_t k = 0; k < stages_[i].members.size(); ++k) {
                    const int master = run_.LinkMaster(stages_[i].members[k]->objIndex);
                    if (master < 0) continue;
                    const size_t j = StageOf(master);
                    // A master found in no stage is ignored, and one in the same or an earlier
                    // stage is already in order.
                    if (j >= stages_.size() || i >= j) continue;
                    std::swap(stages_[i], stages_[j]);
                    exchanged = true;
                    // After the swap the linking stage sits at j, so i follows it and the member
                    // loop goes on over the same list. Stages jumped over are checked in the next
                    // pass, which the exchange forces. Two stages that link to each other swap in
                    // every pass and so run into the limit.
                    i = j;
                }
            }
            if (!exchanged) return true;
        }
        return false;
    }

    void SplitRefinedMembers() {
        for (size_t s = 0; s < stages_.size(); ++s) {
            if (stages_[s].camerasRefined) continue;
            SolveStage refined;
            bool scratch = false;
            for (ObjTrace* m : stages_[s].members) {
                if (IsRefine(m->solveMode))
                    refined.members.push_back(m);
                else
                    scratch = scratch || FromScratch(m->solveMode);
            }
            // A stage whose members are all refined, or has none refined, stays whole.
            if (refined.members.empty() || !scratch) continue;
            stages_.insert(stages_.begin() + s, std::move(refined));
            // Steps back onto the mixed stage, which keeps its refined members; without this the
            // loop would meet it again and insert without end.
            ++s;
        }
    }

  private:
    ObjTrace* Partner(const ObjTrace& o) const {
        return o.stereoMode != 0 && o.otherStereo >= 0 && o.otherStereo < run_.nObjects
                   ? run_.objects[o.otherStereo].get()
                   : nullptr;
    }

    void Place(SolveStage& stage, ObjTrace& o) {
        stage.members.push_back(&o);
        placed_[o.objIndex] = 1;
    }

    void AddCameraWithObjects(SolveStage& stage, ObjTrace& camera) {
        Place(stage, camera);
        // Riders are matched by sharing the camera's lens, and the null check keeps objects
        // without a lens from joining a camera without one.
        for (auto& m : run_.objects)
            if (m->kind != kKindCamera && m->lens && m->lens == camera.lens && !m->independent && !m->isPassive)
                Place(stage, *m);
    }

    void Keep(SolveStage&& stage) {
        if (std::any_of(stage.members.begin(), stage.members.end(), [](ObjTrace* m) { return !m->isPassive; }))
            stages_.push_back(std::move(stage));
    }

    size_t StageOf(int obj) const {
        for (size_t s = 0; s < stages_.size(); ++s)
            for (ObjTrace* m : stages_[s].members)
                if (m->objIndex == obj) return s;
        // The stage count stands for not found, so callers must compare the result with it before
        // indexing.
        return stages_.size();
    }

    Crank& run_;
    std::vector<SolveStage>& stages_;
    std::vector<char> placed_;
    std::vector<char> moved_;
};

}  // namespace

// Appends to the list it is given. On false the stages remain in it, partly ordered and without
// the last split.
bool BuildSolveStages(Crank& run, std::vector<SolveStage>& stages) {
    StageBuilder builder(run, stages);
    builder.Group();
    builder.SplitScratchCameras();
    if (!builder.OrderByLinks()) return false;
    builder.SplitRefinedMembers();
    return true;
}
