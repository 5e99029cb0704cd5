#pragma once
// The pooled loops of the hierarchy's image figure of merit: reference patches cut on the reference frame
// and per-sample patch differences on the current frame. Both run over an element's samples in chunks of
// 16; each worker writes only its own range and its own scratch patch, so results do not depend on the
// thread count.

#include <atomic>
#include <memory>
#include <vector>

#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/planar/ZPImage.h"

class JeoElement;
class JeoFOMElement;

using JeoPatchSet = std::vector<std::unique_ptr<ZPImage>>;  // one per sample, null where none

// Scores samples against their reference patches; one task per frame.
class JeoComputeFOMTask : public ParallelTask {
  public:
    // One scratch patch of that many planes per worker of the pool (one without a pool).
    explicit JeoComputeFOMTask(int channels);

    // Pair k of fom: (masked difference of the current patch at mapped sample k and reference patch k
    // times valueScale, 1), or (0, 0) for a sample that is invalid, has no reference patch or whose
    // patch leaves the image, which also raises offImage.
    void Run(int first, int count, int thread) override;

    int workerCount;
    std::vector<std::unique_ptr<ZPImage>> samplePatches;
    std::atomic<int> offImage{0};  // set only by workers; cleared only here, at construction
    JeoFOMElement* fom = nullptr;
    const JeoElement* element = nullptr;
    const ZPImage* image = nullptr;
    const JeoPatchSet* references = nullptr;
    double valueScale = 0;
    double cos = 1;
    double sin = 0;
};

// Cuts, from the reference frame's image, the unrotated patch of every valid sample of element.
class JeoRefPatTask : public ParallelTask {
  public:
    JeoRefPatTask(const JeoElement* element, const ZPImage* image, JeoPatchSet* out)
        : element_(element), image_(image), out_(out) {}
    // out has one entry per sample; an entry stays null where the patch would leave the image.
    void Run(int first, int count, int thread) override;

  private:
    const JeoElement* element_;
    const ZPImage* image_;
    JeoPatchSet* out_;
};

// True when the validity word of a mapped sample marks it valid (not 0.0; NaN patterns count as valid).
inline bool JeoSampleValid(double word) { return !(word == 0.0); }
