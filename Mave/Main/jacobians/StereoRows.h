#pragma once
// Pieces shared by the stereo rows and their error sums, so that both walk the same rows: which pairs
// and frames take part, the rig rows a frame asks for, the world poses of an object pair and the frames
// of a field-of-view tie.

#include <cmath>
#include <vector>

#include "Mave/Main/jacobians/StereoRig.h"
#include "Mave/Main/solver/Crank.h"

// A dense column's share of one frame block's stereo rows: its diagonal and gradient terms.
struct StereoGlobalTerm {
    int column;
    double diag;
    double grad;
};

// One rig row: its channel, target and weight (channel 0 already divided by the distance scale), and
// the dense column of a solved or held value with its coefficient (-1 and 0 when there is none).
struct RigRow {
    int channel;
    double target;
    double weight;
    int column;
    double coef;
};

// The partner of the left-eye trace of object obj while the pair is solved together, else null.
const ObjTrace* LiveStereoPartner(const Crank& run, int obj);

// Whether both traces are active at solver frame f.
inline bool BothActive(const ObjTrace& a, const ObjTrace& b, int f) {
    return f >= 0 && f < static_cast<int>(a.frameActive.size()) && f < static_cast<int>(b.frameActive.size()) &&
           a.frameActive[f] && b.frameActive[f];
}

// Calls row(RigRow) for every row the left eye's lens asks of its rig at frame f, in order: channels 0
// to 5 (0 to 2 left out when rotationOnly), then the interocular and vergence hold rows.
template <class RowFn>
void ForEachRigRow(const LensTrace& lens, int f, bool rotationOnly, RowFn&& row) {
    const double D = lens.iodValue != 0 ? lens.iodValue : 1;
    auto at = [f](const std::vector<double>& v, double otherwise) {
        return f < static_cast<int>(v.size()) ? v[f] : otherwise;
    };
    auto weight = [&](int n) { return at(lens.chanWeight[n], 1.0) / (n == kRigDistance ? D : 1); };
    const int word = f < static_cast<int>(lens.stereoLockWords.size()) ? lens.stereoLockWords[f] : 0;
    for (int n = rotationOnly ? kRigVergence : 0; n < kRigChannels; ++n) {
        switch (lens.chanMode[n]) {
            case 1:
                row(RigRow{n, at(lens.chanValue[n], 0), weight(n), -1, 0});
                break;
            case 2:
                row(RigRow{n, lens.stereoMeans[n], weight(n), lens.chanColumn[n], n == kRigDistance ? -D : -1});
                break;
            case 3:
                if (word & (1 << n)) row(RigRow{n, at(lens.chanValue[n], 0), weight(n), -1, 0});
                break;
            default:
                break;
        }
    }
    const struct {
        const std::vector<int>& hold;
        const std::vector<std::unique_ptr<StereoChanTrace>>& spans;
        int channel;
        double coef;
    } holds[] = {{lens.iodHold, lens.iodSpans, kRigDistance, -D}, {lens.vergHold, lens.vergSpans, kRigVergence, -1}};
    for (const auto& h : holds) {
        const int s = f < static_cast<int>(h.hold.size()) ? h.hold[f] : -1;
        if (s < 0 || s >= static_cast<int>(h.spans.size()) || h.spans[s]->count == 0) continue;
        row(RigRow{h.channel, h.spans[s]->value, weight(h.channel), h.spans[s]->column, h.coef});
    }
}

// The camera trace a moving object is attached to (its lens's camera), null when none.
inline const ObjTrace* CameraOf(const ObjTrace& o) { return o.lens ? o.lens->camTrace : nullptr; }

// Whether an object pair is tied at f: both active, and each one's camera active or Disabled.
bool ObjectPairLive(const ObjTrace& e, const ObjTrace& f, int frame);

// World position X and orientation W of a moving object at frame: camera-relative (kind 1) or world
// locked (kind 2).
void WorldPose(const ObjTrace& o, int frame, Vector& X, Rot3& W);

// The largest world size among an object pair and their cameras.
double PairScale(const ObjTrace& e, const ObjTrace& f);

// The field-of-view tie of a left-eye lens L with its partner P and weight w. Both eyes constant: one
// row between the two focal scales. Otherwise rows at the m frames where each zooming eye is active,
// weighted w / sqrt(m).
struct FovTie {
    const LensTrace* L = nullptr;
    const LensTrace* P = nullptr;
    double w = 0;
    bool constL = false, constP = false;

    // The tie of lens, when it has one this step.
    static bool Of(const Crank& run, const LensTrace& lens, FovTie& tie);
    bool Constant() const { return constL && constP; }
    bool Counts(int k) const {
        const bool onL = constL || (k < static_cast<int>(L->focalActive.size()) && L->focalActive[k]);
        const bool onP = constP || (k < static_cast<int>(P->focalActive.size()) && P->focalActive[k]);
        return onL && onP;
    }
    // Calls frame(k, v) for every counted frame with its weight v.
    template <class FrameFn>
    void ForEachFrame(FrameFn&& frame) const {
        int m = 0;
        for (int k = 0; k < L->nFrames; ++k) m += Counts(k) ? 1 : 0;
        if (m == 0) return;
        const double v = w / std::sqrt(static_cast<double>(m));
        for (int k = 0; k < L->nFrames; ++k)
            if (Counts(k)) frame(k, v);
    }
    // The eye's focal value at frame k.
    static double Focal(const LensTrace& lens, int k) {
        return lens.focalScale * (k < static_cast<int>(lens.focal.size()) ? lens.focal[k] : 1);
    }
};
