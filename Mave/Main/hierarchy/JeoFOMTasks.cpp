/*
 * Cuts and scores the image patches of an element's samples in loops the pool can split.
 * JeoRefPatTask fills a patch set, and JeoComputeFOMTask compares current patches with such a set
 * and writes pairs for JeoFOMElement to reduce. The scoring task's pointers, scale and rotation
 * must be set before Run.
 */
#include "Mave/Main/hierarchy/JeoFOMTasks.h"

#include <algorithm>

#include "Mave/Main/hierarchy/JeoElement.h"
#include "Mave/Main/hierarchy/JeoFOMValue.h"
#include "Mave/Main/hierarchy/JeoPatch.h"

JeoComputeFOMTask::JeoComputeFOMTask(int channels)
    : workerCount(task_server ? std::max(ParallelServer::numThreads(), 1) : 1) {
    for (int k = 0; k < workerCount; ++k) samplePatches.emplace_back(NewJeoPatch(channels));
}

void JeoComputeFOMTask::Run(int first, int count, int thread) {
    ZPImage* patch = samplePatches[size_t(thread)].get();
    const bool rotate = element->patchRotation != 0;
    for (int k = first; k < first + count; ++k) {
        double* pair = fom->pairs + 2 * k;
        // Zeroed first, so each continue below leaves the sample with weight 0 and out of the sum.
        pair[0] = pair[1] = 0;
        const ZPImage* reference = (*references)[size_t(k)].get();
        if (!JeoSampleValid(element->mapped.z[k]) || !reference || !patch) continue;
        const double x = element->mapped.x[k];
        const double y = element->mapped.y[k];
        if (rotate ? JeoSampleRot(x, y, cos, sin, image, patch) : JeoSampleNR(x, y, image, patch)) {
            // Relaxed order is enough: workers only ever store 1 and publish no other data through
            // the flag.
            offImage.store(1, std::memory_order_relaxed);
            continue;
        }
        pair[0] = JeoMaskFOM(reference, patch, myMask.mask) * valueScale;
        pair[1] = 1;
    }
}

void JeoRefPatTask::Run(int first, int count, int /*thread*/) {
    for (int k = first; k < first + count; ++k) {
        if (!JeoSampleValid(element_->mapped.z[k])) continue;
        std::unique_ptr<ZPImage> patch(NewJeoPatch(image_->channels));
        if (patch && !JeoSampleNR(element_->mapped.x[k], element_->mapped.y[k], image_, patch.get()))
            (*out_)[size_t(k)] = std::move(patch);
    }
}
