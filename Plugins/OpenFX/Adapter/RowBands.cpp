/*
 * Splits a row range with integer arithmetic so that neighbouring bands meet exactly, and makes
 * one direct call when threads would not help or cannot be had.
 */
#include "Plugins/OpenFX/Adapter/RowBands.h"

#include <algorithm>
#include <cstdint>

#include "Plugins/OpenFX/Support/Exceptions.h"

namespace OfxAdapter {

void RowBandProcessor::multiThreadFunction(unsigned index, unsigned threads) {
    if (threads == 0) return;
    // Ten rows on three threads give 0..3, 3..6 and 6..10. The 64-bit product keeps count times
    // index from overflowing.
    const int start = int(int64_t(count_) * index / threads);
    const int end = int(int64_t(count_) * (index + 1) / threads);
    if (end <= start) return;
    fn_(first_ + start, end - start);
}

void forEachRowBand(int first, int count, const std::function<void(int, int)>& fn) {
    if (count <= 0 || !fn) return;
    const unsigned processors = OFX::MultiThread::getNumCPUs();
    if (count == 1 || processors < 2 || OFX::MultiThread::isSpawnedThread()) {
        fn(first, count);
        return;
    }
    RowBandProcessor processor(first, count, fn);
    try {
        processor.multiThread(std::min(processors, unsigned(count)));
    } catch (const OFX::Exception::Suite&) {
        fn(first, count);
    }
}

}  // namespace OfxAdapter
