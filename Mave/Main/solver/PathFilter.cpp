// Low-pass filtering of an object's solved path, distance and field of view over time.

#include "Mave/Main/solver/PathFilter.h"

#include <cmath>

#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/solver/Phase.h"
#include "Mave/Main/solver/SceneRelations.h"

namespace {

// One period of the cosine window spans the full averaging width, so the weights need pi at double
// precision.
constexpr double kPi = 3.14159265358979323846;
constexpr int kPathChannelBits = 0x3f;
constexpr int kFovBit = 0x40;
constexpr int kDistanceBit = 0x80;
// Stored as the status of each rewritten path key and as the valid word of each filtered field of
// view.
constexpr int kKey = 2;

// The six path channels in the order of the filter bits: x, y, z, tilt, pan, roll.
constexpr double HexKey::*kChannels[6] = {&HexKey::x,    &HexKey::y,   &HexKey::z,
                                          &HexKey::tilt, &HexKey::pan, &HexKey::roll};

// The frames a filter works on and their settings.
struct FilterRange {
    int first = 0;
    int count = 0;
    double rate = 0;
    std::vector<double> freq, strength;
};

// Turns the caller's frame limits into a start, a count and per-sample settings. Only negative
// limits fall back to the shot, so 0 is a real frame. Frames 10 to 14 give a count of 5; an end
// before the start gives 0 and empty vectors, and the loops of the callers then do nothing.
FilterRange ResolveRange(Phase& phase, Pint object, int first, int last) {
    const ShInt shot = ShotOf(phase.owner->GetScene(), object);
    FilterRange range;
    range.first = first < 0 ? phase.GetShotStart(shot) : first;
    const int end = last < 0 ? phase.GetShotEnd(shot) : last;
    range.count = end < range.first ? 0 : end - range.first + 1;
    range.rate = phase.GetShotRate(shot);
    // Index k stands for frame first + k here and in the sample vectors of the callers, which
    // keeps settings and samples aligned.
    for (int k = 0; k < range.count; ++k) {
        range.freq.push_back(phase.GetObjFilterFrequency(object, range.first + k));
        range.strength.push_back(phase.GetObjFilterStrength(object, range.first + k));
    }
    return range;
}

Vector Position(const HexKey& key) { return {key.x, key.y, key.z}; }

}  // namespace

void FilterImp(const std::vector<double>& in, std::vector<double>& out, double rate,
               const std::vector<double>& freq, const std::vector<double>& strength) {
    const int n = static_cast<int>(in.size());
    // Samples skipped below keep this copy. The averages read in, so out must be a different
    // vector, or later samples would mix in filtered neighbours.
    out.assign(in.begin(), in.end());
    std::vector<double> weights;
    for (int k = 0; k < n; ++k) {
        const double c = freq[k], g = strength[k];
        if (c == 0 || g == 0) continue;
        // At rate 24 and frequency 5 this is round(4.8 + 0.4) = 5 samples on each side.
        const double halfWidth = std::nearbyint(rate / c + 0.4);
        if (!(halfWidth >= 1)) continue;  // below 1 or not a number
        // Capping by the distance to both ends keeps the window symmetric and its indices in
        // range: with 10 samples, k = 2 cuts a half-width of 5 to 2. It also bounds a huge
        // half-width before the cast to int.
        const double e = std::fmin(halfWidth, std::fmin(k, n - 1 - k));
        if (e < 1) continue;
        const int width = static_cast<int>(e);
        weights.resize(width + 1);
        double sum = in[k], weightSum = 0;
        for (int m = 1; m <= width; ++m) {
            // Equals 0.54 + 0.46 cos(pi m / e), falling from 1 at the centre to 0.08 at the edge.
            // For e = 2 the weights are 0.54 and 0.08.
            weights[m] = 0.54 - 0.46 * std::cos(kPi * (m + e) / e);
            sum += weights[m] * (in[k - m] + in[k + m]);
            weightSum += weights[m];
        }
        // Dividing by the total weight, the centre counting 1, leaves a constant signal unchanged:
        // for e = 2 the total is 1 + 2 x 0.62 = 2.24.
        const double smooth = sum / (1 + 2 * weightSum);
        out[k] = g * smooth + (1 - g) * in[k];
    }
}

// Filters the chosen channels independently and writes solved keys, even when the input had to
// come from the seed path because no solved one exists.
void Phase::FilterPathTrack(Pint object, int first, int last) {
    const int source = GetObjHasHistory(object, 0) ? 0 : 1;
    const int mode = GetObjFilterMode(object);
    if ((mode & kPathChannelBits) == 0) {
        if (mode & kDistanceBit) FilterDistanceTrack(object, first, last);
        return;
    }
    const FilterRange range = ResolveRange(*this, object, first, last);
    std::vector<HexKey> keys(range.count);
    std::vector<double> channels[6];
    HexKey held = {};
    for (int k = 0; k < range.count; ++k) {
        GetObjHex(object, range.first + k, keys[k], source);
        // A frame without a key repeats the last key seen, so a gap does not drag its neighbours'
        // averages towards zero.
        if (keys[k].val != 0) held = keys[k];
        for (int i = 0; i < 6; ++i) channels[i].push_back(held.*kChannels[i]);
    }
    std::vector<double> filtered;
    for (int i = 0; i < 6; ++i) {
        // The shift binds before the mask: mode 0x05 filters x and z and leaves the other channels
        // as read.
        if (!(mode & 1 << i)) continue;
        FilterImp(channels[i], filtered, range.rate, range.freq, range.strength);
        channels[i].swap(filtered);
    }
    for (int k = 0; k < range.count; ++k) {
        // Held values only feed the average; frames that had no key are not given one here.
        if (keys[k].val == 0) continue;
        HexKey key = keys[k];
        for (int i = 0; i < 6; ++i) key.*kChannels[i] = channels[i][k];
        key.val = kKey;
        key.keytypes |= mode & kPathChannelBits;
        SetObjHex(object, range.first + k, key, 0);
    }
    // The path must be refilled before the distance pass, which reads it back at each frame of the
    // range.
    CalcPathSpline(object, 0, 1);
    if (mode & kDistanceBit) FilterDistanceTrack(object, range.first, range.first + range.count - 1);
}

// Smooths how far the object is from its root camera, or from the origin when it is that camera,
// while keeping its direction. All distances are gathered before the first key is written.
void Phase::FilterDistanceTrack(Pint object, int first, int last) {
    if (!(GetObjFilterMode(object) & kDistanceBit)) return;
    const Pint root = RootCameraOf(owner->GetScene(), object);
    if (root < 0) return;
    const bool isCamera = root == object;
    const FilterRange range = ResolveRange(*this, object, first, last);
    std::vector<HexKey> keys(range.count);
    std::vector<Vector> centres(range.count, Vector{0, 0, 0});
    std::vector<double> distances(range.count), filtered;
    for (int k = 0; k < range.count; ++k) {
        GetObjHex(object, range.first + k, keys[k], 2);
        if (!isCamera) {
            HexKey camera;
            GetObjHex(root, range.first + k, camera, 2);
            centres[k] = Position(camera);
        }
        const Vector p = Position(keys[k]);
        distances[k] = std::hypot(p.x - centres[k].x, p.y - centres[k].y, p.z - centres[k].z);
    }
    FilterImp(distances, filtered, range.rate, range.freq, range.strength);
    for (int k = 0; k < range.count; ++k) {
        HexKey key = keys[k];
        const Vector& centre = centres[k];
        // At distance 0 there is no direction to scale along, so the point stays on the centre and
        // the division is avoided. A distance of 10 filtered to 8 gives 0.8, moving an offset of
        // (6, 0, 8) to (4.8, 0, 6.4).
        const double scale = distances[k] == 0 ? 0 : filtered[k] / distances[k];
        key.x = centre.x + (key.x - centre.x) * scale;
        key.y = centre.y + (key.y - centre.y) * scale;
        key.z = centre.z + (key.z - centre.z) * scale;
        key.val = kKey;
        // Clears bits 0-2 and 8-10, then sets bits 0-2: 0x73f becomes 0x03f.
        key.keytypes = (key.keytypes & ~0x707) | 7;
        SetObjHex(object, range.first + k, key, 0);
    }
    CalcPathSpline(object, 0, 1);
}

void Phase::FilterFOVTrack(Pint object, int first, int last) {
    if (!(GetObjFilterMode(object) & kFovBit)) return;
    const FilterRange range = ResolveRange(*this, object, first, last);
    std::vector<double> fovs(range.count), filtered;
    for (int k = 0; k < range.count; ++k) GetObjFOV(object, range.first + k, fovs[k]);
    FilterImp(fovs, filtered, range.rate, range.freq, range.strength);
    // Input was read in full beforehand, so these writes cannot feed back into the average.
    for (int k = 0; k < range.count; ++k) SetObjSolveFOV(object, range.first + k, filtered[k], kKey);
    CalcFOVSpline(object);
}
