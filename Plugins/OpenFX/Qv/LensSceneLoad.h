#pragma once
// Reading the solved lens of one shot of a scene file into the effect's parameters. Main thread, inside
// the caller's undo block. Host failures raise the support layer's exceptions, and so do the core's
// start-up and the scene wrapper ("Can't access quorvista object.").

#include <string>

#include "Plugins/OpenFX/Qv/LensControls.h"

namespace QvOfx {

// The shot that was read (zero-based) when ok, else the text for the host.
struct SceneLoadResult {
    bool ok = false;
    int shot = 0;
    std::string error;
};

// An empty path only resets the "shot" control (success, shot 0). Otherwise the scene at path is read;
// the shot (clamped to the scene's shots) gives model, workflow, sizes, pixel aspect, zoom, squeeze,
// the coefficients of the model's set and the lens centre, keyed per frame from the shot's first frame
// where they vary over an animated lens. Nothing is written when the file, the scene or its values are
// unusable.
SceneLoadResult loadSceneLens(LensControls& controls, const std::string& path, int shot);

}  // namespace QvOfx
