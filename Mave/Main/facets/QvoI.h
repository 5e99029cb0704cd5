#pragma once
// The application object: the scene with its facets (QvoScene), the active camera or object, the
// active shot, the current frame and frame range, the view settings read from preferences when it is
// built, the solver and second scene it may own, and the callback through which solver messages reach
// the user. The core instance creates one, owns it and publishes it in direct_qvs. Main thread only.
//
// This system has no windows: its window list, and so its camera-view list, stays empty, and the
// windows' own state (button images, pixel buffers, layout trees) is not held.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Mave/Base/RString.h"
#include "Mave/Base/Tab.h"
#include "Mave/Main/facets/QvoScene.h"
#include "Mave/Main/mesh/GMCacheList.h"
#include "Mave/Main/numerics/Transform.h"
#include "Mave/Main/tracker/ShotFrameSource.h"
#include "Rin/Message.h"
#include "Rin/RinTypes.h"

class Crank;
struct CamView;

namespace app {
class IUserInterface;
}

class QvoI : public QvoScene {
  public:
    // An object with an empty tree. nameCamera 0 names the default camera "Camera" at once.
    QvoI(int nameCamera, std::shared_ptr<app::IUserInterface> ui);
    // Deletes the mesh caches, closes notifyEvent, then deletes solver and otherScene.
    ~QvoI() override;
    QvoI(const QvoI&) = delete;
    QvoI& operator=(const QvoI&) = delete;

    const Scene* GetScene() const override { return this; }
    Scene* GetScene() override { return this; }
    ShInt GetActiveShot() const override { return activeShot; }
    Pint GetActiveObject() const override { return activeObject; }
    // The file the scene was read from or saved to; null when there is none.
    virtual const char* GetSaveFile() const { return saveFile.Length() > 0 ? saveFile.Text() : nullptr; }

    int GetCurrentFrame() const override { return currentFrame; }
    ObjectAccess& GetObjectAccess() override { return *this; }
    TrackerAccess& GetTrackerAccess() override { return *this; }
    GMCache* GetGMCache(Mint m, int frame) override { return meshCaches.Get(*this, m, frame); }
    const ObjectAccess& GetObjectFacet() const override { return *this; }
    // The shot cache's GetDim; 1920 x 1080 for a shot without a cache.
    uint64_t GetShotDim(ShInt shot) override;
    // What the tracking run needs of the application object: itself, for the zero-weighted re-solve;
    // the shots' frames through their caches; the shot cache's region of interest (the whole 1920 x 1080
    // frame for a shot without a cache).
    QvoI* GetApplication() override { return this; }
    TrackerFrameSource* GetFrameSource(ShInt shot) override { return frameSources.ForShot(shot); }
    void GetShotROI(ShInt shot, int f, DRect& region) override;
    // Re-solves the object's zero-weighted trackers (on the worker pool when there are two or more),
    // then, for a camera, those of each object attached to it, in object order; nothing while
    // zwtUpdates is below 1. Returns when every result is written.
    void UpdateZWT(Pint object) override;
    // A full-frame roto spline on the shot, owned by the camera.
    void AddCameraSpline(ShInt shot, Pint camera) override;

    // Replaces the scene by a fresh one (scene record, one camera with its shot, the scene presets)
    // that cannot be undone, and returns its first camera (0).
    Pint NewScene();
    // Makes the object active: its shot becomes the active shot, the frame range that shot's frames and
    // the bias frame that shot's; a camera view is pointed at it when none shows it. quiet 0 (a user
    // action) also writes scene field 6, keeps the roto-spline selection of the shot it leaves (shot
    // field 289) and restores the one of the shot it enters, clears the tracker selection, and queues
    // SetActiveUndo records around its edits. quiet 1 (undo and redo) only moves this object's state.
    // Ends with ReloadAll, which takes the active object from scene field 6. Nothing happens for an
    // index that names no object.
    void SetActiveObject(Pint object, int quiet);
    // Rebuilds the shot caches, re-derives the active object (scene field 6), shot and bias frame,
    // keeps the current frame and the frame range within the active shot, re-finds the camera views'
    // objects and reloads the trackers.
    void ReloadAll();
    // Throws away solve results before a solve: the solver log (not in mode 2), solved paths (mode 2
    // keeps one zero key per frame of the shot), cameras' solved fields of view, scene errors, lens
    // coefficients, tracker solutions and advanced-constraint results. Objects in solve modes 7 and 9
    // are left alone (their trackers too in mode 7); mode 0 also leaves modes 1 and 3 alone, and resets
    // the lenses of the cameras it clears, where modes 1 and 2 only set up their coefficient channels.
    void ClearAllSolved(int mode);
    // Empties out, gives it room for at least 8 entries and lists, in window order, the views of the
    // windows of class "CamVu" in windowList. Returns the count.
    int CamViewList(Tab<CamView*>& out) const;
    // Writes path keys at frames first to last that put the cameras of the shot's stereo pair where
    // the rig says: direction > 0 places the right camera from the left one, < 0 the left from the
    // right, 0 both symmetrically about the rig's current middle. paths bit 1 keys the seed paths, bit
    // 2 the solved paths; the touched paths are then refilled. valueMode < 0 takes every rig value from
    // its channel; 0 value k from its channel when its mode is not 0, 1 only when its mode is 1, else
    // the value measured between the cameras. Frames without the transforms a placement needs are
    // skipped. Nothing happens outside a stereo pair, or when either shot has no camera.
    void StereoPanSet(ShInt shot, int first, int last, int direction, int paths, int valueMode);

    std::shared_ptr<app::IUserInterface> userInterface;
    ShotFrameSources frameSources{this};
    GMCacheList meshCaches;  // one geometry cache per mesh
    RString saveFile;
    int64_t startCount = 0;  // performance counter when the object was built
    int64_t lapCount = 0;    // likewise, sampled after startCount
    int panelIndex = 9;
    int manyFloatingWindows = 0;  // preference 66
    Pint activeObject = 0;
    int currentFrame = 0;
    ShInt activeShot = 0;
    int rangeStart = 0;
    int rangeEnd = 0;
    HANDLE notifyEvent = nullptr;  // an auto-reset event made unsignalled with the object, closed with it
    int viewFlags = 0;          // bit 0x800 shadows, 0x100 tracker trails
    int autoCoordinateSystem = 0;  // a solve assigns coordinate systems itself; nothing sets it
    int ploughAhead = 0;  // a Seed Points solve goes on without full constraints; nothing sets it
    int volatile solveStop = 0;    // set non-zero from another thread to stop the running solve
    int trackerAppearance = 0;  // preference 77
    int colourVariant = -1;     // 0 gives the current constraint's output tracker interface colour 79
    // Window settings read from preferences when the object is built; numbers are the preferences'.
    uint8_t burnFlags = 0;  // where time information is burned in: 478 bit 4, 479 bit 1, 480 bit 2, 481 bit 8
    int burnWhat = 0;       // 476
    int openGLCamera = 0;   // 62
    int openGL3D = 0;       // 63
    int softwareMeshRender = 0;          // 199
    int wholeAffectsMeshes = 0;          // 298
    int zwtUpdates = 1;                  // below 1: zero-weighted trackers are not re-solved
    int keyAllSplinePoints[2] = {0, 0};  // 345
    int groupByColor = 0;                // 75
    int showPaths = 0;                   // 338
    int showSeedKeys = 0;                // 365
    int objectColorPaths = 0;            // 423
    int timebarBackground = 0;           // 315
    int keyAutogenerate = 0;             // 73
    int autoSmooth = 0;                  // 74
    int showViewportSpacing = 0;         // 447
    double rotationSnap = 0;             // 515
    double greenscreenAlpha = 0;         // 490
    RString defaultCameraName;
    int roomIndex = -1;
    Transform viewTransform{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}};
    Tab<HWND> windowList;  // the application's open windows
    // Receives every solver message when set.
    std::function<void(const std::string&)> messageCallback;

    // Solver messages and keyed reads for the solver.
    //
    // One solver message: handed to the callback; with a main window also kept in pendingMessages and in
    // the scene's solver text (field 76, one line each). A text beginning with "\r" replaces the last
    // line. With a window, asks it to refresh at most every 2 seconds. Nothing happens without a
    // window or a callback. Safe from several threads (under messageLock).
    void EnqueueMessage(const char* text);
    // The keyed channel (root, entity, field) at each of count frame numbers into out; flags bit 1
    // reads decibel weights as 10^((b - 60)/20), 0 staying 0. count <= 0 reads nothing.
    void FetchKeyed(double* out, const int* frames, int count, int flags, int root, int entity, int field);

    HWND mainWindow = nullptr;  // null: no window, as in the plug-in
    float solveProgress = 0;    // fraction of the solve done, set by each bundle adjustment
    std::recursive_mutex messageLock;
    std::vector<std::string> pendingMessages;
    int64_t lastNotifyCount = 0;  // counter reading of the last window refresh

    std::unique_ptr<Crank> solver;      // a solver run the application holds; none at first
    std::unique_ptr<Scene> otherScene;  // a second scene the application holds; none at first
};

// The one application object, null while no core instance holds one.
extern QvoI* direct_qvs;
