#pragma once
// Rows of a render split into one contiguous band per host processor and run on the host's threads.

#include <functional>

#include "Plugins/OpenFX/Support/MultiThread.h"

namespace OfxAdapter {

// Runs fn(first + start, end - start) with start = count * index / threads and end = count * (index + 1)
// / threads for its share index of threads.
class RowBandProcessor : public OFX::MultiThread::Processor {
  public:
    RowBandProcessor(int first, int count, const std::function<void(int, int)>& fn)
        : first_(first), count_(count), fn_(fn) {}

    void multiThreadFunction(unsigned index, unsigned threads) override;

  private:
    int first_;
    int count_;
    const std::function<void(int, int)>& fn_;
};

// Calls fn(bandFirst, bandCount) for disjoint bands covering rows first .. first + count - 1: one band
// per host processor (never more bands than rows) on the host's threads, or the whole range on the
// calling thread for one row, one processor, or a caller that is itself one of the host's spawned
// threads. When the host cannot run the threads, the whole range runs on the calling thread. Nothing for
// count <= 0 or an empty fn. An exception from fn propagates.
void forEachRowBand(int first, int count, const std::function<void(int, int)>& fn);

}  // namespace OfxAdapter
