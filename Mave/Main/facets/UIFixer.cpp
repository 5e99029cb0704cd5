/*
 * Builds a rotation from tilt, pan and roll and recovers the angles from it, with one matrix
 * layout for cameras and another for moving objects. Camera rotations also pass through an axis
 * swap, applied last on the way in and undone first on the way out. Positions go through fromForm
 * and toForm instead, so the round trip holds only while these two are inverses, as the identities
 * set at construction are.
 */
#include "Mave/Main/facets/UIFixer.h"

#include <cmath>

namespace {

const Transform kIdentity = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}};

Vector Affine(const Vector& p, const Transform& form) {
    const Vector v = MapNoTrans(p, form);
    return {v.x + form.t[0], v.y + form.t[1], v.z + form.t[2]};
}

}  // namespace

UIFixer::UIFixer(int isCamera)
    : axes(0),
      isCamera(isCamera),
      fromForm(kIdentity),
      toForm(kIdentity),
      cameraToForm({{{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, {0, 0, 0}}),
      cameraFromForm({{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}, {0, 0, 0}}) {}

void UIFixer::FromUIForm(Transform& out, const Vector* position, const Vector* angles) const {
    if (angles) {
        const double s0 = std::sin(angles->x), c0 = std::cos(angles->x);
        const double s1 = std::sin(angles->y), c1 = std::cos(angles->y);
        const double s2 = std::sin(angles->z), c2 = std::cos(angles->z);
        if (isCamera) {
            Transform rc = {{{c1 * c2 + s0 * s1 * s2, c0 * s2, s0 * c1 * s2 - s1 * c2},
                             {s0 * s1 * c2 - c1 * s2, c0 * c2, s1 * s2 + s0 * c1 * c2},
                             {c0 * s1, -s0, c0 * c1}},
                            {0, 0, 0}};
            // Only the rotation is copied afterwards, so out keeps its translation when no
            // position is given.
            rc = rc * cameraFromForm;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) out.r[i][j] = rc.r[i][j];
        } else {
            const double r[3][3] = {{c1 * c2 - s0 * s1 * s2, c2 * s1 + c1 * s0 * s2, -c0 * s2},
                                    {-c0 * s1, c0 * c1, s0},
                                    {c1 * s2 + s0 * s1 * c2, s1 * s2 - s0 * c1 * c2, c0 * c2}};
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) out.r[i][j] = r[i][j];
        }
    }
    if (position) {
        const Vector t = Affine(*position, fromForm);
        out.t[0] = t.x;
        out.t[1] = t.y;
        out.t[2] = t.z;
    }
}

void UIFixer::ToUIForm(const Transform& in, Vector* position, Vector* angles) const {
    if (position) *position = Affine({in.t[0], in.t[1], in.t[2]}, toForm);
    if (!angles) return;
    Transform t = in;
    if (isCamera) t = in * cameraToForm;
    const double* m = &t.r[0][0];
    if (isCamera) {
        // The two entries are cos(tilt) times the sine and cosine of roll, so c is |cos(tilt)|,
        // and tilt comes out between -pi/2 and pi/2.
        const double c = std::sqrt(m[1] * m[1] + m[4] * m[4]);
        if (std::fabs(c) < 1e-8)
            *angles = {std::atan2(-m[7], 0.0), std::atan2(-m[2], m[0]), 0.0};
        else
            *angles = {std::atan2(-m[7], c), std::atan2(m[6], m[8]), std::atan2(m[1], m[4])};
    } else {
        const double c = std::sqrt(m[3] * m[3] + m[4] * m[4]);
        if (std::fabs(c) < 1e-8)
            *angles = {std::atan2(m[5], 0.0), std::atan2(m[1], m[0]), 0.0};
        else
            *angles = {std::atan2(m[5], c), std::atan2(-m[3], m[4]), std::atan2(-m[2], m[8])};
    }
}
