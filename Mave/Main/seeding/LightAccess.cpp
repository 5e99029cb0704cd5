// Placing a light by least squares over the constraints of its tracker pairs.

#include "Mave/Main/seeding/LightAccess.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "Mave/Main/facets/FieldIO.h"
#include "Mave/Main/facets/ObjectAccess.h"
#include "Mave/Main/facets/ShotAccess.h"
#include "Mave/Main/numerics/Matrix.h"
#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/scene/Scene.h"
#include "Mave/Main/seeding/LightConstraint.h"
#include "Mave/Main/tracker/TrackerRecord.h"

namespace {

using vecops::Cross;
using vecops::Dot;
using vecops::Length;
using vecops::Normalized;

constexpr int kLightRoot = 6, kLightKind = 1, kLightFirsts = 3, kLightSeconds = 4, kLightDistances = 5;
constexpr int kDistantLight = 1;

// The list of first trackers sets the number of pairs, and a negative count becomes an empty list.
// A second tracker that cannot be read becomes -1, which GatherLightFrame takes as a pair with one
// tracker.
std::vector<LightPair> ReadPairs(const Scene& scene, int light, bool distant) {
    std::vector<LightPair> pairs(
        static_cast<size_t>(std::max(0, scene.GetCount(kLightRoot, light, kLightFirsts))));
    for (size_t i = 0; i < pairs.size(); ++i) {
        const int e = static_cast<int>(i);
        int32_t first = -1, second = -1;
        ReadElement(&scene, kLightRoot, light, kLightFirsts, e, &first, sizeof first);
        if (!ReadElement(&scene, kLightRoot, light, kLightSeconds, e, &second, sizeof second)) second = -1;
        pairs[i].first = first;
        pairs[i].second = second;
        // A distant light keeps distance 0.
        if (!distant)
            ReadElement(&scene, kLightRoot, light, kLightDistances, e, &pairs[i].distance, sizeof(double));
    }
    return pairs;
}

// The two unit rows across a line's direction; e1 falls back to the y axis along the x axis.
void AcrossRows(const Vector& d, Vector& e1, Vector& e2) {
    // The cross product with the x axis vanishes when d is parallel to it, hence the fallback. For
    // d = (0, 0, 2), side is (0, 2, 0), so e1 = (0, 1, 0) and e2 = (-1, 0, 0).
    const Vector side = Cross(d, {1, 0, 0});
    e1 = Length(side) > 0 ? Normalized(side) : Vector{0, 1, 0};
    e2 = Normalized(Cross(d, e1));
}

// Add writes at the running row and never grows the matrices, so both must be sized and zeroed
// before the first call.
struct LightSystem {
    Matrix a;
    Matrix b;
    int64_t row = 0;

    void Add(const Vector& r, double rhs) {
        double* p = a.data + row * 3;
        p[0] = r.x, p[1] = r.y, p[2] = r.z;
        b.data[row++] = rhs;
    }
};

// Each record must add exactly as many rows as CountLightEquations counts for its kind, because
// that count sizes the matrices.
void FillRows(const std::vector<LightConstraint>& records, bool distant, LightSystem& s) {
    for (const LightConstraint& r : records) {
        Vector e1, e2;
        switch (r.kind) {
            case kLightLine:
                AcrossRows(r.a - r.c, e1, e2);
                // Every point x of the line has the same component as C along both rows. A distant
                // light has no position, so only the direction is constrained and the right side
                // is 0.
                s.Add(e1, distant ? 0 : Dot(e1, r.c));
                s.Add(e2, distant ? 0 : Dot(e2, r.c));
                break;
            case kLightDistance: {
                const Vector u = Normalized(r.a - r.c);
                // Fixes only the component along the line: with C at the origin, A = (2, 0, 0) and
                // distance 5, the row says x = 5.
                s.Add(u, Dot(u, r.c) + r.distance);
                break;
            }
            case kLightPlane: {
                // Swapping A and C flips the normal and the right side together, which leaves the
                // equation the same.
                const Vector m = Normalized(Cross(r.a - r.b, r.c - r.b));
                s.Add(m, Dot(m, r.b));
                break;
            }
            default:
                AcrossRows(r.a, e1, e2);
                s.Add(e1, 0);
                s.Add(e2, 0);
        }
    }
}

// The sign that makes x agree with the first line or direction record.
double SignOf(const std::vector<LightConstraint>& records, const Vector& x) {
    // A null vector is determined only up to its sign. Planes and distances are passed over, and
    // with nothing else in the list the sign stays 1.
    for (const LightConstraint& r : records) {
        if (r.kind == kLightDirection) return Dot(x, r.a) < 0 ? -1 : 1;
        if (r.kind == kLightLine) return Dot(x, Normalized(r.a - r.c)) < 0 ? -1 : 1;
    }
    return 1;
}

}  // namespace

int LightAccess::CalculateLight(int light, int frame, Vector& result) {
    const Scene& scene = *GetScene();
    if (!HasEntity(&scene, kLightRoot, light)) return 0;
    const bool distant = scene.GetI(kLightRoot, light, kLightKind) == kDistantLight;
    const std::vector<LightPair> pairs = ReadPairs(scene, light, distant);
    if (pairs.empty()) return 0;
    ObjectAccess& objects = LightObjects();
    int first = frame, last = frame;
    if (frame < 0) {
        const ShInt shot = objects.GetActiveShot();
        first = scene.GetI(kTrkShotRoot, shot, shotf::kFirstFrame);
        last = scene.GetI(kTrkShotRoot, shot, shotf::kLastFrame);
        if (first > last) return 0;
    }
    std::vector<LightConstraint> records;
    for (int f = first; f <= last; ++f) GatherLightFrame(*this, distant, pairs, f, records);

    const int equations = CountLightEquations(records);
    // A position has three unknowns, a direction without its length two.
    if (records.empty() || equations < (distant ? 2 : 3)) return 0;
    LightSystem s;
    // A single direction record gives 2 equations but still gets 3 rows; the third stays zero from
    // the loops below and constrains nothing.
    const int64_t rows = std::max(equations, 3);
    s.a.SetSize(rows, 3);
    s.b.SetSize(rows, 1);
    for (int64_t i = 0; i < rows * 3; ++i) s.a.data[i] = 0;
    for (int64_t i = 0; i < rows; ++i) s.b.data[i] = 0;
    FillRows(records, distant, s);

    Matrix x;
    x.SetSize(3, 1);
    if (!distant) {
        // Every singular value must survive: a system that leaves a direction free does not place the light.
        if (s.a.Axb(x, s.b, -1e-6, nullptr) != 0) return 0;
        result = {x.data[0], x.data[1], x.data[2]};
        return 1;
    }
    // The direction sought is perpendicular to every row, so it comes from the null space of a; b
    // plays no part here.
    if (s.a.NullVec(x) < 0) return 0;
    const double size = scene.GetD(kTrkObjectRoot, objects.GetActiveObject(), objf::kWorldSize);
    const Vector v = size * Vector{x.data[0], x.data[1], x.data[2]};
    result = SignOf(records, v) * v;
    return 1;
}
