// The reprojection error of one object: every active tracker projected into every active frame, summed
// per tracker on the worker pool.

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "Mave/Base/ParallelServer.h"
#include "Mave/Main/lens/PartiaLens.h"
#include "Mave/Main/lens/SolverLensEngine.h"
#include "Mave/Main/solver/Crank.h"

namespace {

// The chunk is both the unit of work and the unit of summation, so another size can change the
// last digits of the totals.
constexpr int kFramesPerChunk = 16;
constexpr double kInvPi = 0.3183098861837907;
constexpr double kInvTwoPi = 0.15915494309189535;

Vector Minus(const Vector& a, const Vector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vector Plus(const Vector& a, const Vector& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

// The observation of tracker p at frame k corrected for the rolling shutter (c = half the shutter).
QvPoint RollingCorrected(const PtTrace& p, int k, int frames, double c) {
    const QvPoint o{p.U(k), p.V(k)};
    const bool hasBack = k > 0 && p.Observed(k - 1);
    const bool hasFore = k + 1 < frames && p.Observed(k + 1);
    QvPoint g{0, 0};
    // Both differences run forward in time, so either can stand in for the other.
    const QvPoint back = hasBack ? QvPoint{o.x - p.U(k - 1), o.y - p.V(k - 1)} : g;
    const QvPoint fore = hasFore ? QvPoint{p.U(k + 1) - o.x, p.V(k + 1) - o.y} : g;
    if (o.y < 0)
        g = hasBack ? back : hasFore ? fore : g;
    else
        g = hasFore ? fore : hasBack ? back : g;
    // The same formula and neighbour preference as PtTrace::CorrectRollingShutter, so solved and
    // fixed shutters are treated alike. Without a neighbour g is zero and the observation is
    // returned unchanged.
    const double shift = c * o.y / (c * g.y + 1);
    return {o.x - shift * g.x, o.y - shift * g.y};
}

// The advanced lens model of the trace at frame k.
SolverLensModel FrameModel(const LensTrace& lens, int k) {
    // Works on a copy, so the per-frame coefficients never reach the trace's own model.
    SolverLensModel m = lens.model;
    m.type = lens.advLensType;
    for (const auto& track : lens.coeffs)
        if (track->which >= 0 && track->which < kAdvLensCoefficients) m.adv[track->which] = track->Value(k);
    return m;
}

// Adds up squared errors and weights per tracker for chunks of frames. Each worker gathers into
// its own slot and then moves the sums to the list of the chunk, which no other worker writes, so
// no lock is needed.
class NetRMSTask : public ParallelTask {
  public:
    // Items are chunks of kFramesPerChunk frames; slots: one per worker index.
    NetRMSTask(Crank& run, ObjTrace& obj, double factor)
        : run_(run),
          obj_(obj),
          factor_(factor),
          vertical_(1 / (obj.lens->aspect * obj.lens->aspect)) {}

    void Run(int first, int count, int worker) override {
        if (count <= 0) return;
        RmsSlot& slot = run_.MeasureSlot(worker);
        // Built by the first active frame that needs it and reused within this call, unless
        // animated distortion forces a new one per frame.
        std::optional<SolverLensEngine> engine;
        for (int c = first; c < first + count; ++c) {
            // The last chunk may be short: 40 frames make chunks 0..16, 16..32 and 32..40.
            const int start = c * kFramesPerChunk, end = std::min(obj_.nFrames, start + kFramesPerChunk);
            if (obj_.lens->is360VR)
                run_.NetRMSVRCore(start, end - start, worker, &obj_, factor_);
            else
                for (int k = start; k < end; ++k)
                    if (obj_.frameActive[k]) Frame(k, slot, engine);
            Flush(slot, run_.rmsChunks[c]);
        }
    }

  private:
    // Moves the slot's sums into the chunk's list and clears them.
    static void Flush(RmsSlot& slot, std::vector<RmsChunkSum>& chunk) {
        // The lists are kept between measurements, so entries of an earlier one must go first.
        chunk.clear();
        for (const int i : slot.touched) {
            double& e = slot.sums[2 * static_cast<size_t>(i)];
            double& w = slot.sums[2 * static_cast<size_t>(i) + 1];
            chunk.push_back({i, e, w});
            // The slot serves the next chunk too, so its sums must return to zero; walking the
            // touched list avoids clearing every tracker.
            e = w = 0;
        }
        slot.touched.clear();
    }

    void Frame(int k, RmsSlot& slot, std::optional<SolverLensEngine>& engine) const {
        const LensTrace& lens = *obj_.lens;
        const PartiaLens* classic = lens.partiaLens.get();
        if (!classic && (!engine || lens.animatedDistortion))
            engine.emplace(FrameModel(lens, k), lens.aspect);
        const double a = lens.anamorphTrace ? lens.anamorphTrace->Value(k) : 0;
        const double s = lens.focalScale * lens.focal[k];
        // The camera looks along -Z and image v runs opposite to Y. With s 1 and aspect 1.5, the
        // camera-space point (1, 1, -4) projects to (0.25, -0.375).
        const double d[3] = {s, -s * lens.aspect, -1};
        // K = D (R (P - C)) for cameras, D (R P + T) for objects in the camera, D Rc (R P + T - Tc) in the
        // world.
        const Rot3& r = obj_.rot[k];
        const Vector& t = obj_.pos[k];
        const ObjTrace* cam = lens.camTrace;
        obj_.ForEachObserved(k, [&](int i) {
            const PtTrace& p = *obj_.points[i];
            if (!p.active || !p.Observed(k)) return;
            const double b = p.Weight(k) * factor_;
            if (b == 0) return;
            Vector v;
            // A far point is a direction, so the camera position is not subtracted.
            if (obj_.kind == kKindCamera)
                v = r * (p.wantFar ? p.cur : Minus(p.cur, t));
            else if (obj_.kind == kKindObjInCam || !cam)
                v = Plus(r * p.cur, t);
            else
                v = cam->rot[k] * Minus(Plus(r * p.cur, t), cam->pos[k]);
            const Vector kv{d[0] * v.x, d[1] * v.y, d[2] * v.z};
            QvPoint h{kv.x / kv.z, kv.y / kv.z};
            // The anamorphic offset lengthens the depth for the vertical coordinate only, and not
            // for far points.
            if (a != 0 && !p.wantFar) h.y = kv.y / (kv.z + a);
            if (classic) {
                QvPoint out{};
                // Eval needs room for its derivatives, but only the distorted point is used here.
                double jd[4], gd[2];
                MStrident<2, 2> j{jd, 2, 2, 2};
                MStrident<2, 1> g{gd, 2, 1, 1};
                Strident none{nullptr, 2, 0, 0};
                classic->Eval(k, h, out, j, none, g, 1);
                h = out;
            } else if (!engine->identity) {
                int inside = 0;
                h = engine->Apply(h, s, &inside);
            }
            // With a fixed shutter the trace was already corrected when it was built, so its
            // values are taken as they are.
            const QvPoint o = lens.solveRolling
                                  ? RollingCorrected(p, k, lens.nFrames, 0.5 * lens.rollingShutter)
                                  : QvPoint{p.U(k), p.V(k)};
            const double ex = b * (o.x - h.x), ey = b * (o.y - h.y);
            // Error and weight both carry b squared, so the factor cancels in their ratio. Scaling
            // by 1 / aspect² brings the vertical error to the horizontal unit: at aspect 2, a
            // vertical 0.2 counts as 0.1.
            slot.Add(i, ex * ex + ey * ey * vertical_, b * b);
        });
    }

    Crank& run_;
    ObjTrace& obj_;
    double factor_;
    double vertical_;
};

}  // namespace

// Without a pool the worker index is ignored and the single inline slot is used.
RmsSlot& Crank::MeasureSlot(int worker) {
    return rmsSlots && BundleThreads() > 0 ? rmsSlots[worker] : inlineRmsSlot;
}

// Returns the undivided sums in e and w and stores the per-tracker and per-object errors. The
// object must have a lens.
void Crank::MeasureObject(int obj, double factor, double& e, double& w) {
    ObjTrace& o = *objects[obj];
    const int threads = rmsSlots ? BundleThreads() : 0;
    for (int t = 0; t < std::max(threads, 1); ++t) {
        MeasureSlot(t).sums.assign(2 * static_cast<size_t>(o.nPoints), 0.0);
        MeasureSlot(t).touched.clear();
    }
    const int chunks = (o.nFrames + kFramesPerChunk - 1) / kFramesPerChunk;
    // Grown before the task starts, because workers index the list without resizing it. It never
    // shrinks.
    rmsChunks.resize(std::max<size_t>(rmsChunks.size(), chunks));
    NetRMSTask task(*this, o, factor);
    if (threads > 0)
        task_server->Run(&task, 0, chunks, 1);
    else
        task.Run(0, chunks, 0);
    // The chunks' sums in chunk order, so that the totals do not depend on which worker ran which.
    std::vector<double>& totals = inlineRmsSlot.sums;
    // The inline slot can be reused for the totals, because an inline run has by now moved all its
    // sums into the chunk lists.
    totals.assign(2 * static_cast<size_t>(o.nPoints), 0.0);
    for (int c = 0; c < chunks; ++c)
        for (const RmsChunkSum& s : rmsChunks[c]) {
            totals[2 * static_cast<size_t>(s.tracker)] += s.error;
            totals[2 * static_cast<size_t>(s.tracker) + 1] += s.weight;
        }
    const bool vr = o.lens->is360VR;
    e = w = 0;
    for (int i = 0; i < o.nPoints; ++i) {
        const double et = totals[2 * static_cast<size_t>(i)], wt = totals[2 * static_cast<size_t>(i) + 1];
        e += et;
        w += wt;
        PtTrace& p = *o.points[i];
        p.errWeight = wt;
        // A tracker without weight reports 0 instead of dividing by zero. The VR errors are
        // angles, and 1/π puts them on a scale where half the image width gives hpix, as for flat
        // images.
        p.rmsError = wt != 0 ? std::sqrt(et / wt) * (vr ? kInvPi : 1) : 0;
    }
    // A mean square of 1e-6 at image width 1920 gives 0.96 hpix.
    o.hpixError = w != 0 ? std::sqrt(e / w) * (vr ? o.lens->imgW * kInvTwoPi : o.lens->imgW * 0.5) : 0;
}
