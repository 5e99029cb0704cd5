#include "Mave/Main/mesh/CurvedPrimitives.h"

#include <cmath>

#include "Mave/Main/mesh/PrimitiveWriter.h"
#include "Mave/Main/numerics/Vector.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// A surface of revolution of around divisions built as a grid of rows of around + 1 columns.
class Revolution {
  public:
    Revolution(MeshAccess& meshes, Mint m, int around)
        : out_(meshes, m), grid_(out_.VertexCount(), around + 1), around_(around) {}

    // Appends a row: the circle of the radius at height z, the normal (outward c, outward s, up)
    // normalised, texture (j / around, v).
    void Ring(double radius, double z, double outward, double up, double v) {
        for (int j = 0; j <= around_; ++j) {
            const double angle = j == around_ ? 0 : 2 * kPi * j / around_;
            const double c = std::cos(angle), s = std::sin(angle);
            Vector normal = {outward * c, outward * s, up};
            const double length = std::sqrt(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z);
            normal = {normal.x / length, normal.y / length, normal.z / length};
            out_.AddVertex({radius * c, radius * s, z}, normal, double(j) / around_, v);
        }
    }
    // Rows 0 and 1 of a solid standing on a disk at z = 0: its centre copies and its rim, facing -z.
    void BaseCap(double rimV) {
        Ring(0, 0, 0, -1, 0);
        Ring(0.5, 0, 0, -1, rimV);
    }
    // Bands rows fromRow to toRow, then drops G(top + 1, 0) and fans row top onto the top pole.
    void CloseTop(int fromRow, int toRow, int top) {
        grid_.AddBands(out_, fromRow, toRow, around_);
        grid_.Remove(out_, top + 1, 0);
        grid_.AddUpperFan(out_, top, around_);
    }
    // The same after dropping G(0, around) and fanning the bottom pole, row 0, onto row 1.
    void Close(int fromRow, int toRow, int top) {
        grid_.Remove(out_, 0, around_);
        grid_.AddLowerFan(out_, 0, around_);
        CloseTop(fromRow, toRow, top);
    }

  private:
    PrimitiveWriter out_;
    VertexGrid grid_;
    int around_;
};

}  // namespace

void BlastSphere(MeshAccess& meshes, Mint m, const int n[3]) {
    const int a = n[0], b = n[1];
    Revolution sphere(meshes, m, a);
    for (int k = 0; k <= b; ++k) {
        const double theta = k * kPi / b;
        const double rho = k == b ? 0 : 0.5 * std::sin(theta), h = k == b ? 0.5 : -0.5 * std::cos(theta);
        sphere.Ring(rho, h + 0.5, rho, h, double(k) / b);
    }
    sphere.Close(1, b - 1, b - 1);
}

void BlastCylinder(MeshAccess& meshes, Mint m, const int n[3]) {
    const int a = n[0], b = n[1];
    const double rows = b + 2;
    Revolution cylinder(meshes, m, a);
    cylinder.BaseCap(1 / rows);
    for (int k = 2; k <= b + 2; ++k) cylinder.Ring(0.5, double(k - 2) / b, 1, 0, (k - 1) / rows);
    cylinder.Ring(0.5, 1, 0, 1, (b + 1) / rows);
    cylinder.Ring(0, 1, 0, 1, 1);
    cylinder.Close(2, b + 2, b + 3);
}

void BlastCone(MeshAccess& meshes, Mint m, const int n[3]) {
    const int a = n[0], b = n[1];
    const double rows = b + 1;
    Revolution cone(meshes, m, a);
    cone.BaseCap(1 / rows);
    for (int k = 2; k <= b + 2; ++k) {
        const double z = double(k - 2) / b;
        cone.Ring(0.5 * (1 - z), z, 1, 0.5, (k - 1) / rows);
    }
    cone.Close(2, b + 1, b + 1);
}

void BlastDisk(MeshAccess& meshes, Mint m, const int n[3]) {
    const int a = n[0], b = n[1];
    PrimitiveWriter out(meshes, m);
    const int centre = out.VertexCount();
    const Vector up = {0, 0, 1};
    out.AddVertex({0, 0, 0}, up, 0.5, 0.5);
    for (int k = 1; k <= b; ++k) {
        const double rho = 0.5 * k / b;
        for (int j = 0; j < a; ++j) {
            const double angle = 2 * kPi * j / a;
            const double x = rho * std::cos(angle), y = rho * std::sin(angle);
            out.AddVertex({x, y, 0}, up, x + 0.5, y + 0.5);
        }
    }
    // Ring k's vertex j, the column taken around the circle.
    const auto D = [&](int k, int j) { return centre + 1 + (k - 1) * a + j % a; };
    for (int j = 0; j < a; ++j) out.AddFacet(7, D(1, j), D(1, j + 1), centre);
    for (int k = 1; k < b; ++k) {
        for (int j = 0; j < a; ++j) {
            out.AddFacet(5, D(k + 1, j), D(k + 1, j + 1), D(k, j));
            out.AddFacet(5, D(k, j + 1), D(k, j), D(k + 1, j + 1));
        }
    }
}

void BlastDome(MeshAccess& meshes, Mint m, const int n[3]) {
    const int a = n[0], b = n[1];
    Revolution dome(meshes, m, a);
    for (int k = 0; k <= b; ++k) {
        const double theta = k * (kPi / 2) / b;
        const double rho = k == b ? 0 : 0.5 * std::cos(theta), z = k == b ? 0.5 : 0.5 * std::sin(theta);
        dome.Ring(rho, z, rho, z, double(k) / b);
    }
    dome.CloseTop(0, b - 1, b - 1);
}
