/*
 * Splits a processor's work over host threads and carries exceptions back to the caller.
 * multiThread hands the suite runShare and a shared Run; each share calls multiThreadFunction, and
 * a throw is parked in Run until the suite call returns.
 */
#include "Plugins/OpenFX/Support/MultiThread.h"

#include <exception>
#include <mutex>

#include "Plugins/OpenFX/Support/Exceptions.h"
#include "Plugins/OpenFX/Support/Suites.h"

namespace OFX {
namespace MultiThread {
namespace {

// Lives on multiThread's stack, which works because the suite call blocks until the shares finish.
struct Run {
    Processor* processor;
    std::mutex mutex;
    std::exception_ptr failure;
};

// Called on the host's threads: nothing may unwind into the host.
void runShare(unsigned threadIndex, unsigned threadCount, void* arg) {
    Run* run = static_cast<Run*>(arg);
    try {
        run->processor->multiThreadFunction(threadIndex, threadCount);
    } catch (...) {
        std::lock_guard<std::mutex> lock(run->mutex);
        // The first failure is kept; later ones are dropped.
        if (!run->failure) run->failure = std::current_exception();
    }
}

}  // namespace

void Processor::multiThread(unsigned threadCount) {
    const OfxMultiThreadSuiteV1* suite = suites().multiThread;
    if (threadCount == 0) threadCount = getNumCPUs();
    if (!suite || threadCount <= 1) {
        multiThreadFunction(0, 1);
        return;
    }
    Run run{this, {}, nullptr};
    const OfxStatus status = suite->multiThread(runShare, threadCount, &run);
    // Checked before the host's status, so the share's own exception wins.
    if (run.failure) std::rethrow_exception(run.failure);
    throwSuiteStatusException(status);
}

unsigned getNumCPUs() {
    const OfxMultiThreadSuiteV1* suite = suites().multiThread;
    unsigned count = 0;
    if (!suite || suite->multiThreadNumCPUs(&count) != kOfxStatOK || count == 0) return 1;
    return count;
}

bool isSpawnedThread() {
    const OfxMultiThreadSuiteV1* suite = suites().multiThread;
    return suite && suite->multiThreadIsSpawnedThread() != 0;
}

}  // namespace MultiThread
}  // namespace OFX
