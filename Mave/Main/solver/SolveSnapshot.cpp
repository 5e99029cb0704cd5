/*
 * Saves and restores solve state through one set of member lists, with a compile-time flag
 * choosing the direction, so saving and restoring cannot drift apart. The constructors call Keep
 * for each object, which sizes the kept vectors and copies the object and its lens; Restore runs
 * the same lists backwards, finding objects and lenses by stored index. Points, holds and
 * parameter tracks are matched by position, so their number and order must not change between the
 * two.
 */
#include "Mave/Main/solver/SolveSnapshot.h"

#include <tuple>
#include <utility>

#include "Mave/Main/solver/Crank.h"

namespace {

// Copies live into kept, or kept back into live.
template <bool kBack, class T, class K>
void Carry(T& live, K& kept) {
    // During Restore the kept side is const, so an assignment to it must not even be compiled; a
    // plain if would fail to build here.
    if constexpr (kBack)
        live = kept;
    else
        kept = live;
}

template <bool kBack, class Live, class Kept, size_t... I>
void CarryEach(const Live& live, const Kept& kept, std::index_sequence<I...>) {
    (Carry<kBack>(std::get<I>(live), std::get<I>(kept)), ...);
}

// Carries every member of a tie of live members to or from the matching member of a tie of kept ones.
template <bool kBack, class... L, class... K>
void CarryAll(const std::tuple<L&...>& live, const std::tuple<K&...>& kept) {
    // Without this check a longer kept tie would compile and leave its last members uncopied. It
    // compares counts only, so two members of the same type listed in a different order still
    // pass.
    static_assert(sizeof...(L) == sizeof...(K));
    CarryEach<kBack>(live, kept, std::index_sequence_for<L...>{});
}

bool HardwiredClear(const ObjTrace& o) { return o.hwNeeded == 0 && o.hwHoldFrame == -1; }

// The lens's parameter tracks: the coefficients', then the anamorphic and driver tracks it has.
std::vector<ParmTrace*> TracksOf(const LensTrace& lens) {
    // Keep sizes the kept tracks from this list and CarryLens walks it again, so the order must be
    // the same on each call. Absent tracks take no slot: three coefficients and a driver track
    // give four entries.
    std::vector<ParmTrace*> tracks;
    for (const auto& c : lens.coeffs) tracks.push_back(c.get());
    for (ParmTrace* t : {lens.anamorphTrace.get(), lens.driverTrace.get()})
        if (t) tracks.push_back(t);
    return tracks;
}

}  // namespace

template <bool kBack, class State>
void SolveSnapshot::CarryObject(ObjTrace& o, State& s) {
    CarryAll<kBack>(std::tie(o.rot, o.pos, o.angles, o.frameActive, o.nActiveFrames, o.seedSpan,
                             o.extraFrames, o.isSolved, o.glitchMode, o.worldSize, o.hpixError, o.newFrames),
                    std::tie(s.rot, s.pos, s.angles, s.frameActive, s.nActiveFrames, s.seedSpan,
                             s.extraFrames, s.isSolved, s.glitchMode, s.worldSize, s.hpixError, s.newFrames));
    // Indexes s.points directly, so Keep must have sized it to o.points first; the same holds for
    // s.holds.
    for (size_t i = 0; i < o.points.size(); ++i) {
        PtTrace& p = *o.points[i];
        auto& kept = s.points[i];
        CarryAll<kBack>(std::tie(p.cur, p.segStart, p.active, p.wantFar),
                        std::tie(kept.cur, kept.segStart, kept.active, kept.wantFar));
    }
    for (size_t i = 0; i < o.holds.size(); ++i) Carry<kBack>(o.holds[i]->cur, s.holds[i]);
}

template <bool kBack, class State>
void SolveSnapshot::CarryLens(LensTrace& lens, State& s) {
    CarryAll<kBack>(
        std::tie(lens.focalScale, lens.rollingShutter, lens.focal, lens.focalActive, lens.nFocalActive,
                 lens.model),
        std::tie(s.focalScale, s.rollingShutter, s.focal, s.focalActive, s.nFocalActive, s.model));
    size_t k = 0;
    for (ParmTrace* t : TracksOf(lens)) {
        auto& kept = s.tracks[k++];
        CarryAll<kBack>(std::tie(t->keys, t->perFrame, t->lastActivated),
                        std::tie(kept.keys, kept.perFrame, kept.lastActivated));
    }
}

SolveSnapshot::SolveSnapshot(Crank& run) : wholeRun_(true) {
    for (int obj = 0; obj < run.nObjects; ++obj) Keep(run, obj);
    madeFar_ = run.madeFarTrackers;
    zwt_ = run.zwtTrackers;
    dropped_ = run.droppedTrackers;
}

// Leaves wholeRun_ false, so Restore does not touch the run's write-back lists, which were not
// copied.
SolveSnapshot::SolveSnapshot(Crank& run, int obj) { Keep(run, obj); }

void SolveSnapshot::Keep(Crank& run, int obj) {
    ObjTrace& o = *run.objects[obj];
    ObjectState& s = objects_.emplace_back();
    s.index = obj;
    s.hardwiredClear = HardwiredClear(o);
    s.points.resize(o.points.size());
    s.holds.resize(o.holds.size());
    CarryObject<false>(o, s);

    if (!o.lens) return;
    // Objects that share a lens keep it once: a camera and two objects on one lens give three
    // object states and one lens state.
    for (const LensState& kept : lenses_)
        if (kept.index == o.lensIndex) return;
    LensState& l = lenses_.emplace_back();
    l.index = o.lensIndex;
    l.tracks.resize(TracksOf(*o.lens).size());
    CarryLens<false>(*o.lens, l);
}

void SolveSnapshot::Restore(Crank& run) const {
    for (const ObjectState& s : objects_) {
        ObjTrace& o = *run.objects[s.index];
        CarryObject<true>(o, s);
        // A choice already made when the copy was taken is left as it now stands, because its
        // values were not kept.
        if (s.hardwiredClear) o.ClearHardwired();
    }
    for (const LensState& l : lenses_) CarryLens<true>(*run.lenses[l.index], l);
    if (!wholeRun_) return;
    run.madeFarTrackers = madeFar_;
    run.zwtTrackers = zwt_;
    run.droppedTrackers = dropped_;
}
