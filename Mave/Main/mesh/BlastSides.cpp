// The two face builders of the analytic primitives: a flat grid and a side narrowing to an apex.

#include <cmath>

#include "Mave/Main/mesh/CuMapInt.h"
#include "Mave/Main/mesh/MeshAccess.h"
#include "Mave/Main/mesh/PrimitiveWriter.h"
#include "Mave/Main/numerics/QvPoint.h"

namespace {

// The texture coordinate of grid point (row r, column c) of a face of na columns and nb rows.
QvPoint GridTexture(const CuMapInt& map, int na, int nb, int r, int c) {
    const double du = map.uHi - map.uLo, dv = map.vHi - map.vLo;
    // Orientations 1 and 3 swap the axes: rows then run along u and columns along v, so du is
    // divided by nb and dv by na. Orientation 2 is a half turn. In orientation 1 with nb = 4, row
    // 0 lies at uHi and row 4 at uLo.
    switch (map.orientation) {
        case 1:
            return {map.uLo + du / nb * (nb - r), map.vLo + dv / na * c};
        case 2:
            return {map.uLo + du / na * (na - c), map.vLo + dv / nb * (nb - r)};
        case 3:
            return {map.uLo + du / nb * r, map.vLo + dv / na * (na - c)};
        default:
            return {map.uLo + du / na * c, map.vLo + dv / nb * r};
    }
}

Vector Along(const Vector& from, const Vector& step, double times) {
    return {from.x + step.x * times, from.y + step.y * times, from.z + step.z * times};
}

}  // namespace

void MeshAccess::BlastBoxSide(Mint m, const Vector& origin, const Vector& normal, const Vector& edgeU,
                              const Vector& edgeV, int na, int nb, CuMapInt& map) {
    if (!IsMesh(m) || na < 1 || nb < 1) return;
    PrimitiveWriter out(*this, m);
    // The vertex count is read before this face adds any, so the grid starts at the face's own
    // first vertex; the loops then have to write whole rows of na + 1.
    const VertexGrid grid(out.VertexCount(), na + 1);
    for (int r = 0; r <= nb; ++r) {
        for (int c = 0; c <= na; ++c) {
            const Vector p = Along(Along(origin, edgeU, double(c) / na), edgeV, double(r) / nb);
            const QvPoint t = GridTexture(map, na, nb, r, c);
            out.AddVertex(p, normal, t.x, t.y);
        }
    }
    grid.AddQuads(out, 0, nb, na);
}

void MeshAccess::BlastPyrSide(Mint m, const Vector& origin, const Vector& normal, const Vector& baseEdge,
                              int nu, int nr, CuMapInt& map) {
    if (!IsMesh(m) || nu < 1 || nr < 1) return;
    Vector n = normal;
    const double length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (length > 0) n = {n.x / length, n.y / length, n.z / length};
    const Vector apex = {0, 0, 1};
    // Orientations 1 and 3 run the columns along v.
    const bool columnsAlongV = map.orientation == 1 || map.orientation == 3;

    PrimitiveWriter out(*this, m);
    VertexGrid grid(out.VertexCount(), nu + 1);
    for (int t = 0; t <= nr; ++t) {
        // s falls from 1 on the base row to 0 at the apex: with nr = 4 the rows get 1, 0.75, 0.5,
        // 0.25 and 0.
        const double s = double(nr - t) / nr;
        for (int i = 0; i <= nu; ++i) {
            const Vector q = Along(origin, baseEdge, double(i) / nu);
            const Vector p = Along(apex, {q.x - apex.x, q.y - apex.y, q.z - apex.z}, s);
            QvPoint tex = GridTexture(map, nu, nr, t, i);
            double& narrowed = columnsAlongV ? tex.y : tex.x;
            // Narrows the texture row at the same rate as the edge. The face's range must be
            // centred on 0.5 for this: [0.25, 0.75] becomes [0.375, 0.625] at s = 0.5.
            narrowed = 0.5 + (narrowed - 0.5) * s;
            out.AddVertex(p, n, tex.x, tex.y);
        }
    }
    grid.AddQuads(out, 0, nr - 1, nu);
    // The apex row holds nu + 1 coincident copies for a fan of nu triangles, so one is spare.
    grid.Remove(out, nr, 0);
    grid.AddUpperFan(out, nr - 1, nu);
}
