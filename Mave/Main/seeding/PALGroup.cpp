/*
 * Turns the constraints on an object into point, rotation and sign records, and scores a candidate
 * similarity by how far it leaves them unmet. BuildObj fills the tables, Merit and BreaksPolarity
 * read them, Optim searches over Merit through an OptimAlign, and MainApply writes the chosen
 * similarity into the run's objects. meanA and meanB enter the mapping of every point that is not
 * far, so they must stay the same while candidates are compared.
 */
#include "Mave/Main/seeding/PALGroup.h"

#include <cmath>
#include <set>

#include "Mave/Main/numerics/VectorOps.h"
#include "Mave/Main/seeding/OptimAlign.h"
#include "Mave/Main/solver/Crank.h"

namespace {

constexpr int kPolarityLow = 0x01, kPolarityHigh = 0x10;
constexpr int kAxisBits = kLockX | kLockY | kLockZ;
constexpr int kAngleBits = kLockTilt | kLockPan | kLockRoll;
constexpr int kRigDistanceFixed = 2;

// True when a bit of polarity forbids the sign of a coordinate of v; with both bits of an axis only
// the negative side is forbidden.
bool BreaksSigns(const Vector& v, int polarity) {
    for (int axis = 0; axis < 3; ++axis) {
        const double c = vecops::At(v, axis);
        // A coordinate of exactly 0 passes either test.
        if (polarity & (kPolarityLow << axis)) {
            if (c < 0) return true;
        } else if ((polarity & (kPolarityHigh << axis)) && c > 0) {
            return true;
        }
    }
    return false;
}

Vector Row(const Rot3& r, int i) { return {r.m[i][0], r.m[i][1], r.m[i][2]}; }

// The lens trace that holds the rig of obj's stereo pair.
LensTrace* RigLens(const Crank& run, const ObjTrace& o) {
    if (o.stereoMode == 1) return o.lens;
    if (o.stereoMode == 2 && o.otherStereo >= 0) return run.objects[o.otherStereo]->lens;
    return nullptr;
}

}  // namespace

Transform AlignRotation(double a, double b, double c) {
    const double sa = std::sin(a), ca = std::cos(a), sb = std::sin(b), cb = std::cos(b);
    const double sc = std::sin(c), cc = std::cos(c);
    return {{{cb * cc, cb * sc, -sb},
             {sa * sb * cc - ca * sc, sa * sb * sc + ca * cc, sa * cb},
             {ca * sb * cc + sa * sc, ca * sb * sc - sa * cc, ca * cb}},
            {0, 0, 0}};
}

PALGroup::PALGroup(Crank* run, int obj, int free) : crank(run), freeBits(free) {
    const ObjTrace& o = *run->objects[obj];
    tripod = o.isTripod;
    worldSize = o.worldSize;
    // Divides by the world size, which therefore must not be 0.
    weight = 1 / worldSize;
    sizeRatio = o.worldSize / o.origWorldSize;
}

void PALGroup::BuildObj(int obj, int other) {
    const ObjTrace& o = *crank->objects[obj];
    const int constraints = crank->wantConstraints;
    const bool indirect = o.solveMode == kSolveIndirectly;
    for (const auto& tp : o.points) {
        const PtTrace& p = *tp;
        if (!p.active) continue;
        const int far = p.wantFar;
        // -1 means the tracker has no link, so its locks refer to fixed coordinates.
        const int target = p.linkTrace ? p.linkObj : -1;
        if (p.polarity && target < 0 && constraints) {
            polarities.Append({p.cur, far, p.polarity});
            polarityUnion |= p.polarity;
        }
        if ((p.axisLock & kAxisBits) && target < 0 && (constraints || indirect))
            points.Append({p.cur, p.lockPos, 0, p.axisLock, 0, far, 0, 0});
        if (target < 0 || !p.linkTrace->active) continue;
        // Both ends belong to this object and move together, so the record is marked linked. With
        // all three axes locked no distance is recorded, since the axis record below already ties
        // the two points.
        if (target == obj && p.linkDist > 0 && (p.axisLock & kAxisBits) != kAxisBits && constraints)
            points.Append({p.cur, p.linkTrace->cur, p.linkDist, kDistanceRecord, 1, far, 0, 0});
        // A link within the object uses the tracker's own axis locks and a target that moves
        // along. A link to another object locks all three axes against a target that stays put.
        if (target != other && (constraints || indirect)) {
            const bool own = target == obj;
            points.Append({p.cur, p.linkTrace->cur, 0, own ? p.axisLock : kAxisBits, own ? 1 : 0, far,
                           own ? p.polarity : 0, 0});
            if (own) polarityUnion |= p.polarity;
        }
    }
    if (!o.lockBits.empty() && constraints) BuildPathLocks(obj);
    // A locked roll aims at 0 in every active frame, whether or not constraints are wanted.
    if (o.rollLocked)
        for (int k = 0; k < o.nFrames; ++k)
            if (o.frameActive[k]) rotations.Append({o.rot[k], {0, 0, 0}, kLockRoll, 0});
}

void PALGroup::BuildPathLocks(int obj) {
    const ObjTrace& o = *crank->objects[obj];
    const ObjTrace* cam = o.lens ? o.lens->camTrace : nullptr;
    const bool worldLocked = o.kind == kKindObjInWorld && cam;
    for (int k = 0; k < o.nFrames; ++k) {
        if (!o.frameActive[k]) continue;
        const int bits = o.lockBits[k];
        if (worldLocked) {
            // The pose is taken relative to the camera, so each locked axis mixes all three world
            // coordinates. It becomes one linear record per axis instead of an axis lock on a
            // point.
            const Rot3 m = Transposed(cam->rot[k]) * o.rot[k];
            if ((bits & kAxisBits) && !o.lockPos.empty()) {
                const Vector e = vecops::Sub(cam->pos[k], o.lockPos[k]);
                const Vector v = m * o.pos[k];
                for (int axis = 0; axis < 3; ++axis)
                    if (bits & (1 << axis))
                        points.Append(
                            {Row(m, axis), {vecops::At(v, axis), vecops::At(e, axis), 0}, 0, 0, 0, 0, 0, 1});
            }
            if ((bits & kAngleBits) && !o.lockAng.empty())
                rotations.Append({m, o.lockAng[k], bits & kAngleBits, 1});
        } else {
            if ((bits & kAxisBits) && !o.lockPos.empty())
                points.Append({o.pos[k], o.lockPos[k], 0, bits & kAxisBits, 0, 0, 0, 0});
            if ((bits & kAngleBits) && !o.lockAng.empty())
                rotations.Append({o.rot[k], o.lockAng[k], bits & kAngleBits, 0});
        }
    }
}

Vector PALGroup::Mapped(const Vector& p, int far, const Transform& xf, double s, const Vector& t) const {
    // Scale and shift do not reach a far point; only the rotation does.
    if (far) return MapNoTrans(p, xf);
    return vecops::Add(vecops::Add(vecops::Scale(s, vecops::Map(vecops::Sub(p, meanA), xf)), meanB), t);
}

double PALGroup::Merit(const Transform& xf, double s, const Vector& t) const {
    double sum = 0;
    int count = 0;
    // Every kind of residual goes through here, so all weigh the same in the mean once positions
    // are divided by the world size.
    auto add = [&](double r) {
        sum += r * r;
        ++count;
    };
    const Rot3 turn = Rot3FromTransform(xf);
    for (int i = 0; i < points.count; ++i) {
        const PALPoint& r = points[i];
        if (r.linear) {
            // A tripod group is mapped by rotation alone, so the records of scale and shift are
            // left out.
            if (tripod) continue;
            const Vector shift = turn * vecops::Add(t, meanB);
            // Zero when s·v plus the shift along the row equals e: with s = 2, v = 1.5 and no
            // shift, e = 3 is met exactly.
            add((s * r.target.x + vecops::Dot(r.p, shift) - r.target.y) * weight);
            continue;
        }
        Vector q, target = r.target;
        if (tripod) {
            q = MapNoTrans(r.p, xf);
            // A linked target has to go through the same mapping as the point; otherwise the
            // residual would compare a moved point with an unmoved one.
            if (r.linked) target = MapNoTrans(r.target, xf);
        } else {
            q = Mapped(r.p, r.far, xf, s, t);
            if (r.linked) target = Mapped(r.target, r.far, xf, s, t);
        }
        // Must come before the axis test: kDistanceRecord is -2, whose low bits would read there
        // as locks on y and z. For points mapped 5 apart, distance 3 and world size 10, the
        // residual is 0.2.
        if (r.lock == kDistanceRecord) {
            add((vecops::Length(vecops::Sub(q, target)) - r.distance) * weight);
            continue;
        }
        for (int axis = 0; axis < 3; ++axis)
            if (r.lock & (1 << axis)) add((vecops::At(q, axis) - vecops::At(target, axis)) * weight);
    }
    for (int i = 0; i < rotations.count; ++i) {
        const PALRotation& r = rotations[i];
        Vector angles;
        TPRfromR(angles, r.matrix * turn, r.objectForm);
        // No weight here, because angles in radians do not depend on the world size.
        for (int axis = 0; axis < 3; ++axis)
            if (r.lock & (kLockTilt << axis)) add(vecops::At(angles, axis) - vecops::At(r.angles, axis));
    }
    // Dividing by the count keeps the merit from growing just because there are more records:
    // residuals 0.3 and 0.4 give sqrt(0.25 / 2), about 0.354.
    return count ? std::sqrt(sum / count) : 0;
}

double PALGroup::Optim(Transform& xf, double& s, Vector& t, int held) const {
    OptimAlign search(*this, xf, s, held);
    const double merit = search.Run();
    // Written back even when the polarity test then fails, so a caller that needs the start values
    // must keep its own copy.
    search.WriteBack(xf, s, t);
    return BreaksPolarity(xf, s, t) ? kPolarityBroken : merit;
}

bool PALGroup::BreaksPolarity(const Transform& xf, double s, const Vector& t) const {
    for (int i = 0; i < points.count; ++i) {
        const PALPoint& r = points[i];
        if (r.linear || !r.polarity) continue;
        Vector v = Mapped(r.p, r.far, xf, s, t);
        // For a link the hint concerns the offset from target to tracker, not the tracker's own
        // coordinates.
        if (r.linked) v = vecops::Sub(v, Mapped(r.target, r.far, xf, s, t));
        if (BreaksSigns(v, r.polarity)) return true;
    }
    for (int i = 0; i < polarities.count; ++i)
        if (BreaksSigns(Mapped(polarities[i].p, polarities[i].far, xf, s, t), polarities[i].polarity))
            return true;
    return false;
}

void PALGroup::MainApply(int obj, double s, const Transform& xf) {
    const bool scaleFree = freeBits & 1;
    // Objects can share a lens. insert reports true only the first time a lens is seen, so
    // ApplyAlign is told once per lens to scale it.
    std::set<const LensTrace*> lensesScaled;
    auto apply = [&](ObjTrace& o) {
        if (scaleFree) o.worldSize *= s;
        o.ApplyAlign(s, xf, lensesScaled.insert(o.lens).second);
    };
    ObjTrace& aligned = *crank->objects[obj];
    for (int j = 0; j < crank->nObjects; ++j) {
        ObjTrace& o = *crank->objects[j];
        // Stereo objects are reached only through their partner; the LinkMaster test is for
        // objects outside a stereo pair.
        const bool partner = o.stereoMode != 0 && o.otherStereo == obj;
        if (j != obj && (partner || (o.stereoMode == 0 && crank->LinkMaster(j) == obj))) apply(o);
    }
    if (aligned.stereoMode != 0) {
        // For an object in stereo mode 2 the rig sits on the partner's lens, not on its own. The
        // distance and its stored mean are scaled together so that they keep agreeing.
        LensTrace* rig = RigLens(*crank, aligned);
        // The solved distance is what the rig writes back; it follows the scene's size.
        if (rig && rig->chanMode[0] == kRigDistanceFixed) {
            rig->iodValue *= s;
            rig->stereoMeans[0] *= s;
        }
    }
    apply(aligned);
}
