#pragma once
// Solves one frame of one sub-hierarchy. Starting at an element it climbs to the highest ancestor its
// evidence reaches (an element whose affect-parent bin is on at the frame is solved with its parent) and
// varies the free DOFs of that top element and of every descendant reached through affect-parent links;
// ancestors above the top stay fixed as context. One thread uses a solver; it borrows the elements.

#include <memory>
#include <vector>

#include "Mave/Base/Tab.h"
#include "Mave/Main/facets/SceneIndex.h"
#include "Mave/Main/hierarchy/JeoElementFOM.h"
#include "Mave/Main/hierarchy/JeoVarMet.h"

class ImgBuffer;
class QvoI;

// Per image row, the x intervals (start, end pairs) that a garbage spline covers.
struct JeoGarbageLayer {
    std::unique_ptr<Tab<double>[]> rows;
    int height = 0;
};

// Maps all samples of e at its current pose (blocks of 64, then the rest) and remakes its mapped box.
void JeoMapAllSamples(JeoElement& e);

// Clears the validity word of every valid sample of e with a reference patch whose position lies in a
// span (ends included) of its row, y rounded to the nearest row (ties to even), of any layer.
void JeoRemoveGarbageSamples(JeoElement& e, const JeoElementImageState& state,
                             const std::vector<JeoGarbageLayer>& garbage);

// The figure of merit of an evaluation that scored nothing: far above any real one.
constexpr double kJeoNothingScored = 1e6;

class JeoSolver : public JeoVarMet {
  public:
    // direction 1 or more tracks forward (references lie at earlier frames), 0 or less backward, -99
    // evaluates; refit non-zero recomputes an object's path spline after its transform key is written.
    JeoSolver(JeoElement* e, int frame, int direction, int refit);
    ~JeoSolver() override;

    // The frame solve: true when it ran, no sample left the image at the solved pose and every
    // sub-solve succeeded; in tracking mode also only when the solved elements' fault (set on each of
    // them) is none. No key is written of a pose that is not finite. keyRef is handed to the transform
    // key when there are no variables.
    bool Solve(bool evaluate, int keyRef);

    // Appends e, reads its locks at the frame and adds a variable per free pose DOF, then does the same
    // for each child that affects its parent at the frame (pre-order: parents before children).
    void AddVars(JeoElement* e);
    // The reference key frame of the object: the greatest key frame before the frame when tracking
    // forward, the smallest after it otherwise; -1 when there is none.
    int RefFrame(Pint object) const;
    // Makes the frame a key frame of e's object whose unlocked DOF channels hold e's values, and does
    // the same for every child that affects its parent.
    void SetKey(JeoElement* e);

    double MinV(int i) override { return lower[size_t(i)]; }
    double MaxV(int i) override { return upper[size_t(i)]; }
    // The value at the current x: DOFs set, transforms updated, samples mapped and masked, each solved
    // element scored by its hybrid trackers or its image patches, distance penalties set.
    void BuildFOMValue(JeoFOMValue& v) override;
    // The sum of the elements' sums over the sum of their counts, cached in v. A value in which every
    // sample was lost (no count) scores kJeoNothingScored, so that the search never takes a pose that
    // leaves all samples off the image for a perfect one.
    double EvaluateFOMValue(JeoFOMValue& v) override;
    double DELTA() override { return 2e-6; }

    // The image state kept beside solved element k (k counts from the first solved element).
    JeoElementImageState& ImageState(int k) { return imageStates[size_t(k)]; }

    QvoI* context = nullptr;
    int shot = -1;
    int frame = 0;
    int direction = 0;
    int refit = 0;
    int firstSolved = 0;
    std::vector<JeoElement*> elements;  // ancestors of the top (root first), then the solved elements
    int variableCount = 0;
    std::vector<JeoElement*> variableElements;
    std::vector<int> variableDofs;
    std::vector<double> lower, upper;
    std::vector<JeoSumCount> sumScratch;
    ImgBuffer* frameImage = nullptr;  // a counted reference while the image terms are built
    std::unique_ptr<ZPImage> planarImage;
    std::unique_ptr<JeoComputeFOMTask> fomTask;
    int alphaMode = 0;
    std::vector<JeoGarbageLayer> garbage;

  protected:
    std::vector<int> FOMElementSizes() override;

  private:
    std::vector<JeoElementImageState> imageStates;
};
