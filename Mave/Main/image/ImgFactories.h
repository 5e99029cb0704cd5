#pragma once
// Factories of the storage buffers, the buffer of a model's kind, the thin copy and the window.
// Every factory returns a new buffer of reference count 0 and never null: when the pixel block
// cannot be had (memory runs out, or it would exceed 2^31 - 1 bytes) an EmptyImgBuffer of the
// requested size in the interface colour 403 "Empty images" stands in. pixels, when given, are used
// without a size check and owned when own is nonzero (they must then come from malloc); otherwise
// the block comes from the recycler s_last or malloc, with undefined contents. Float kinds take
// their scaling as given. Safe from any thread.

class ImgBuffer;
class ImgCapsule;

// 8-bit colour (Generic24), 16-bit colour (Generic48), half colour (GenericHalf, blocks from the
// half recycler s_lastHalf), float colour (GenericFloat).
ImgBuffer* MakeGenericImgBuffer(int width, int height, void* pixels, int own);
ImgBuffer* MakeGenericImgBuffer16(int width, int height, void* pixels, int own);
ImgBuffer* MakeGenericHalfImgBuffer(int width, int height, float scaling, void* pixels, int own);
ImgBuffer* MakeGenericFloatImgBuffer(int width, int height, float scaling, void* pixels, int own);
// 8-bit (Mono24), 16-bit (Mono48), half (MonoHalf) and float (MonoFloat) single channel.
ImgBuffer* MakeMonoImgBuffer(int width, int height, void* pixels, int own);
ImgBuffer* MakeMonoImgBuffer16(int width, int height, void* pixels, int own);
ImgBuffer* MakeMonoHalfImgBuffer(int width, int height, float scaling, void* pixels, int own);
ImgBuffer* MakeMonoFloatImgBuffer(int width, int height, float scaling, void* pixels, int own);

// The placeholder for an image that cannot be had: an EmptyImgBuffer in interface colour 403
// (0x00BBGGRR; 0x1F1F1F while there is no preference store).
ImgBuffer* MakePlaceholderImgBuffer(int width, int height);

// A new buffer of model's kind (sample type, colour or single channel, scaling) over its own block,
// with no alpha plane and source type -1, carrying model's metadata.
ImgBuffer* MakeMatchingBuffer(int width, int height, ImgBuffer* model);

// A buffer of source's kind over source's pixels and alpha plane, read and written in place: it
// holds one reference on source (its real owner) until destroyed or made independent by
// EnsureOwned. Float kinds get scaling 1 whatever the source's. Source type = the source's sample
// type; metadata imported. Null for a null source, one without storage (views, empty buffers) or
// a layout it does not know.
ImgBuffer* MakeThinCopy(ImgBuffer* source);

// A width x height window that owns inner, shown at (x, y) (see ImgCapsule).
ImgCapsule* EncapsulateImgBuffer(ImgBuffer* inner, int width, int height, int x, int y);
