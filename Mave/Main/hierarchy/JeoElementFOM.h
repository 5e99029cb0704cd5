#pragma once
// The figure of merit of one hierarchy element at its current pose: image patches against reference
// patches, or hybrid trackers against their targets, and the alpha-matte rejection of samples. Values are
// lower-is-better; the reduction is JeoFOMElement::NetValue. Solver thread only (the image terms run
// their samples on the pool).

#include "Mave/Main/hierarchy/JeoFOMTasks.h"
#include "Mave/Main/numerics/Transform.h"

class ImgBuffer;
class JeoElement;
class JeoFOMElement;

// What an image-tracked element keeps beside its element while it is tracked.
struct JeoElementImageState {
    int imageFlag = 0;          // the element contributes an image figure of merit
    int offImageCount = 0;      // evaluations of the frame during which a sample had left the image
    JeoPatchSet patches;        // reference patches; empty: none made
    JeoPatchSet secondPatches;  // unfiltered patches for the second careful pass
    Transform refOrientation;   // camera pose times inverse net transform on the reference frame
};

// Scores every sample of e into out through task (the frame's task, image its planar image): the
// mask-weighted mean absolute difference in units of the image's white level, summed over planes. With
// patch rotation the current patches turn with the element's rotation about the camera axis since the
// reference frame. Raises state.offImageCount once the task saw a sample leave the image. Nothing
// without a task or without reference patches.
void JeoComputeFOMimage(const JeoElement& e, JeoElementImageState& state, JeoComputeFOMTask* task,
                        const ZPImage* image, JeoFOMElement* out);

// Pair k of out for hybrid tracker k of e, weight w: (w × normalised squared error, w). 3-D trackers
// compare sample k moved by the net transform with the 3-D target in camera world sizes; 2-D trackers
// compare mapped sample k with the 2-D target in image widths, y divided by the shot aspect.
void JeoComputeFOMhybrid(const JeoElement& e, JeoFOMElement* out);

// Clears the validity word of every valid sample with a reference patch that the matte rejects: mode 1
// keeps alpha of 128 and above, mode 2 below 128, other modes keep all.
void JeoAlphaMaskSamples(JeoElement& e, const JeoElementImageState& state, const ImgBuffer& frame,
                         int alphaMode);
