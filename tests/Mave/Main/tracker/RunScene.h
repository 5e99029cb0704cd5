#pragma once
// The application object of tracking-run tests after NewScene (camera 0 on shot 0), whose shot shows
// w x h synthetic frames (magnification 4, prediction mode 0): a texture moved by known sub-pixel steps.
// Pattern trackers are keyed at frame 0. Edits leave no undo records.

#include <random>
#include <vector>

#include "Mave/Main/facets/KeyAccessor.h"
#include "Mave/Main/facets/QvoI.h"
#include "tests/Mave/Main/tracker/SearchAccuracy.h"

class RunScene : public QvoI {
  public:
    // The texture shows at frame f moved by path[f] pixels (path[0] is (0, 0)).
    RunScene(int w, int h, int bits, int frameCount, unsigned seed)
        : QvoI(1, nullptr), w(w), h(h), frames(w, h, bits), random(seed), texture(random, 0.3) {
        NewScene();
        ++undoSuppress;
        SetShotInt(3, frameCount - 1);
        SetShotInt(7, 4);
        SetShotInt(8, 0);
        std::uniform_real_distribution<double> step(-1.2, 1.2);
        QvPoint at{0, 0};
        for (int f = 0; f < frameCount; ++f) {
            path.push_back(at);
            at = {at.x + step(random), at.y + step(random)};
        }
        for (int f = 0; f < frameCount; ++f) DrawFrame(f);
    }
    ~RunScene() override { --undoSuppress; }

    TrackerFrameSource* GetFrameSource(ShInt) override { return &frames; }
    uint64_t GetShotDim(ShInt) override { return static_cast<uint64_t>(h) << 32 | static_cast<uint32_t>(w); }
    void GetShotROI(ShInt shot, int f, DRect& region) override { TrackerAccess::GetShotROI(shot, f, region); }

    void SetShotInt(int field, int v) { Set(DT_INT, &v, 4, 1, 0, field); }
    void SetTrackerInt(TkInt t, int field, int v) { Set(DT_INT, &v, 4, 2, t, field); }
    void DrawFrame(int f) {
        const QvPoint d = path[f];
        const Texture& t = texture;
        frames.Draw(f, [&t, d](double x, double y) { return t(x - d.x, y - d.y); });
    }

    // A pattern tracker of object 0 enabled from frame 0 with a key at (x, y) pixels there, a box of
    // 2 halfBox + 1 pixels and a search margin of margin pixels.
    TkInt AddTracker(double x, double y, int halfBox = 8, int margin = 6) {
        const TkInt t = NewTracker(0);
        SetTrackerInt(t, kTrkKind, kTrackerPattern);
        SetTrackerEnable(t, 0, 1);
        SetTrackerKey(t, 0, Uv(x, y), 1);
        KeyAccessor(2, this, 2, t, kTrkSizeChannel).SetKeyPt(0, {2.0 * halfBox / w, 2.0 * halfBox / h});
        KeyAccessor(2, this, 2, t, kTrkSearchChannel).SetKeyPt(0, {2.0 * margin / w, 2.0 * margin / h});
        return t;
    }
    QvPoint Uv(double x, double y) const { return {2 * (x + 0.5) / w - 1, 2 * (y + 0.5) / h - 1}; }
    // Where the feature keyed at (x, y) lies at frame f, in pixels.
    QvPoint Truth(double x, double y, int f) const { return {x + path[f].x, y + path[f].y}; }
    // The error in pixels of t's history at f against the truth; 99 where it holds no position.
    double Error(TkInt t, double x, double y, int f) const {
        QvPoint uv;
        double fom;
        if (!(GetTrackerHistory(t, f, uv, fom, 1) & 4)) return 99;
        const QvPoint at = PixelOf(uv, w, h), truth = Truth(x, y, f);
        return std::hypot(at.x - truth.x, at.y - truth.y);
    }

    int w, h;
    SyntheticFrames frames;
    std::mt19937 random;
    Texture texture;
    std::vector<QvPoint> path;
};
