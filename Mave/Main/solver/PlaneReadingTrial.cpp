// Crank::ChoosePlaneReadings: a seed on a plane tried in both its readings through growth's first step.

#include <memory>
#include <vector>

#include "Mave/Main/seeding/PlaneChoice.h"
#include "Mave/Main/solver/Crank.h"
#include "Mave/Main/solver/Jiggle.h"
#include "Mave/Main/solver/SolverRate.h"

namespace {

// FirstGrowthErrors clears this stop, since a failed trial must not end the solve; another nonzero
// value stays and ends the trials.
constexpr int kStopFailed = 1;
// The other reading wins when its squared error over the frames both readings solved, at least ten, is
// the lower.
constexpr int kSharedFrames = 10;

// A trial keeps what SolveSnapshot keeps: no advanced constraints, stereo pair or hard-wired choice.
bool TrialKeepsEverything(const Crank& run) {
    for (const auto& o : run.objects) {
        if (o->isPassive) continue;
        if (!o->constraints.empty() || o->stereoMode != 0 || o->hwNeeded != 0 || o->hwHoldFrame != -1)
            return false;
    }
    return true;
}

bool OtherFitsBetter(const std::vector<double>& mine, const std::vector<double>& other) {
    double mineSum = 0, otherSum = 0;
    int shared = 0;
    for (size_t f = 0; f < mine.size(); ++f)
        if (mine[f] >= 0 && other[f] >= 0) {
            // A negative error marks a frame not solved in that reading; a tie in the sums keeps
            // the current one.
            mineSum += mine[f] * mine[f];
            otherSum += other[f] * other[f];
            ++shared;
        }
    return shared >= kSharedFrames && otherSum < mineSum;
}

}  // namespace

// Advances the solve itself, so the caller restores a snapshot afterwards. Frames left unsolved
// keep -1, which is the whole result after a failure or cancel.
std::vector<double> Crank::FirstGrowthErrors(int obj) {
    growthStart = SolverClock();
    for (auto& o : objects)
        if (!o->isPassive) o->fullNeeds = MustNail(o->objIndex, -1, -1, nullptr);
    const ObjTrace& o = *objects[obj];
    std::vector<double> errors(o.nFrames, -1);
    // Bundle runs only when GrowFrameStep answers nonzero.
    const bool solved = GrowFrameStep(0) == 0 || Bundle();
    if (*cancelFlag == kStopFailed) *cancelFlag = 0;
    if (!solved || *cancelFlag) return errors;
    for (int f = 0; f < o.nFrames; ++f)
        if (o.frameActive[f]) errors[f] = RMSErr(obj, f);
    return errors;
}

void Crank::ChoosePlaneReadings() {
    // Emptied before the check below, so the choices are used up even when no trial runs.
    const std::vector<std::unique_ptr<PlaneChoice>> choices = std::move(planeChoices);
    planeChoices.clear();
    if (!TrialKeepsEverything(*this)) return;
    const RRand48 fuzz = jiggle;
    const double limit = hpixLimit;
    const int stopOnCount = stopOnIterations;
    hpixLimit = 0;
    stopOnIterations = 0;
    for (const auto& choice : choices) {
        const int obj = choice->obj;
        const SolveSnapshot seeded(*this);
        const std::vector<double> mine = FirstGrowthErrors(obj);
        seeded.Restore(*this);
        // Breaks rather than returns, because the saved jiggle and limits are put back after the
        // loop.
        if (*cancelFlag) break;
        choice->unseeded.Restore(*this);
        SeedAutoReading(obj, choice->first, choice->second, choice->cranker, choice->other,
                        choice->setsFocal);
        bool settled = SettleAutoSeed(obj) != 0;
        if (settled) SettleFullSeed(obj);
        // Taken before the trial growth, so a win restores the settled seed without the frames
        // grown to judge it.
        const SolveSnapshot flipped(*this);
        // A reading that does not settle loses without a growth trial.
        const bool wins = settled && OtherFitsBetter(mine, FirstGrowthErrors(obj));
        (wins ? flipped : seeded).Restore(*this);
        if (*cancelFlag) break;
        if (wins)
            CrankMessage("%s: The plane's other reading fits the next frames better",
                         objects[obj]->name.Text());
    }
    // Puts the random sequence back where it began, so the trials do not change later draws.
    jiggle = fuzz;
    hpixLimit = limit;
    stopOnIterations = stopOnCount;
}
