#pragma once
// Reading a shot's lens from a scene file. Constructing a LensReaderImpl starts the core on first use,
// borrows its application object (SceneWrapper) and loads the file into it; the reader then describes
// a shot (ShotLens) and gives its lens at a frame. Shots are numbered from 0; frames are the scene's
// own frame numbers. Only one reader can exist at a time. Main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "libquorvista/LensDistortion.h"
#include "libquorvista/LensRecords.h"
#include "libquorvista/SceneWrapper.h"

namespace QuorvistaLib {

using ErrorCode = int32_t;
constexpr ErrorCode kErrorSceneLoad = 4;  // the scene file could not be read

// What the caller hands to the reader, copied into it. Only the error callback is called.
struct Callbacks {
    std::function<void(ErrorCode code, const std::string& message)> error;
};

// One shot of a scene. Its sizes are held to 0..65536 pixels, the range of the effect's size parameters.
struct ShotLens {
    std::string shotFile;        // the shot's file text
    std::string firstFrameFile;  // the file name of the shot's first frame (empty: no image reader here)
    LensModel model = LensModel::Classic;
    LensGeometry geometry{{0, 0}, {0, 0}, {0, 0}, 1.0, 1.0};  // sizes 0: take them from the input
    LensWorkflow workflow = LensWorkflow::RemoveWF2;
    int32_t firstFrame = 0;
    int32_t lastFrame = 0;
    bool animated = false;  // the lens varies over the shot
};

class LensReaderImpl {
  public:
    // Loads the scene at path. A failed load calls the error callback with kErrorSceneLoad and
    // "could not read scene " + path, and every query then answers empty. Raises the core start-up's
    // exceptions and std::runtime_error "Can't access quorvista object." when no application object
    // is free.
    LensReaderImpl(const std::string& path, const Callbacks& callbacks);
    LensReaderImpl(const LensReaderImpl&) = delete;
    LensReaderImpl& operator=(const LensReaderImpl&) = delete;

    bool loaded() const { return loaded_; }
    // The number of shots of the loaded scene; 0 when it did not load.
    int shotCount() const;
    // The shot's description; empty for an index outside the shots or a scene that did not load.
    std::optional<ShotLens> shot(int shot, LensSource source) const;
    // The shot's lens at the frame; empty as for shot, and for Solved when the shot has no camera.
    std::optional<LensDistortion> lensAtFrame(int shot, int frame, LensSource source) const;
    // The shot's lens at count frames from firstFrame on (frames past the int range left out), read in
    // one pass: each keyed channel is built once for all of them. Empty as for lensAtFrame, and for a
    // count below 1.
    std::vector<LensDistortion> lensOverFrames(int shot, int firstFrame, int count, LensSource source) const;

  private:
    bool answers(int shot) const;
    // The shot's camera: the first object of the shot that is its own camera; -1 when none.
    int cameraOf(int shot) const;

    Callbacks callbacks_;
    SceneWrapper wrapper_;
    bool loaded_ = false;
};

// The handle the effect keeps: owns one reader or none.
class LensReader {
  public:
    explicit LensReader(std::unique_ptr<LensReaderImpl> impl) : impl_(std::move(impl)) {}

    LensReaderImpl* impl() const { return impl_.get(); }
    // The reader's answer, or the default ShotLens without one.
    ShotLens shot(int shot, LensSource source) const;

  private:
    std::unique_ptr<LensReaderImpl> impl_;
};

}  // namespace QuorvistaLib
