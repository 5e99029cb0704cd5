#pragma once
// The application object of planar-tracker tests after NewScene (camera 0 on shot 0, frames 0 to 99),
// whose shot shows w x h synthetic 16-bit frames of image aspect w / h. Edits leave no undo records.

#include "Mave/Main/facets/QvoI.h"
#include "Mave/Main/scene/Scene.h"
#include "Mave/Main/tracker/TrackerRecord.h"
#include "tests/Mave/Main/tracker/SyntheticFrames.h"

class PlanarScene : public QvoI {
  public:
    PlanarScene(int w, int h) : QvoI(1, nullptr), w(w), h(h), frames(w, h, 16) {
        NewScene();
        ++undoSuppress;
        SetShotInt(2, 0);
        SetShotInt(3, 99);
        const double aspect = static_cast<double>(w) / h;
        Set(DT_DBL, &aspect, 8, kTrkShotRoot, 0, 1);
    }
    ~PlanarScene() override { --undoSuppress; }

    TrackerFrameSource* GetFrameSource(ShInt) override { return &frames; }
    uint64_t GetShotDim(ShInt) override { return static_cast<uint64_t>(h) << 32 | static_cast<uint32_t>(w); }

    void SetShotInt(int field, int v) { Set(DT_INT, &v, 4, kTrkShotRoot, 0, field); }
    void SetInt(TkInt t, int field, int v) { Set(DT_INT, &v, 4, kTrkTrackerRoot, t, field); }
    void SetDbl(TkInt t, int field, double v) { Set(DT_DBL, &v, 8, kTrkTrackerRoot, t, field); }
    // A planar tracker (kind 4) of object 0 with planar flags flags, enabled from frame 0.
    TkInt AddPlanar(int flags, int kind = kTrackerPlanar) {
        const TkInt t = NewTracker(0);
        SetInt(t, kTrkKind, kind);
        SetInt(t, kTrkPlanarFlags, flags);
        SetTrackerEnable(t, 0, 1);
        return t;
    }
    // Corners of an upright quad from pixel (x0, y0) to pixel (x1, y1), w = 1, at frame f.
    void SetPixelQuad(TkInt t, int f, double x0, double y0, double x1, double y1) {
        const Vector c[4] = {{U(x0), V(y0), 1}, {U(x1), V(y0), 1}, {U(x0), V(y1), 1}, {U(x1), V(y1), 1}};
        SetPlanarCorners(t, f, c);
    }
    double U(double x) const { return 2 * (x + 0.5) / w - 1; }
    double V(double y) const { return 2 * (y + 0.5) / h - 1; }

    int w, h;
    SyntheticFrames frames;
};
