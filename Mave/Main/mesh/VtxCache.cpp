/*
 * Turns the stored points of one frame into mesh positions, and releases the file resources an
 * entry holds. Both Produce forms run the same template, which picks the frame once and then, for
 * each output point, looks up the source, decodes three floats, swaps axes and scales. Missing
 * data gives zeros, so the output is always filled when there is a buffer and a positive count.
 */
#include "Mave/Main/mesh/VtxCache.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Mave/Main/numerics/Vector.h"
#include "Mave/Main/numerics/Vector3f.h"

namespace {

// Copies bytes, so the address need not be aligned. Reversed, the bytes 3F 80 00 00 become 00 00
// 80 3F, which is 1.0 on a little-endian processor.
float ReadFloat(const unsigned char* at, bool reversed) {
    unsigned char bytes[4];
    std::memcpy(bytes, at, 4);
    if (reversed) {
        const unsigned char b0 = bytes[0], b1 = bytes[1];
        bytes[0] = bytes[3];
        bytes[1] = bytes[2];
        bytes[2] = b1;
        bytes[3] = b0;
    }
    float value;
    std::memcpy(&value, bytes, 4);
    return value;
}

// The shared body of the two Produce forms; Real is the output's component type.
template <class Out, class Real>
void ProducePoints(const VtxCache& c, int frame, int count, Out* out, const int* map, const Vector& scale,
                   int axisSwap) {
    if (!out || count <= 0) return;
    const unsigned char* points = nullptr;
    if (c.frameTable && c.frameCount > 0) {
        int i = frame - c.firstFrame;
        // With first frame 10 and five frames, frame 8 uses entry 0 and frame 20 uses entry 4.
        if (i < 0) i = 0;
        if (i > c.frameCount - 1) i = c.frameCount - 1;
        points = c.frameTable[i];
    }
    const bool scaled = scale.x != 1 || scale.y != 1 || scale.z != 1;
    const Real sx = static_cast<Real>(scale.x), sy = static_cast<Real>(scale.y),
               sz = static_cast<Real>(scale.z);
    for (int j = 0; j < count; ++j) {
        const int source = map ? map[j] : j;
        if (!points || source < 0 || source >= c.pointCount) {
            out[j] = {0, 0, 0};
            continue;
        }
        // The product is taken in 64 bits, as 12 * source can exceed an int.
        const unsigned char* record = points + int64_t{12} * source;
        const bool reversed = c.bigEndian != 0;
        const Real x = ReadFloat(record, reversed), y = ReadFloat(record + 4, reversed),
                   z = ReadFloat(record + 8, reversed);
        // The swap comes before the scale, so scale.z applies to the stored y: (1, 2, 3) with
        // scale (1, 1, 2) gives (1, -3, 4).
        Out p = axisSwap ? Out{x, -z, y} : Out{x, y, z};
        if (scaled) p = {p.x * sx, p.y * sy, p.z * sz};
        out[j] = p;
    }
}

}  // namespace

VtxCache::VtxCache(const RString& name) : name(name) {}

VtxCache::~VtxCache() {
    if (mappedAddress) munmap(mappedAddress, mappedLength);
    // Descriptor 0 is a valid one, so only negative values mean that no file is open.
    if (fd >= 0) close(fd);
    std::free(frameTable);
}

void VtxCache::Produce(int frame, const RString&, int count, Vector3f* out, const int* map,
                       const Vector& scale, int axisSwap) const {
    ProducePoints<Vector3f, float>(*this, frame, count, out, map, scale, axisSwap);
}

void VtxCache::Produce(int frame, const RString&, int count, Vector* out, const int* map, const Vector& scale,
                       int axisSwap) const {
    ProducePoints<Vector, double>(*this, frame, count, out, map, scale, axisSwap);
}
