#pragma once
// The preparation of one frame as its descriptor describes it, for the frame sources.
//
// A frame whose descriptor asks for no preparation is handed through; the others go through the
// preprocessor (PrepareImpl).

class FrameDesc;
class ImgBuffer;

// Passed by the frame fetcher as the preparation option; nothing sets it.
extern int prep_ui_active;

// 1 when preparing under desc leaves a frame as it was read: whole frames (interlace 0, or 1 and 2
// whose joined fields are the frame), the read sample type kept, resolution setting 0 or 1, no
// warp, blur, high-pass, denoise, padding, region, colour, levels, curves, channel, inversion or
// mirroring.
int NeedsNoPreparation(const FrameDesc& desc);

// The frame prepared under desc (option and flags as ShotPrepare takes parallel and options): the
// frame itself when nothing applies. With keepInput 0 the preparation takes the frame over (freed
// when not returned); with 1 the frame stays the caller's.
ImgBuffer* PrepareShotFrame(int option, const FrameDesc& desc, ImgBuffer* frame, int keepInput, int flags);
