// The 3-D look-up stage: every pixel of a rectangle through the frame's colour look-up table.
#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/image/FrameDesc.h"
#include "Mave/Main/image/ImgBuffer.h"
#include "Mave/Main/preproc/ColorMap.h"
#include "Mave/Main/preproc/PrepareImpl.h"
#include "Mave/Main/preproc/RowStage.h"

namespace {

// Sends rows through ColorMap::Lookup in float or 16-bit form; as the map is only read, all
// threads can share it.
class ColorMap3DTask : public ParallelTask {
  public:
    ColorMap3DTask(RowStage& stage, const ColorMap& map, bool isFloat) : stage_(stage), map_(map) {
        // One row of scratch space per thread, in the single vector whose being non-empty tells
        // Run the format.
        const size_t n = static_cast<size_t>(stage.Threads()) * stage.Width();
        if (isFloat)
            floatRows_.resize(n);
        else
            wordRows_.resize(n);
    }

    void Run(int first, int count, int thread) override {
        // Looks up in place, which Lookup permits, and picks its overload by the row type.
        const auto lookup = [this](auto* row, int n) { map_.Lookup(row, row, n); };
        if (!floatRows_.empty())
            stage_.Transform(first, count, thread, floatRows_, lookup);
        else
            stage_.Transform(first, count, thread, wordRows_, lookup);
    }

  private:
    RowStage& stage_;
    // Borrowed, so the frame description must keep the map alive until the rows are done.
    const ColorMap& map_;
    std::vector<FPixel> floatRows_;
    std::vector<Pixel> wordRows_;
};

}  // namespace

ImgBuffer* PrepareImpl::ColorMap3D(int parallel, ImgBuffer* image, int& inputShared,
                                   const QvRect& rect) const {
    // Without a map the image passes through and inputShared stays as it was.
    if (!desc || !desc->colorMap) return image;
    RowStage stage(image, inputShared, rect);
    if (stage.Empty()) return image;
    ColorMap3DTask task(stage, *desc->colorMap, image->IsFloat() != 0);
    stage.RunRows(&task, parallel);
    return stage.Finish(inputShared);
}
