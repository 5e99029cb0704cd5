#pragma once
// One vertex-cache file, kept by name: an animation giving the positions of a mesh's points at every
// frame. Each frame's points are consecutive records of three 32-bit IEEE floats x, y, z (12 bytes), in
// this processor's byte order or, with bigEndian set, byte-reversed. An entry starts closed (no frames,
// nothing mapped); whatever fills it owns its mapping and file until the entry is destroyed.

#include <cstddef>

#include "Mave/Base/RString.h"

struct Vector;
struct Vector3f;

class VtxCache {
  public:
    // A closed entry for the file name.
    explicit VtxCache(const RString& name);
    // Unmaps the data, closes the file when fd is 0 or more, frees the frame table.
    ~VtxCache();
    VtxCache(const VtxCache&) = delete;
    VtxCache& operator=(const VtxCache&) = delete;

    // Copies the points of a frame into out[0] to out[count - 1]. The frame is clamped to the file's
    // frames; out[j] is point map[j] (point j without a map), (0, 0, 0) for a negative entry or a point
    // at or past pointCount. With axisSwap non-zero a point (x, y, z) becomes (x, -z, y). Unless scale
    // is exactly (1, 1, 1) each component is then multiplied by the scale of its axis: in float with
    // the scale rounded to float for Vector3f, in double for Vector. The mesh name is not used. An
    // entry without frames gives zeros.
    void Produce(int frame, const RString& meshName, int count, Vector3f* out, const int* map,
                 const Vector& scale, int axisSwap) const;
    void Produce(int frame, const RString& meshName, int count, Vector* out, const int* map,
                 const Vector& scale, int axisSwap) const;

    RString name;        // compared byte for byte with mesh field 74
    int firstFrame = 0;  // scene frame of the file's first frame
    int frameCount = 0;  // frames in the file
    int pointCount = 0;  // point records in every frame; served only when both counts are non-zero
    const unsigned char** frameTable = nullptr;  // frameCount entries (malloc), each frame's first point
    int bigEndian = 0;                           // non-zero: floats stored byte-reversed
    void* mappedAddress = nullptr;               // the file's mapping, or null
    size_t mappedLength = 0;
    int fd = -1;  // -1 when no file is open
};
