/*
 * Supplies the default answers of the phase interface and fills the unsolved frames of a tracker's
 * individual path. The path code works only through the virtual getters and setters, so the
 * concrete phase decides where data is read and whether writes take effect.
 */
#include "Mave/Main/solver/Phase.h"

#include <vector>

#include "Mave/Main/numerics/Spline.h"

int Phase::Upgrade() { return 0; }
void Phase::GetCategory(RString& out) { out = ""; }

void Phase::GetInputName(int i, RString& out) {
    if (i == 0)
        out = "Source";
    else
        out.SPrintf("In%d", i);
}

void Phase::VerifyParams() {}
void Phase::Clicked(int) {}
void Phase::RClicked(int) {}
int Phase::ModifyFetchKeyed() { return 0; }

namespace {

constexpr int kSolved = 2;
constexpr int kFilledIn = 1;

}  // namespace

void Phase::CalcTrackerIndividualPath(TkInt t) {
    const ShInt shot = GetTrackerShot(t);
    const int n = GetTrackerIndividualPathLength(t);
    if (n == 0) return;
    const int begin = GetShotStart(shot);
    const int shotEnd = GetShotEnd(shot) + 1;
    // The end is exclusive and limited by both shot and path: a shot ending at frame 80 with 50
    // stored frames stops after frame 49.
    const int end = shotEnd < n ? shotEnd : n;

    std::vector<double> frames;
    std::vector<Vector> points;
    std::vector<char> solved;
    for (int g = begin; g < end; ++g) {
        Vector p;
        // Frames filled in by an earlier call do not count as solved, so they are recomputed
        // rather than used as knots.
        const bool isSolved = GetTrackerIndividualPath(t, g, &p) == kSolved;
        solved.push_back(isSolved);
        if (!isSolved) continue;
        frames.push_back(g);
        points.push_back(p);
    }
    if (frames.empty()) return;
    const int m = static_cast<int>(frames.size());
    std::vector<Vector> second(m);
    std::vector<double> values(m), y2(m);
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < m; ++i) values[i] = c == 0 ? points[i].x : c == 1 ? points[i].y : points[i].z;
        spline(frames.data(), values.data(), m, y2.data());
        for (int i = 0; i < m; ++i) (c == 0 ? second[i].x : c == 1 ? second[i].y : second[i].z) = y2[i];
    }
    // Solved positions are left untouched; the flags are indexed from the shot start, not from
    // frame 0.
    for (int g = begin; g < end; ++g)
        if (!solved[g - begin])
            SetTrackerIndividualPath(t, g, splintVec(frames.data(), points.data(), second.data(), m, g),
                                     kFilledIn);
}
