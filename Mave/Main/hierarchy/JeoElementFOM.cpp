/*
 * Measures how well an element in its current pose agrees with the image and with its trackers.
 * The image part sets up a task and runs it in parallel over the mapped samples, while the tracker
 * part writes pairs of weighted error and weight directly. The alpha step scores nothing; it marks
 * samples invalid according to the frame's matte. All of them work from the element's transforms
 * and mapped samples, which must be up to date for the frame and pose.
 */
#include "Mave/Main/hierarchy/JeoElementFOM.h"

#include <algorithm>
#include <cmath>

#include "Mave/Main/hierarchy/JeoElement.h"
#include "Mave/Main/hierarchy/JeoFOMValue.h"
#include "Mave/Main/hierarchy/JeoPatch.h"
#include "Mave/Main/image/ImgBuffer.h"

void JeoComputeFOMimage(const JeoElement& e, JeoElementImageState& state, JeoComputeFOMTask* task,
                        const ZPImage* image, JeoFOMElement* out) {
    if (!task || !image || state.patches.empty()) return;
    task->element = &e;
    task->fom = out;
    task->image = image;
    task->references = &state.patches;
    task->valueScale = myMask.normaliser / image->whiteLevel;
    task->cos = 1;
    task->sin = 0;
    // Follows the roll of the object in the picture: the first row of the reference orientation is
    // carried to world and camera, and its angle in the camera's xy plane is used. A direction of
    // (0, 1, 0) there gives cos 0 and sin 1.
    if (e.patchRotation) {
        const double* r = state.refOrientation.r[0];
        const Vector inWorld = MapNoTrans({r[0], r[1], r[2]}, e.net);
        const Vector inCamera = MapNoTrans(inWorld, e.worldToCamera);
        const double angle = std::atan2(inCamera.y, inCamera.x);
        task->cos = std::cos(angle);
        task->sin = std::sin(angle);
    }
    const int count = std::min(out->n, e.mapped.count);
    RunParallelTask(task, 0, count, 16);
    // Added rather than assigned, so the count builds up over several calls on one state.
    state.offImageCount += task->offImage.load();
}

void JeoComputeFOMhybrid(const JeoElement& e, JeoFOMElement* out) {
    // Tracker k belongs to sample k, so the shortest of the three lengths bounds the loop.
    const int count = std::min({int(e.trackers.size()), out->n, e.sampleCount});
    for (int k = 0; k < count; ++k) {
        const JeoElement::HybridTracker& t = e.trackers[size_t(k)];
        double error;
        if (t.solved3D) {
            const Vector p = MapNoTrans({e.samples.x[k], e.samples.y[k], e.samples.z[k]}, e.net);
            const double dx = p.x + e.net.t[0] - t.target3D[0];
            const double dy = p.y + e.net.t[1] - t.target3D[1];
            const double dz = p.z + e.net.t[2] - t.target3D[2];
            // Divided by the squared world size, which makes the error independent of the scene's
            // units.
            error = (dx * dx + dy * dy + dz * dz) / (e.worldSize * e.worldSize);
        } else {
            const double dx = e.mapped.x[k] - t.target2D[0];
            const double dy = (e.mapped.y[k] - t.target2D[1]) / e.aspect;
            // Relative to the squared width: 10 pixels off in x at a width of 1000 gives 100 /
            // 1000000 = 0.0001.
            error = (dx * dx + dy * dy) * e.inverseWidth2;
        }
        out->pairs[2 * k] = t.weight * error;
        out->pairs[2 * k + 1] = t.weight;
    }
}

void JeoAlphaMaskSamples(JeoElement& e, const JeoElementImageState& state, const ImgBuffer& frame,
                         int alphaMode) {
    if (alphaMode != 1 && alphaMode != 2) return;
    const int count = std::min(e.mapped.count, int(state.patches.size()));
    for (int k = 0; k < count; ++k) {
        // Samples already invalid or without a patch are left as they are; the mask only removes
        // samples and never revives one.
        if (!JeoSampleValid(e.mapped.z[k]) || !state.patches[size_t(k)]) continue;
        const long x = std::lrint(e.mapped.x[k]);
        const long y = std::lrint(e.mapped.y[k]);
        if (x < 0 || y < 0 || x >= frame.Wid() || y >= frame.Hei()) continue;  // no matte to read
        unsigned char alpha = 0;
        frame.GetAlpha(int(x), int(y), 1, &alpha);
        // The two modes are exact opposites: an alpha of 128 is kept in mode 1 and dropped in mode
        // 2.
        const bool keep = alphaMode == 1 ? alpha >= 128 : alpha < 128;
        if (!keep) e.mapped.z[k] = 0.0;
    }
}
