/*
 * Chooses what one frame solve varies and turns each trial pose into a figure of merit. The
 * constructor climbs to the top element, and AddVars then fills the parallel arrays of elements,
 * DOFs and bounds, which share one index per variable with x. During the search BuildFOMValue
 * pushes x into the elements, remaps the samples and scores them, and EvaluateFOMValue pools those
 * scores into one number. The solved elements start at firstSolved, while imageStates and the
 * elements of a value count from 0.
 */
#include "Mave/Main/hierarchy/JeoSolver.h"

#include <algorithm>
#include <cmath>

#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/hierarchy/JeoElement.h"
#include "Mave/Main/image/ImgBuffer.h"

JeoSolver::JeoSolver(JeoElement* e, int frameIn, int directionIn, int refitIn)
    : context(e->context), frame(frameIn), direction(directionIn), refit(refitIn) {
    JeoElement* top = e;
    // The element tree holds every object once, so the climb ends at the root.
    while (top->parent && context->GetObjJeoAffectParent(top->object, frame)) {
        top->affectsParent = 1;
        top = top->parent;
    }
    // Inserting at the front reverses the climb, so parents met as c, b, root end up as root, b,
    // c. This must come before AddVars, which appends the solved elements behind them.
    for (JeoElement* a = top->parent; a; a = a->parent) elements.insert(elements.begin(), a);
    firstSolved = int(elements.size());
    AddVars(top);
    variableCount = int(variableElements.size());
    shot = firstSolved < int(elements.size()) ? elements[size_t(firstSolved)]->shot : -1;
    imageStates.resize(elements.size() - size_t(firstSolved));
}

JeoSolver::~JeoSolver() {
    if (frameImage) frameImage->Release();
}

void JeoSolver::AddVars(JeoElement* e) {
    elements.push_back(e);
    e->GetLocks(frame, false);
    e->freeDofCount = 0;
    for (int dof = 0; dof < 6; ++dof) {
        // A locked DOF gets no variable. With bits 0 and 4 set, the element adds two variables,
        // for DOFs 0 and 4.
        if (!(e->freeMask >> dof & 1)) continue;
        variableElements.push_back(e);
        variableDofs.push_back(dof);
        lower.push_back(e->lower[dof]);
        upper.push_back(e->upper[dof]);
        ++e->freeDofCount;
    }
    // The parent's count has to be set first, which the pre-order walk gives within the solved
    // part: 6 free DOFs under a parent chain of 3 make 9.
    e->chainDofCount = e->freeDofCount + (e->parent ? e->parent->chainDofCount : 0);
    for (const auto& child : e->children)
        if (context->GetObjJeoAffectParent(child->object, frame)) {
            child->affectsParent = 1;
            AddVars(child.get());
        }
}

int JeoSolver::RefFrame(Pint object) const {
    const int count = context->GetCount(3, object, objf::kJeoKeyFrames);
    int best = -1;
    for (int k = 0; k < count; ++k) {
        const int key = context->GetI(3, object, objf::kJeoKeyFrames, k);
        // The frame itself does not count as its own reference. With keys 10, 20 and 30 at frame
        // 20, tracking forward gives 10 and tracking backward gives 30.
        if (direction >= 1 ? key < frame && (best < 0 || key > best)
                           : key > frame && (best < 0 || key < best))
            best = key;
    }
    return best;
}

void JeoSolver::SetKey(JeoElement* e) {
    context->SetObjJeoKeyFrame(e->object, frame, true);
    // Only DOFs that are not locked at the frame take the element's value; no lock value is
    // written here for the others.
    for (int dof = 0; dof < 6; ++dof)
        if (!context->GetObjJeoLocked(e->object, dof, frame))
            context->SetObjJeoLock(e->object, dof, frame, e->values[dof]);
    for (const auto& child : e->children)
        if (child->affectsParent) SetKey(child.get());
}

std::vector<int> JeoSolver::FOMElementSizes() {
    std::vector<int> sizes;
    for (size_t k = size_t(firstSolved); k < elements.size(); ++k) sizes.push_back(elements[k]->sampleCount);
    return sizes;
}

void JeoRemoveGarbageSamples(JeoElement& e, const JeoElementImageState& state,
                             const std::vector<JeoGarbageLayer>& garbage) {
    // The patch list may be shorter than the mapped samples, so both counts bound the loop.
    for (int k = 0; k < e.mapped.count && k < int(state.patches.size()); ++k) {
        if (!JeoSampleValid(e.mapped.z[k]) || !state.patches[size_t(k)]) continue;
        const double row = std::nearbyint(e.mapped.y[k]);
        const double x = e.mapped.x[k];
        for (const JeoGarbageLayer& layer : garbage) {
            // Put as a negated range test so that a NaN row is skipped too, before the cast to an
            // index.
            if (!(row >= 0 && row < layer.height)) continue;
            const Tab<double>& spans = layer.rows[int(row)];
            // Spans are read in pairs: with 10, 20, 35, 50 an x of 20 is cleared and an x of 25 is
            // kept. A start without an end is ignored.
            for (int i = 0; i + 1 < spans.count; i += 2)
                if (x >= spans[i] && x <= spans[i + 1]) e.mapped.z[k] = 0.0;
        }
    }
}

void JeoSolver::BuildFOMValue(JeoFOMValue& v) {
    // The values must reach the elements before the node updates below, which run parents first
    // because elements is in pre-order.
    for (int j = 0; j < variableCount; ++j)
        variableElements[size_t(j)]->values[variableDofs[size_t(j)]] = x[size_t(j)];
    for (size_t k = size_t(firstSolved); k < elements.size(); ++k) elements[k]->UpdateNode(false);
    // The value object is reused between trials, so its element results and the cached number are
    // both dropped before it is filled again.
    for (auto& element : v.elements) element->Invalidate();
    v.valid = 0;
    for (size_t k = 0; k < v.elements.size() && size_t(firstSolved) + k < elements.size(); ++k) {
        JeoElement& s = *elements[size_t(firstSolved) + k];
        JeoElementImageState& state = imageStates[k];
        JeoFOMElement* out = v.elements[k].get();
        out->penalty = 0;
        // Mapping comes before masking because the garbage test needs the new positions and clears
        // mapped.z, which would be overwritten by a later mapping.
        JeoMapAllSamples(s);
        if (state.imageFlag && !state.patches.empty()) {
            if (!garbage.empty()) JeoRemoveGarbageSamples(s, state, garbage);
            if (frameImage) JeoAlphaMaskSamples(s, state, *frameImage, alphaMode);
        }
        // Trackers take precedence: an element that has them is not scored by its image patches.
        if (!s.trackers.empty())
            JeoComputeFOMhybrid(s, out);
        else if (state.imageFlag)
            JeoComputeFOMimage(s, state, fomTask.get(), planarImage.get(), out);
        // The penalty is the signed relative error of the distance between the element and the
        // camera pose: with a limit of 200, a distance of 210 gives 0.05 and 190 gives -0.05. The
        // test for a non-zero limit also guards the division.
        if (!(s.freeMask >> 6 & 1) && s.distanceLimit != 0) {
            const double dx = s.net.t[0] - s.cameraPose.t[0];
            const double dy = s.net.t[1] - s.cameraPose.t[1];
            const double dz = s.net.t[2] - s.cameraPose.t[2];
            out->penalty = (std::sqrt(dx * dx + dy * dy + dz * dz) - s.distanceLimit) / s.distanceLimit;
        }
    }
}

double JeoSolver::EvaluateFOMValue(JeoFOMValue& v) {
    if (v.valid) return v.value;
    size_t largest = 0;
    // One scratch buffer, sized for the largest element, serves each NetValue call in turn and
    // does not shrink.
    for (const auto& element : v.elements) largest = std::max(largest, size_t(element->n));
    if (sumScratch.size() < largest) sumScratch.resize(largest);
    double sum = 0, count = 0;
    for (auto& element : v.elements) {
        JeoSumCount net;
        element->NetValue(net, sumScratch.data());
        sum += net.sum;
        count += net.count;
    }
    // Pooling weighs elements by their counts: sums of 6 and 2 over counts of 30 and 10 give 8 /
    // 40 = 0.2.
    v.value = count != 0 ? sum / count : kJeoNothingScored;
    v.valid = 1;
    return v.value;
}
