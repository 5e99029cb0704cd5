#include "RenderedShot.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <utility>

#include "Mave/Main/solver/ObjTrace.h"
#include "SequenceFiles.h"
#include "tests/Mave/Main/tracker/SearchAccuracy.h"

namespace {

constexpr int kSupersample = 2;         // samples a side of each pixel
constexpr double kEdgeSoftness = 0.15;  // of a tile: its edges ramp over this width
constexpr int kBorderPixels = 30;       // features keep this far inside the image

struct Box {
    Vector lo, hi;
};

// Box faces lie on tile edges, so their own tile corners are features too.
const Box kBoxes[] = {
    {{-4.0, 2.0, 0.0}, {-2.0, 4.0, 2.0}},
    {{0.0, 5.0, 0.0}, {2.0, 7.0, 3.0}},
    {{2.0, -1.0, 0.0}, {4.0, 1.0, 2.0}},
};

double Dot(const Vector& a, const Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vector Minus(const Vector& a, const Vector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vector Along(const Vector& o, const Vector& d, double t) {
    return {o.x + t * d.x, o.y + t * d.y, o.z + t * d.z};
}
double Axis(const Vector& v, int k) { return k == 0 ? v.x : k == 1 ? v.y : v.z; }

// The first surface a ray o + t d meets: t, the axis of its normal and the surface (-1 for none).
struct Hit {
    double t = INFINITY;
    int axis = -1;
    int surface = -1;  // 0 the ground, 1 + box index
};

void HitBox(const Box& box, int index, const Vector& o, const Vector& d, Hit* hit) {
    double enter = -INFINITY, leave = INFINITY;
    int enterAxis = -1;
    for (int k = 0; k < 3; ++k) {
        const double dk = Axis(d, k), ok = Axis(o, k);
        if (dk == 0) {
            if (ok < Axis(box.lo, k) || ok > Axis(box.hi, k)) return;
            continue;
        }
        double t0 = (Axis(box.lo, k) - ok) / dk, t1 = (Axis(box.hi, k) - ok) / dk;
        if (t0 > t1) std::swap(t0, t1);
        if (t0 > enter) {
            enter = t0;
            enterAxis = k;
        }
        leave = std::min(leave, t1);
    }
    if (enter <= leave && enter > 0 && enter < hit->t) *hit = {enter, enterAxis, 1 + index};
}

Hit Cast(const Vector& o, const Vector& d) {
    Hit hit;
    if (d.z < 0) hit = {-o.z / d.z, 2, 0};
    for (int i = 0; i < static_cast<int>(std::size(kBoxes)); ++i) HitBox(kBoxes[i], i, o, d, &hit);
    return hit;
}

// A number in [0, 1) from the two indices and the surface.
double Hash(long i, long j, int surface) {
    uint32_t h = static_cast<uint32_t>(i) * 73856093u ^ static_cast<uint32_t>(j) * 19349663u ^
                 static_cast<uint32_t>(surface) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return (h & 0xffff) / 65536.0;
}

// A tile's gray, in [0.1, 0.9]. The tiles come in blocks of two by two about the corners of even
// indices; in each block the diagonal tiles share a gray, so the block is symmetric about its centre and
// a pattern match there stays centred however the view turns, shears or scales it.
double TileGray(long i, long j, int surface) {
    const long bi = (i + 1) >> 1, bj = (j + 1) >> 1;  // the block of corner (2 bi, 2 bj)
    const bool diagonal = ((i ^ j) & 1) == 0;
    const double mid = 0.4 + 0.2 * Hash(bi, bj, surface);
    const double contrast = (0.15 + 0.15 * Hash(bj, bi, surface + 7)) * (diagonal ? 1 : -1);
    return mid + contrast;
}

// Along one axis: the tile at a, the neighbour it blends with near an edge, and the weight of its own.
struct Blend {
    long own, other;
    double weight;
};

Blend BlendAt(double a, double tile) {
    const double cell = std::floor(a / tile), within = a / tile - cell;
    const long own = static_cast<long>(cell);
    const long other = within < 0.5 ? own - 1 : own + 1;
    const double ramp = std::min(1.0, std::min(within, 1 - within) / (kEdgeSoftness / 2));
    return {own, other, 0.5 + 0.5 * ramp};
}

double Shade(const Hit& hit, const Vector& p, double tile) {
    if (hit.axis < 0) return 0.5;
    const int ka = hit.axis == 0 ? 1 : 0, kb = hit.axis == 2 ? 1 : 2;
    const Blend a = BlendAt(Axis(p, ka), tile), b = BlendAt(Axis(p, kb), tile);
    double gray = 0;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            gray += (i ? 1 - a.weight : a.weight) * (j ? 1 - b.weight : b.weight) *
                    TileGray(i ? a.other : a.own, j ? b.other : b.own, hit.surface);
    return gray;
}

// The world direction of image point uv at a camera of rotation r, focal scale and image aspect.
Vector RayOf(const QvPoint& uv, const Rot3& r, double scale, double aspect) {
    const Vector inCam{uv.x / scale, -uv.y / (scale * aspect), -1};
    return Transposed(r) * inCam;
}

double Length(const Vector& v) { return std::sqrt(Dot(v, v)); }

}  // namespace

RenderedShot::RenderedShot() {
    for (int f = 0; f < frames; ++f) {
        const double t = f / (frames - 1.0);
        const Vector pos{-2.5 + 5 * t, -8 + 1.2 * std::sin(M_PI * t), 4.5 + 0.8 * t};
        const Vector target{0.3 * std::sin(M_PI * t), 2, 0.5};
        const Vector d = Minus(target, pos);
        const double n = Length(d);
        Rot3 r;
        RfromTPR(r, {std::asin(d.z / n), std::atan2(-d.x, d.y), 0.03 * std::sin(2 * M_PI * t)}, kKindCamera);
        camPos.push_back(pos);
        camRot.push_back(r);
    }
    Vector centre{0, 0, 0};
    for (const Vector& p : camPos) centre = Along(centre, p, 1.0 / frames);

    // The corners of even tile indices on the near ground and the box sides, with the axis of their
    // surface's normal (far and flat-on ones are too foreshortened for a pattern box); each kept where it
    // and its neighbourhood are seen, unhidden, at every frame.
    const double step = 2 * tileMetres;
    std::vector<std::pair<Vector, int>> candidates;
    for (double x = -4; x <= 4; x += step)
        for (double y = -3; y <= 3; y += step) candidates.push_back({{x, y, 0}, 2});
    auto onGrid = [step](double c) { return std::fabs(c / step - std::round(c / step)) < 1e-9; };
    for (const Box& b : kBoxes)
        for (double x = b.lo.x; x <= b.hi.x + 1e-9; x += tileMetres)
            for (double y = b.lo.y; y <= b.hi.y + 1e-9; y += tileMetres)
                for (double z = b.lo.z + tileMetres; z < b.hi.z; z += tileMetres) {
                    const bool onX = x == b.lo.x || x == b.hi.x, onY = y == b.lo.y || y == b.hi.y;
                    if (onX != onY && onGrid(z) && onGrid(onX ? y : x))
                        candidates.push_back({{x, y, z}, onX ? 0 : 1});
                }
    const double reach = 0.6 * tileMetres;
    for (const auto& [p, normal] : candidates) {
        bool kept = true;
        for (int f = 0; f < frames && kept; ++f) {
            QvPoint uv;
            const QvPoint px = PixelOf(Project(p, f, &uv) ? uv : QvPoint{9, 9}, width, height);
            kept = px.x > kBorderPixels && px.x < width - kBorderPixels && px.y > kBorderPixels &&
                   px.y < height - kBorderPixels;
            for (int k = 0; k < 3 && kept; ++k)
                for (double side : {-reach, reach}) {
                    if (k == normal) continue;
                    const Vector q{p.x + (k == 0) * side, p.y + (k == 1) * side, p.z + (k == 2) * side};
                    // Cast along camera to q, so the surface at q is met at 1 when nothing hides it.
                    if (std::fabs(Cast(camPos[f], Minus(q, camPos[f])).t - 1) > 1e-6) kept = false;
                }
        }
        if (kept) features.push_back(p);
    }
    for (const Vector& p : features) sceneSize = std::max(sceneSize, Length(Minus(p, centre)));
}

bool RenderedShot::Project(const Vector& p, int f, QvPoint* uv) const {
    const Vector v = camRot[f] * Minus(p, camPos[f]);
    if (v.z >= 0) return false;
    const double scale = 1 / std::tan(fovRad / 2), aspect = static_cast<double>(width) / height;
    *uv = {scale * v.x / -v.z, -scale * aspect * v.y / -v.z};
    return true;
}

std::string RenderedShot::FramePath(const std::string& folder, int f) const {
    char name[32];
    std::snprintf(name, sizeof name, "/shot_%03d.png", f + 1);
    return folder + name;
}

bool RenderedShot::WriteFrames(const std::string& folder) const {
    const double scale = 1 / std::tan(fovRad / 2), aspect = static_cast<double>(width) / height;
    std::atomic<int> next{0};
    std::atomic<bool> ok{true};
    auto work = [&] {
        std::vector<uint16_t> samples(static_cast<size_t>(width) * height);
        for (int f = next++; f < frames; f = next++) {
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    double sum = 0;
                    for (int sy = 0; sy < kSupersample; ++sy)
                        for (int sx = 0; sx < kSupersample; ++sx) {
                            const QvPoint pixel{x - 0.5 + (sx + 0.5) / kSupersample,
                                                y - 0.5 + (sy + 0.5) / kSupersample};
                            const QvPoint uv{2 * (pixel.x + 0.5) / width - 1,
                                             2 * (pixel.y + 0.5) / height - 1};
                            const Vector d = RayOf(uv, camRot[f], scale, aspect);
                            const Hit hit = Cast(camPos[f], d);
                            sum += Shade(hit, Along(camPos[f], d, hit.t), tileMetres);
                        }
                    const double v = sum / (kSupersample * kSupersample);
                    samples[static_cast<size_t>(y) * width + x] =
                        static_cast<uint16_t>(std::lround(std::clamp(v, 0.0, 1.0) * 65535));
                }
            if (!sequencefiles::WritePng16(FramePath(folder, f), width, height, 1, samples)) ok = false;
        }
    };
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i) workers.emplace_back(work);
    for (std::thread& w : workers) w.join();
    return ok;
}
