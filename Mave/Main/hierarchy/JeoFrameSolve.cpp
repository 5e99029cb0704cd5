// The frame solve of JeoSolver: tracking mode (poses from a neighbouring frame, samples on the visible
// surface, reference patches from each element's reference key frame, keys written) and evaluate mode
// (poses of live-solved objects from their locks and hybrid trackers, kept on the object nodes).

#include <algorithm>
#include <cmath>
#include <memory>

#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/ObjectKeys.h"
#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/hierarchy/JeoElement.h"
#include "Mave/Main/hierarchy/JeoSolveRecord.h"
#include "Mave/Main/hierarchy/JeoSolver.h"
#include "Mave/Main/hierarchy/JeoValuesScratch.h"
#include "Mave/Main/hierarchy/JeoVisible.h"
#include "Mave/Main/image/ImgBuffer.h"
#include "Mave/Main/numerics/QvRect.h"
#include "Mave/Main/planar/ZGaussFilter.h"
#include "Mave/Main/planar/ZSampleImage.h"
#include "Mave/Main/prefs/LivePrefs.h"
#include "Mave/Main/scene/RotoSpline.h"
#include "Mave/Main/tracker/TrackerFrameSource.h"

namespace {

// Record fields read and written under root 3. kFrameErrors is a list with one float per frame;
// the others are single values of the object, either settings or the total error.
enum : int {
    kTotalError = 18,
    kFrameErrors = 103,
    kFineEffort = 107,
    kKeyInterval = 108,
    kWholeImage = 109,
    kOverscan = 110,
    kCareful = 111,
    kCarefulWidth = 112,
};

// The limits start inverted, so the first real box replaces all four. Adding a box that is itself
// still inverted, as from an element without a valid sample, changes nothing.
struct Box {
    double minX = 1e30, minY = 1e30, maxX = -1e30, maxY = -1e30;
    void Add(const double (&b)[4]) {
        minX = std::min(minX, b[0]);
        minY = std::min(minY, b[1]);
        maxX = std::max(maxX, b[2]);
        maxY = std::max(maxY, b[3]);
    }
};

// The box grown by margin and clamped to the frame before rounding, so an empty box gives an empty
// rectangle.
QvRect FrameRect(const Box& b, double margin, int width, int height) {
    // A box from 10.4 to 50.2 with margin 2 gives 8 to 52. The 1e30 limits of an empty box would
    // not fit an int, which is why the clamp comes before the conversion.
    auto clamp = [](double v, int hi) { return int(std::lround(std::clamp(v, 0.0, double(hi)))); };
    return {clamp(b.minX - margin, width), clamp(b.minY - margin, height), clamp(b.maxX + margin, width),
            clamp(b.maxY + margin, height)};
}

// The Gaussian prefilter of careful mode.
struct Prefilter {
    // ZGaussHCoef returns the kernel array and writes its half width through the pointer. The
    // struct owns the array, so copying is disabled to prevent a second delete.
    explicit Prefilter(double width) : kernel(ZGaussHCoef(width, &half)) {}
    ~Prefilter() { delete[] kernel; }
    Prefilter(const Prefilter&) = delete;
    Prefilter& operator=(const Prefilter&) = delete;
    // The same kernel serves rows and columns. An image under 32 pixels in both directions takes
    // the serial filter, any other the parallel one.
    ZPImage* Apply(const ZPImage* image) const {
        return image->width < 32 && image->height < 32 ? ZSerGFilter(image, kernel, half, kernel, half)
                                                       : ZParGFilter(image, kernel, half, kernel, half);
    }
    // Must stay declared before kernel: members are initialised in declaration order, so in the
    // other order this 0 would overwrite the half width that the kernel's initialiser has just
    // stored.
    int half = 0;
    float* kernel;
};

// A borrowed frame is given back with Release, not deleted.
struct ReleaseImg {
    void operator()(ImgBuffer* b) const {
        if (b) b->Release();
    }
};
using BorrowedFrame = std::unique_ptr<ImgBuffer, ReleaseImg>;

// Whether an enable-bin list (31-bit frame, state in bit 31) is on at the frame: the last bin at or
// before it; off without one.
bool BinOn(const QvoI& scene, int root, int record, int field, int frame) {
    // Bins must be in ascending frame order, since the loop stops at the first one past the frame.
    // With on at 10 and off at 20, frame 5 is off, 15 is on and 20 is off.
    bool on = false;
    const int count = scene.GetCount(root, record, field);
    for (int k = 0; k < count; ++k) {
        const auto bin = uint32_t(scene.GetI(root, record, field, k));
        if (int(bin & 0x7FFFFFFFu) > frame) break;
        on = (bin & 0x80000000u) != 0;
    }
    return on;
}

// Whether every solved element with free DOFs is constrained: by its own samples or trackers, or by
// those of a descendant solved with it. solved is in pre-order, parents before children.
bool EveryFreeDofHasEvidence(const std::vector<JeoElement*>& solved) {
    std::vector<char> evidence(solved.size());
    for (size_t k = 0; k < solved.size(); ++k)
        evidence[k] = (solved[k]->imageFlag && solved[k]->sampleCount > 0) || !solved[k]->trackers.empty();
    // Walking backwards handles children before their parents, so evidence climbs a whole chain in
    // one pass. Index 0 is left out because nothing precedes it, and a parent outside the list is
    // simply not found.
    for (size_t k = solved.size(); k-- > 1;) {
        const auto parent = std::find(solved.begin(), solved.begin() + long(k), solved[k]->parent);
        if (evidence[k] && parent != solved.begin() + long(k)) evidence[size_t(parent - solved.begin())] = 1;
    }
    // An element without free DOFs passes even without evidence, as there is nothing to determine.
    for (size_t k = 0; k < solved.size(); ++k)
        if (solved[k]->freeDofCount > 0 && !evidence[k]) return false;
    return true;
}

// Why the solved elements' frame is not solved, the gravest reason first.
JeoFault SolveFault(const std::vector<JeoElement*>& solved, double fom, int offImage) {
    for (const JeoElement* e : solved)
        if (!IsFiniteTransform(e->net)) return JeoFault::kNotFinite;
    // Written as a negated comparison so that a NaN score also counts as nothing scored.
    if (!(fom < kJeoNothingScored)) return JeoFault::kNothingScored;
    if (!EveryFreeDofHasEvidence(solved)) return JeoFault::kNoEvidence;
    return offImage > 0 ? JeoFault::kOffImage : JeoFault::kNone;
}

}  // namespace

// Maps every sample with the element's current pose, camera and border margin, so it has to be
// called again after any of them changes. The box is reset here because both mappers only widen
// it. Of 150 samples, 128 go through the AVX path and the last 22 through the single one.
void JeoMapAllSamples(JeoElement& e) {
    const int n = e.sampleCount;
    if (!e.mapped.SetCount(n)) return;
    e.mappedBox[0] = e.mappedBox[1] = 1e30;
    e.mappedBox[2] = e.mappedBox[3] = -1e30;
    const int blocks = n - n % 64;
    if (blocks > 0) e.MapAVXSamples(0, blocks);
    e.MapSingleSamples(blocks, n);
}

// Start poses come from a neighbouring frame g, samples are taken there, patches are cut at each
// reference frame, then the camera moves to f and the search runs. Without variables the scene
// poses are keyed directly. The result is false when there is no start, a fault, samples off the
// image, or a failure reported by SolveUnaffecting. keyRef is used only on the path without
// variables.
bool JeoSolver::Solve(bool evaluate, int keyRef) {
    if (size_t(firstSolved) >= elements.size()) return true;
    const int f = frame;
    JeoElement& top = *elements[size_t(firstSolved)];
    // Elements before firstSolved are posed from the scene but not searched or keyed here.
    const auto solvedBegin = elements.begin() + firstSolved;
    const auto solved = [&]() { return std::vector<JeoElement*>(solvedBegin, elements.end()); };
    // A pose that is not finite writes no key. If that element is the top and the frame has no
    // earlier key, later solves pass over this frame when they look for a start.
    auto writeKey = [&](JeoElement& e, int reference) {
        if (!IsFiniteTransform(e.net)) return;
        context->SetObjXFKey(e.object, f, {e.net, 2, xfkey_default_keytype}, 0, reference);
        if (refit) context->CalcPathSpline(e.object, 0, 1);
        e.KeyHybridTrackers(f);
    };
    auto setDouble = [&](Pint o, int field, double v) { context->Set(DT_DBL, &v, sizeof v, 3, o, field); };
    auto setError = [&](Pint o, float v) { context->Set(DT_FLT, &v, sizeof v, 3, o, kFrameErrors, f); };

    // Evaluate mode leaves the faults of the last tracking solve in place.
    auto setFault = [&](JeoFault fault) {
        if (!evaluate)
            for (JeoElement* e : solved()) e->fault = fault;
    };
    setFault(JeoFault::kNone);

    // Nothing to search: the scene poses are the result. Tracking mode reads the elements before
    // firstSolved as well, evaluate mode only the solved ones.
    if (variableCount == 0) {
        for (JeoElement* e : evaluate ? solved() : elements) {
            e->SetCamToFrame(f, false);
            e->GetFromScene(f, false, true);
        }
        for (JeoElement* e : solved()) {
            e->FetchTrackerData(f);
            if (!evaluate) setDouble(e->object, kTotalError, 0.0);
        }
        // Keys are written in a loop of their own, after every pose has been read, so that no read
        // can see a key from this pass.
        if (!evaluate)
            for (JeoElement* e : solved()) writeKey(*e, keyRef);
        return top.SolveUnaffecting(f, direction, refit, evaluate);
    }

    bool anyImage = false;
    // imageStates[k] belongs to elements[firstSolved + k]; the same offset is used throughout the
    // solve.
    for (size_t k = 0; k < imageStates.size(); ++k) {
        JeoElement& e = *elements[size_t(firstSolved) + k];
        e.FetchTrackerData(f);
        e.CheckIfGeo(evaluate);
        imageStates[k].imageFlag = e.imageFlag;
        anyImage = anyImage || imageStates[k].imageFlag;
    }
    Setup(variableCount);

    // Way out when image samples have no start frame or no reference. Both calls come before the
    // current frame is borrowed and before any key is written, so there is nothing to release or
    // undo.
    auto zombie = [&]() {
        for (size_t k = 0; k < size_t(firstSolved); ++k) {
            elements[k]->SetCamToFrame(f, false);
            elements[k]->GetFromScene(f, false, false);
        }
        top.Zombie(f, true, refit);
        setFault(JeoFault::kNoStart);
        return false;
    };

    // The neighbouring frame the poses start from.
    int g = f;
    // Evaluate mode keeps g at f. Tracking looks back when direction is positive and ahead
    // otherwise: going forward at frame 50 it tries 49, then 48, down to the first frame of the
    // shot.
    if (!evaluate) {
        const int firstFrame = context->GetI(1, shot, 2), lastFrame = context->GetI(1, shot, 3);
        const int marks = context->GetCount(1, shot, 33);
        // Skip-marked frames and frames without a keyed pose of the top (one whose solve failed).
        auto passedOver = [&](int k) {
            uint8_t mark = 0;
            // Frames past the end of the mark list, and marks that can't be read, count as
            // unmarked.
            return (k < marks && ReadElement(context, 1, shot, 33, k, &mark, 1) && mark != 0) ||
                   context->GetObjHexKeyed(top.object, k, 2) != 2;
        };
        int found = -1;
        if (direction <= 0) {
            for (int k = f + 1; k <= std::max(lastFrame, f) && found < 0; ++k)
                if (!passedOver(k)) found = k;
        } else {
            for (int k = f - 1; k >= firstFrame && found < 0; --k)
                if (!passedOver(k)) found = k;
        }
        // Without image samples a missing neighbour is tolerated and g stays at f, since patches
        // and visible samples are not needed then.
        if (found >= 0)
            g = found;
        else if (anyImage)
            return zombie();
    }
    // With alsoScene false only the camera moves and the elements keep the poses they hold.
    auto poseAt = [&](int at, bool alsoScene) {
        for (JeoElement* e : elements) {
            e->SetCamToFrame(at, false);
            if (alsoScene) e->GetFromScene(at, false, false);
        }
    };
    poseAt(g, !evaluate);

    // With 0 there is no filtering; 1 searches the filtered image and then the unfiltered one; 2
    // searches only the filtered one. It is 0 without image samples, so the prefilter exists
    // wherever it is used below.
    const int careful = anyImage ? context->GetI(3, top.object, kCareful) : 0;
    std::unique_ptr<Prefilter> prefilter;
    std::unique_ptr<JeoVisible> visibleAtG;
    Box united;
    int step = 0;
    if (anyImage) {
        step = context->GetI(0, context->GetI(3, top.object, kFineEffort) ? 85 : 83);
        visibleAtG = std::make_unique<JeoVisible>(context, step, elements.front()->camera, g);
        if (careful) prefilter = std::make_unique<Prefilter>(context->GetD(3, top.object, kCarefulWidth));
        for (size_t k = 0; k < imageStates.size(); ++k) {
            if (!imageStates[k].imageFlag) continue;
            JeoElement& e = *elements[size_t(firstSolved) + k];
            Tab<Vector> points;
            visibleAtG->FindSamples(e.object, points);
            // Sample points are stored in object space, so a trial pose moves them with the
            // object. The inverse net at g takes them there.
            const Transform toObject = e.net.Inv();
            // When the arrays can't grow, the element goes on with zero samples and so has no
            // image evidence of its own.
            if (!e.samples.SetCount(points.count)) points.count = 0;
            for (int i = 0; i < points.count; ++i) {
                const Vector p = MapNoTrans(points[i], toObject);
                e.samples.x[i] = p.x + toObject.t[0];
                e.samples.y[i] = p.y + toObject.t[1];
                e.samples.z[i] = p.z + toObject.t[2];
            }
            e.sampleCount = points.count;
            // Has to be set before mapping, which reads it for the border test. The kernel's half
            // width is added so that filtered patches stay clear of the border: half 4 gives 20
            // with patch rotation and 16 without.
            if (careful) e.borderMargin = prefilter->half + (e.patchRotation ? 16 : 12);
            JeoMapAllSamples(e);
            united.Add(e.mappedBox);
        }

        // Reference patches, one reference frame at a time.
        std::vector<int> refs(imageStates.size(), -2);
        for (size_t k = 0; k < imageStates.size(); ++k) {
            if (!imageStates[k].imageFlag) continue;
            refs[k] = RefFrame(elements[size_t(firstSolved) + k]->object);
            if (refs[k] == -1) return zombie();
        }
        TrackerFrameSource* frames = context->GetFrameSource(shot);
        // True while the elements stand at a reference frame other than g.
        bool moved = false;
        for (size_t first = 0; first < refs.size(); ++first) {
            const int r = refs[first];
            // Handles each reference frame once, at its first occurrence. With refs 10, -2, 10, 25
            // the loop works at index 0 for frame 10 and at index 3 for frame 25.
            if (r < 0 || std::find(refs.begin(), refs.begin() + long(first), r) != refs.begin() + long(first))
                continue;
            Box box;
            // The samples were already mapped at g when they were found, so they are mapped again
            // only if another reference has moved the elements since. They need no visibility test
            // here, having been taken from the surface visible at g.
            if (r == g) {
                if (moved) {
                    poseAt(g, true);
                    for (size_t k = 0; k < refs.size(); ++k)
                        if (refs[k] == r) JeoMapAllSamples(*elements[size_t(firstSolved) + k]);
                    moved = false;
                }
                box = united;
            } else {
                poseAt(r, true);
                moved = true;
                JeoVisible visible(context, step, elements.front()->camera, r);
                for (size_t k = 0; k < refs.size(); ++k) {
                    if (refs[k] != r) continue;
                    JeoElement& e = *elements[size_t(firstSolved) + k];
                    JeoMapAllSamples(e);
                    box.Add(e.mappedBox);
                    // A sample visible at g may be hidden at r. Clearing its mark makes it invalid
                    // there, so that no patch shows whatever covers it.
                    for (int i = 0; i < e.mapped.count; ++i)
                        if (JeoSampleValid(e.mapped.z[i]) &&
                            !visible.VerifySample(e.object, e.mapped.x[i], e.mapped.y[i]))
                            e.mapped.z[i] = 0.0;
                }
            }
            BorrowedFrame image(frames ? frames->BorrowImage(r) : nullptr);
            QvRect rect = FrameRect(box, 2, top.width, top.height);
            std::unique_ptr<ZPImage> planar(image ? ZSampleImage(image.get(), top.channel, rect) : nullptr);
            if (!planar) continue;
            std::unique_ptr<ZPImage> filtered(careful ? prefilter->Apply(planar.get()) : nullptr);
            for (size_t k = 0; k < refs.size(); ++k) {
                if (refs[k] != r) continue;
                JeoElement& e = *elements[size_t(firstSolved) + k];
                JeoElementImageState& state = imageStates[k];
                // Must be taken while the element still stands at r; it holds the camera and
                // object relation under which the patches are cut.
                state.refOrientation = e.cameraPose * e.net.Inv();
                // One patch slot per sample, in sample order. A null image leaves the slots empty.
                auto cut = [&](const ZPImage* from) {
                    state.patches.clear();
                    state.patches.resize(size_t(e.sampleCount));
                    if (!from) return;
                    JeoRefPatTask task(&e, from, &state.patches);
                    RunParallelTask(&task, 0, e.sampleCount, 16);
                };
                // Order matters for careful 1: the unfiltered patches are cut first and moved
                // aside, then the filtered ones take their place for the first search.
                if (careful != 2) cut(planar.get());
                if (careful) {
                    if (careful == 1) state.secondPatches = std::move(state.patches);
                    cut(filtered.get());
                }
            }
        }
        // The search starts from the poses at g, so the elements must leave the last reference
        // frame.
        if (moved) poseAt(g, true);
    }

    // The current frame.
    for (JeoElement* e : elements) e->SetCamToFrame(f, false);
    for (JeoElement* e : solved()) e->EnforceLocks(false, -1);
    alphaMode = 0;
    if (anyImage) {
        TrackerFrameSource* frames = context->GetFrameSource(shot);
        frameImage = frames ? frames->BorrowImage(f) : nullptr;
        QvRect rect = {0, 0, top.width, top.height};
        // The box comes from the sample positions at g, so the overscan leaves room for motion up
        // to f. A box of 200 by 60 pixels with overscan 0.25 grows by 200 * 0.25 + 2 = 52 on each
        // side. The 0.0 keeps an empty box from giving a hugely negative size.
        if (!context->GetI(3, top.object, kWholeImage)) {
            const double size = std::max({united.maxX - united.minX, united.maxY - united.minY, 0.0});
            rect = FrameRect(united, size * context->GetD(3, top.object, kOverscan) + 2.0, top.width,
                             top.height);
        }
        if (frameImage) {
            planarImage.reset(ZSampleImage(frameImage, top.channel, rect));
            if (frameImage->HasAlpha() == 1) alphaMode = context->GetI(1, shot, 116);
        }
    }
    // Garbage splines of the shot that belong to no object.
    const double aspect = context->GetD(1, shot, 1);
    // A spline is skipped when it is of another shot, has an object, has field 12 set, is an alpha
    // layer or is switched off at f.
    for (int s = 0; s < context->GetCount(8); ++s) {
        if (context->GetI(8, s, 2) != shot || context->GetI(8, s, 1) >= 0 || context->GetI(8, s, 12) != 0 ||
            context->IsAlphaLayer(s) || !BinOn(*context, 8, s, 5, f))
            continue;
        const scene::Spline spline(context, s, f, 0.001);
        JeoGarbageLayer layer;
        layer.rows = spline.Crossing(top.width, top.height, aspect);
        layer.height = top.height;
        if (layer.rows) garbage.push_back(std::move(layer));
    }

    // The search.
    if (planarImage) fomTask = std::make_unique<JeoComputeFOMTask>(planarImage->channels);
    // Evaluate mode takes the solved elements' values from the scene. Tracking refreshes only the
    // elements in front of them, because reading the solved ones would discard the start poses
    // from g.
    if (evaluate) {
        for (JeoElement* e : solved()) e->GetFromScene(f, false, true);
    } else {
        for (size_t k = 0; k < size_t(firstSolved); ++k) elements[k]->GetFromScene(f, false, false);
    }
    // Variable j is DOF variableDofs[j] of variableElements[j]; this loads the search vector from
    // the start poses.
    for (int j = 0; j < variableCount; ++j)
        x[size_t(j)] = variableElements[size_t(j)]->values[variableDofs[size_t(j)]];
    // The unfiltered image is set aside while the filtered one is searched. If filtering fails,
    // that search is left out.
    if (anyImage && planarImage && (careful == 1 || careful == 2)) {
        std::unique_ptr<ZPImage> unfiltered = std::move(planarImage);
        planarImage.reset(prefilter->Apply(unfiltered.get()));
        if (planarImage) Optimize();
        planarImage = std::move(unfiltered);
        // The second search needs the unfiltered patches to match the restored image, so they are
        // swapped in first.
        if (careful == 1) {
            for (auto& state : imageStates)
                if (state.imageFlag) state.patches = std::move(state.secondPatches);
            Optimize();
        }
    } else {
        Optimize();
    }
    // With an image the score becomes a percentage, divided by three for channel 0: 0.06 gives 2.
    // With trackers alone it is a root scaled by half the frame width: 0.0001 at width 1920 gives
    // 0.01 * 960 = 9.6.
    const double error = anyImage ? currentFOM * 100 / (top.channel == 0 ? 3 : 1)
                                  : std::sqrt(std::max(currentFOM, 0.0)) * 0.5 * top.width;
    if (!evaluate) {
        setError(top.object, float(error));
        context->UpdateObjJeoTotalError(top.object);
    }
    // Trial poses of the search may leave the image; what counts is the solved pose, scored once more.
    if (fomTask) {
        fomTask->offImage = 0;
        for (auto& state : imageStates) state.offImageCount = 0;
        BuildFOMValue(FinalValue());
    }
    int offImage = 0;
    for (const auto& state : imageStates) offImage += state.offImageCount;
    // The frame was borrowed by hand into a member, so it must be given back here; no return lies
    // between the borrow and this line.
    if (frameImage) frameImage->Release();
    frameImage = nullptr;
    planarImage.reset();

    const JeoFault fault = evaluate ? JeoFault::kNone : SolveFault(solved(), currentFOM, offImage);
    setFault(fault);
    if (!evaluate) {
        // The error of the whole solve is kept on the top object alone; the others get zero so
        // that no older value remains.
        for (auto it = solvedBegin + 1; it < elements.end(); ++it) {
            setError((*it)->object, 0.0f);
            setDouble((*it)->object, kTotalError, 0.0);
        }
        // Poses are keyed even when a fault was found, except those that are not finite.
        for (JeoElement* e : solved()) {
            writeKey(*e, -1);
            e->MarkTrackersSolved();
        }
        // A failed frame is no reference for later solves.
        for (JeoElement* e : solved()) {
            // Interval 0 turns automatic keys off. With interval 10 and a reference at frame 20,
            // frame 30 sets no key and frame 31 does.
            const int interval = context->GetI(3, e->object, kKeyInterval);
            if (fault == JeoFault::kNone && interval != 0 && std::abs(f - RefFrame(e->object)) > interval)
                SetKey(e);
        }
        jeo_condenser.Add(JeoSolveRecord(*this));
    } else {
        for (JeoElement* e : solved()) StoreJeoValues(context, e->object, e->values);
    }
    // SolveUnaffecting stands first because && stops at the first false; placed later it would not
    // run for a failed frame.
    return top.SolveUnaffecting(f, direction, refit, evaluate) && fault == JeoFault::kNone && offImage == 0;
}
