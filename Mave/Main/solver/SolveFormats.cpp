// Poses of moving objects between solving format and estimation format.

#include "Mave/Main/solver/Crank.h"

namespace {

Vector Minus(const Vector& a, const Vector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vector Negated(const Vector& a) { return {-a.x, -a.y, -a.z}; }

// The camera trace's pose at the frame of a moving object; false when the object has none.
bool CameraPose(const ObjTrace& o, int f, Rot3& rc, Vector& c) {
    const ObjTrace* cam = o.lens ? o.lens->camTrace : nullptr;
    if (!cam || f >= cam->nFrames) return false;
    rc = cam->rot[f];
    c = cam->pos[f];
    return true;
}

void ToEstimate(ObjTrace& o, int f) {
    Rot3 rc;
    Vector c;
    if (o.kind == kKindObjInCam) {
        o.pos[f] = Negated(Transposed(o.rot[f]) * o.pos[f]);
    } else if (o.kind == kKindObjInWorld && CameraPose(o, f, rc, c)) {
        o.pos[f] = Transposed(o.rot[f]) * Minus(c, o.pos[f]);
        o.rot[f] = rc * o.rot[f];
    }
}

void ToSolving(ObjTrace& o, int f) {
    Rot3 rc;
    Vector c;
    if (o.kind == kKindObjInCam) {
        o.pos[f] = Negated(o.rot[f] * o.pos[f]);
    } else if (o.kind == kKindObjInWorld && CameraPose(o, f, rc, c)) {
        const Rot3 r = Transposed(rc) * o.rot[f];
        o.pos[f] = Minus(c, r * o.pos[f]);
        o.rot[f] = r;
    }
}

// Applies convert to the chosen frames of the chosen objects, refreshing their angles.
template <class Convert>
void ForFrames(std::vector<std::unique_ptr<ObjTrace>>& objects, int obj, int frame, Convert convert) {
    const int n = static_cast<int>(objects.size());
    for (int i = obj < 0 ? 0 : obj; i < (obj < 0 ? n : obj + 1) && i < n; ++i) {
        ObjTrace& o = *objects[i];
        for (int f = frame < 0 ? 0 : frame; f < (frame < 0 ? o.nFrames : frame + 1) && f < o.nFrames; ++f) {
            if (frame < 0 && !o.frameActive[f]) continue;
            convert(o, f);
            if (!o.angles.empty()) TPRfromR(o.angles[f], o.rot[f], o.kind);
        }
    }
}

}  // namespace

void Crank::ToEstimateFormat(int obj, int frame) { ForFrames(objects, obj, frame, ToEstimate); }

void Crank::ToSolvingFormat(int obj, int frame) { ForFrames(objects, obj, frame, ToSolving); }
