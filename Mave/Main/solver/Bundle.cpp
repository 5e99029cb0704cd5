// The Levenberg-Marquardt bundle adjustment loop: step-fraction mode first, damped mode once steps fail,
// with the convergence tests, failure messages and cancellation of one call.

#include <algorithm>
#include <cmath>

#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/lens/PartiaLens.h"
#include "Mave/Main/solver/Crank.h"
#include "Mave/Main/solver/Phase.h"
#include "Mave/Main/solver/SolverRate.h"
#include "Rin/Clock.h"
#include "Rin/Message.h"

namespace {

// Runs one bundle call: lays out the unknowns, then repeats TakeStep and compares the new NetRMS
// with the last accepted one, keeping the step with Save or undoing it with Restore. lmLambda
// tells the two modes apart: at zero, undamped steps are shortened by stepFraction; otherwise the
// diagonals are damped and full steps are taken. The loop asks for the change of mode through
// computeLambda, and Damp carries it out in the next iteration. Fatal conditions and the time
// limit raise *cancelFlag, which also stops the loop.
constexpr double kStartFraction = 0.3;
constexpr double kSafeSolveLimit = 2147483648.0;  // elements the SVD solver takes
constexpr unsigned kProgressMessage = 1026;
// Values of troubleMode. This one starts Bundle in safeMode; the next two are consulted when the
// plain Cholesky solve fails after troubleDelay has passed.
constexpr int kAlwaysSlow = 3;
constexpr int kAdvanceAndHope = 1;
constexpr int kStopOnTrouble = 0;

// After kApplied, Bundle judges the step by its error. kConverged and kAdvance end the loop as a
// success, the latter with no step applied. kLargeStep and kSolveTrouble leave the parameters
// untouched and lead to damping, or to failure in safeMode. kCancelled and kFatal end the loop as
// a failure.
enum class StepOutcome { kApplied, kConverged, kLargeStep, kSolveTrouble, kAdvance, kCancelled, kFatal };

// Raw counter ticks; differences are multiplied by SolverRate() before they are compared with a
// time limit.
int64_t Now() {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart;
}

double Ratio(double part, double whole) { return whole != 0 ? part / whole : 0; }

// Counts of the non-passive objects; sends the opening message and the progress.
void OpeningMessage(Crank& run) {
    int solved = 0, unsolved = 0, frames = 0, framesLeft = 0, points = 0, pointsLeft = 0;
    for (auto& o : run.objects) {
        if (o->isPassive) continue;
        ++(o->isSolved ? solved : unsolved);
        frames += o->bundleFrames;
        framesLeft += o->nFrames - o->bundleFrames;
        points += o->bundlePoints;
        pointsLeft += o->nPoints - o->bundlePoints;
    }
    run.CrankMessage("Beginning optimization: %d/%d objs, %d/%d frms, %d/%d pts active/remaining.", solved,
                     unsolved, frames, framesLeft, points, pointsLeft);
    // A count with nothing in it adds nothing.
    const double percent = 66 * Ratio(frames, frames + framesLeft) + 34 * Ratio(points, points + pointsLeft);
    QvoI* instance = run.phase->owner;
    if (!instance) return;
    // Frames weigh 66 and points 34: with 50 of 100 frames and 20 of 40 points active, percent is
    // 33 + 17 = 50 and the progress is 0.5.
    instance->solveProgress = static_cast<float>(percent * 0.01);
    if (instance->mainWindow)
        SendMessage(nullptr, kProgressMessage, static_cast<WPARAM>(std::lrint(percent)), 0);
}

void MessageAndBlank(Crank& run, const char* text) {
    run.CrankMessage("%s", text);
    run.CrankMessage("%s", "");
}

// Keeps a cancel value that is already set, so an earlier reason for stopping is not overwritten.
StepOutcome Fatal(Crank& run) {
    if (*run.cancelFlag == 0) *run.cancelFlag = 1;
    return StepOutcome::kFatal;
}

void BuildNormalEquations(Crank& run, int threads) {
    // On the pool, the reduced matrix is zeroed in the same run as the groups of observations.
    const bool jointZero = threads > 0 && run.PartialsOnPool();
    // Has to come first, since everything after it adds to what is stored. With jointZero,
    // clearing the reduced matrix is left to ParallelPartials; the right-hand side and the block
    // map are cleared here either way.
    run.ZeroBundle(threads, !jointZero);
    run.TimingMark("ZerBun");
    for (auto& lens : run.lenses)
        if (lens->inUse && !lens->is360VR) lens->MakePartiaLens();
    if (threads > 0)
        run.ParallelPartials(jointZero);
    else
        run.AccumPartials();
    for (auto& lens : run.lenses) lens->partiaLens.reset();
    // The constraint terms go in before Damp runs, so their share of the diagonal is damped as
    // well.
    run.InsertConstraints(-1, nullptr, nullptr);
    run.ApplySoftLocks(nullptr, nullptr);
    run.ApplyObjectDistanceConstraints(nullptr, nullptr);
    run.ApplyAdvConstraints(nullptr, nullptr);
    run.InsertStereo();
}

void Damp(Crank& run) {
    // The request is used up here, so the first damped iteration starts from lambdaStart and later
    // ones keep the value Bundle has adjusted.
    if (run.computeLambda) {
        run.lmLambda = run.lambdaStart;
        run.computeLambda = 0;
    }
    if (run.lmLambda == 0) return;
    // Scales only the diagonals: a lambda of 0.01 multiplies them by 1.01. Both the frame blocks
    // and the reduced matrix are damped before elimination, so the Schur terms come from the
    // damped blocks.
    const double f = 1 + run.lmLambda;
    for (int b = 0; b < run.blockCount; ++b) {
        Matrix& u = run.blockDiag[b];
        for (int64_t i = 0; i < u.rows; ++i) u.data[i * u.cols + i] *= f;
    }
    Matrix& s = run.reducedMatrix;
    for (int64_t i = 0; i < std::min(s.rows, s.cols); ++i) s.data[i * s.cols + i] *= f;
}

// Solves the reduced system; kApplied means solved.
StepOutcome SolveReduced(Crank& run) {
    Matrix& s = run.reducedMatrix;
    if (run.safeMode) {
        // The matrix is square, so the limit falls between 46340 unknowns (2147395600 elements)
        // and 46341 (2147488281).
        if (static_cast<double>(s.size) > kSafeSolveLimit) {
            MessageAndBlank(
                run, "\r*** Marginal solution requires an algorithm that can't handle this problem size");
            return Fatal(run);
        }
        // Elimination fills only the lower triangle, while this solver is given the full matrix,
        // so the lower half is mirrored first.
        for (int64_t i = 0; i < s.rows; ++i)
            for (int64_t j = 0; j < i; ++j) s.data[j * s.cols + i] = s.data[i * s.cols + j];
        const int r =
            s.AxbFlip(run.reducedSolution, run.reducedRhs, run.pivotTolerance, nullptr, run.cancelFlag);
        if (*run.cancelFlag) return StepOutcome::kCancelled;
        if (r < 0) {
            run.CrankMessage("%s", "\r*** Solution has deteriorated, impossible to continue");
            run.CrankMessage("%s", "Check for moving trackers, choose better Begin/End frames");
            MessageAndBlank(run, "or set up a direction hint, on the Solve panel");
            return Fatal(run);
        }
        return StepOutcome::kApplied;
    }
    if (run.reduceBlockSize != 0) {
        // The return codes differ between solvers: here a negative value means solved, for CholAxb
        // it is zero, and for AxbFlip anything not negative. In each case the cancel flag is
        // tested first, because an interrupted solve leaves no result worth judging.
        const int r =
            s.FastCholAxb(run.reducedSolution, run.reducedRhs, run.reduceBlockCount,
                          run.reduceBlockStarts.data(), reinterpret_cast<char*>(run.reduceBlockMap.data()),
                          run.pivotTolerance, nullptr, &run.cholCache, run.cancelFlag);
        if (*run.cancelFlag) return StepOutcome::kCancelled;
        if (r >= 0) {
            run.TimingMark("ChoFAIL");
            return StepOutcome::kSolveTrouble;
        }
        return StepOutcome::kApplied;
    }
    const int r = s.CholAxb(run.reducedSolution, run.reducedRhs, run.pivotTolerance, nullptr, &run.cholCache,
                            run.cancelFlag);
    if (*run.cancelFlag) return StepOutcome::kCancelled;
    if (r == 0) return StepOutcome::kApplied;
    // Until troubleDelay has passed since growthStart, a failed factorisation leads to damping
    // whatever troubleMode says; after that, modes 0 and 1 stop the solve or move on.
    const double t = (Now() - run.growthStart) * SolverRate();
    if (t < run.troubleDelay || (run.troubleMode != kStopOnTrouble && run.troubleMode != kAdvanceAndHope)) {
        MessageAndBlank(run, "\rWarning: not a crisp solution, using safer algorithm");
        return StepOutcome::kSolveTrouble;
    }
    if (run.troubleMode == kAdvanceAndHope) {
        MessageAndBlank(run,
                        "\rWarning: not a crisp solution, advancing to next step and hoping for the best.");
        return StepOutcome::kAdvance;
    }
    MessageAndBlank(run, "\rNot a crisp solution, stopping the solve for examination and repair.");
    return StepOutcome::kFatal;
}

// The largest step magnitude, or -1 after the NaN hunt and its message when some element is not finite.
double LargestStep(Crank& run) {
    double m = 0;
    const Matrix& x = run.reducedSolution;
    for (int64_t i = 0; i < run.reducedUnknowns; ++i) {
        // Needs its own test, because std::max(m, NaN) returns m and would let a NaN pass
        // unnoticed. The -1 cannot be mistaken for a step, as magnitudes are not negative.
        if (!std::isfinite(x.data[i])) {
            run.HuntNaNs("matY");
            MessageAndBlank(run, "\rInfinity/NaN encountered(Y), stopping");
            return -1;
        }
        m = std::max(m, std::fabs(x.data[i]));
    }
    for (int b = 0; b < run.blockCount; ++b) {
        const Matrix& y = run.blockSolution[b];
        for (int64_t i = 0; i < y.rows; ++i) {
            if (!std::isfinite(y.data[i])) {
                run.HuntNaNs("blkX");
                MessageAndBlank(run, "\rInfinity/NaN encountered(X), stopping");
                return -1;
            }
            m = std::max(m, std::fabs(y.data[i]));
        }
    }
    return m;
}

// Steps 2 to 13 of an iteration: builds, damps, eliminates and solves the normal equations, checks the
// step and applies it.
StepOutcome TakeStep(Crank& run) {
    if (run.timingOn) {
        run.timingNames.clear();
        run.timingValues.clear();
        run.TimingValue("NBlk", run.blockCount);
        run.TimingValue("colL", run.pointUnknowns);
        run.TimingValue("tBcol", run.reducedUnknowns);
        run.TimingValue("tLcol", run.globalUnknowns);
        run.TimingLap(nullptr, run.timingClock);
    }
    // Zero threads means that every phase runs on the calling thread.
    const int threads = run.threadScratch ? Crank::BundleThreads() : 0;
    run.loopThreads = threads;
    BuildNormalEquations(run, threads);
    Damp(run);
    run.TimingMark("Partls");
    if (!run.EliminateFrameBlocks(threads)) {
        MessageAndBlank(run, "\r*** Not enough memory to eliminate the frame blocks, stopping");
        return Fatal(run);
    }
    run.TimingMark("Reduce");
    const StepOutcome solved = SolveReduced(run);
    if (solved != StepOutcome::kApplied) return solved;
    run.TimingMark("Choles");
    run.BackSubstitute(threads);
    run.TimingMark("BakSub");
    const double m = LargestStep(run);
    if (m < 0) return StepOutcome::kFatal;
    // The step is given up before anything is applied, so the caller has nothing to restore.
    if (m > run.largeUpdate) {
        MessageAndBlank(run, "\rLarge update encountered, mitigating (trackers should be far?)");
        return StepOutcome::kLargeStep;
    }
    Matrix& x = run.reducedSolution;
    // Scaling waits until BackSubstitute is done, because the block steps are computed from the
    // full reduced step. Both parts then shrink by the same fraction.
    for (int64_t i = 0; i < run.reducedUnknowns; ++i) x.data[i] *= run.stepFraction;
    for (int b = 0; b < run.blockCount; ++b)
        for (int64_t i = 0; i < run.blockSolution[b].rows; ++i)
            run.blockSolution[b].data[i] *= run.stepFraction;
    run.ApplyBundleStep();
    if (run.timingOn) {
        run.TimingMark("Update");
        run.WriteTimingRow();
    }
    // m is the step before scaling, so a small stepFraction cannot pass for convergence.
    return run.updateTolerance > m ? StepOutcome::kConverged : StepOutcome::kApplied;
}

// The objects' per-frame tracker lists for the length of one bundle call.
class ObservationLists {
  public:
    explicit ObservationLists(Crank& run) : run_(run) {
        for (auto& o : run_.objects) o->ListObservations();
    }
    // Runs on every return from Bundle, including the early one after a failed layout.
    ~ObservationLists() {
        for (auto& o : run_.objects) o->ForgetObservations();
    }
    ObservationLists(const ObservationLists&) = delete;
    ObservationLists& operator=(const ObservationLists&) = delete;

  private:
    Crank& run_;
};

}  // namespace

// Returns 1 only if the loop ended in success and *cancelFlag is still clear. A return of 0 leaves
// the flag raised, so a caller can stop on either.
int Crank::Bundle() {
    for (auto& o : objects) o->AdjustHardwiredConstraints(0);
    const ObservationLists lists(*this);  // the layout's frame columns walk them too
    if (!LayoutBundle()) return 0;
    OpeningMessage(*this);
    double accepted = NetRMS(1);
    // The first step may already raise the error and call Restore before any Save in the loop, so
    // the starting state is put aside here.
    for (auto& lens : lenses) lens->Save();
    stepFraction = kStartFraction;
    computeLambda = 0;
    lmLambda = 0;
    betterRun = 0;
    safeMode = troubleMode == kAlwaysSlow;
    int k = 0, runaways = 0, improving = 0;
    LARGE_INTEGER frequency;
    const bool hasClock = QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0;
    const int64_t loopStart = Now();
    IterMessage(0, 0, 0, 0, 0);

    bool success = maxIterations < 1;
    while (!success) {
        // Running out of iterations counts as success here; stopOnIterations can turn it into a
        // stop after the loop.
        if (k >= maxIterations) {
            success = true;
            break;
        }
        if (*cancelFlag) break;
        const StepOutcome outcome = TakeStep(*this);
        ++k;
        if (outcome == StepOutcome::kCancelled || outcome == StepOutcome::kFatal) break;
        if (outcome == StepOutcome::kConverged || outcome == StepOutcome::kAdvance) {
            success = true;
            break;
        }
        if (outcome == StepOutcome::kLargeStep || outcome == StepOutcome::kSolveTrouble) {
            if (safeMode) break;
            // The first trouble switches to damped full steps, and further trouble raises lambda.
            // At lambdaMax there is nothing stronger to try, so the call ends with the last
            // accepted parameters.
            if (lmLambda == 0) {
                computeLambda = 1;
                stepFraction = 1.0;
            } else if (lmLambda == lambdaMax) {
                success = true;
                break;
            } else {
                lmLambda = std::min(lambdaMax, lmLambda * lambdaUp);
            }
            continue;
        }
        const double e = NetRMS(1);
        // Relative change, negative for an improvement: from 2.0 to 1.5 gives -0.25.
        const double r = accepted != 0 ? (e - accepted) / accepted : 0;
        if (e > accepted) {
            betterRun = 0;
            if (lmLambda != 0) {
                if (lmLambda == lambdaMax) {
                    Restore();
                    success = true;
                    break;
                }
                lmLambda = std::min(lambdaMax, lmLambda * lambdaUp);
            } else {
                // Starting from 0.3, two moderate rises give 0.15 and then 0.075, which is below
                // 0.125 and switches to damping. A single rise of more than half goes straight to
                // 0.075.
                stepFraction *= r > 0.5 ? 0.25 : 0.5;
                if (stepFraction < 0.125) {
                    computeLambda = 1;
                    stepFraction = 1.0;
                }
            }
            Restore();
        } else {
            const int b = ++betterRun;
            if (lmLambda != 0) {
                // Lambda shrinks but is not set back to zero here, so damped mode lasts for the
                // rest of the call.
                lmLambda = lmLambda * (1 / lambdaDown);
            } else {
                // An error drop close to the whole fraction taken shows that the linear model
                // holds, so nearly full steps follow: at 0.3, a drop of more than 27 percent sets
                // 0.9. Failing that, six improvements in a row double the fraction, up to 1.
                if (-r > 0.9 * stepFraction) stepFraction = 0.9;
                if (b == 6) {
                    stepFraction = std::min(1.0, 2 * stepFraction);
                    betterRun = 0;
                }
            }
            Save();
            const int n = CatchRunaways();
            ++improving;
            // Once runaways are caught, the old error no longer compares with the new state. The
            // state is saved again, the baseline measured afresh, and the convergence test skipped
            // for this iteration.
            if (n > 0) {
                Save();
                GrowMoreAdvConstraints(0);
                accepted = NetRMS(1);
                runaways += n;
                continue;
            }
            accepted = e;
            if (-r < improveTolerance) {
                success = true;
                break;
            }
        }
        IterMessage(k, 0, 1, runaways, 0);
        // Only raises the flag; the loop sees it on its next pass, so the step just accepted is
        // kept. A timeLimit of zero means no limit.
        if (hasClock && timeLimit != 0 && (Now() - loopStart) * SolverRate() >= timeLimit && *cancelFlag == 0)
            *cancelFlag = 1;
    }

    NetRMS(0);
    IterMessage(k, 0, 2, runaways, improving);
    // Every object over the limit is reported before the call fails, not just the first; a limit
    // of zero turns the test off.
    if (success && hpixLimit != 0)
        for (auto& o : objects) {
            if (o->nActiveFrames == 0 || o->isPassive || o->hpixError < hpixLimit) continue;
            CrankMessage(
                "%s: Error of %.1lf exceeds %.1lf hpix error limit, stopping solve for artist intervention.",
                o->name.Text(), o->hpixError, hpixLimit);
            success = false;
        }
    iterations = k;
    runawayRounds += improving;
    totalIterations += k;
    if (success && k >= maxIterations && stopOnIterations) {
        CrankMessage("Reached the maximum iteration count, stopping for artist intervention.");
        success = false;
    }
    if (success) return *cancelFlag == 0 ? 1 : 0;
    if (*cancelFlag == 0) *cancelFlag = 1;
    return 0;
}
