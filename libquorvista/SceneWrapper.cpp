/*
 * Moves sole ownership of the application object from the instance to the wrapper and back,
 * resetting scene and message callback at both ends.
 */
#include "libquorvista/SceneWrapper.h"

#include <stdexcept>

#include "Mave/Main/facets/QvoI.h"
#include "libquorvista/TearDownFailure.h"

namespace QuorvistaLib {

SceneWrapper::SceneWrapper(std::shared_ptr<QuorvistaInstance> instance) : instance_(std::move(instance)) {
    // A null instance leaves application_ null, so both cases raise the same error.
    if (instance_) application_ = instance_->takeApplication();
    if (!application_) throw std::runtime_error("Can't access quorvista object.");
    try {
        startScene();
    } catch (...) {
        // No destructor runs for an object whose constructor throws, so the hand-back must happen
        // here.
        instance_->returnApplication(std::move(application_));
        throw;
    }
}

void SceneWrapper::startScene() {
    QvoI& app = *application_;
    ++app.undoSuppress;
    app.SetActiveObject(app.NewScene(), 0);
    app.messageCallback = nullptr;
    --app.undoSuppress;
    app.ReloadAll();
    app.rangeStart = app.GetI(1, app.activeShot, shotf::kFirstFrame);
    app.rangeEnd = app.GetI(1, app.activeShot, shotf::kLastFrame);
}

void SceneWrapper::clearScene() {
    QvoI& app = *application_;
    app.messageCallback = nullptr;
    app.FlushTrackers();
    const Pint first = app.NewScene();
    ++app.undoSuppress;
    app.SetActiveObject(first, 0);
    --app.undoSuppress;
}

SceneWrapper::~SceneWrapper() {
    try {
        clearScene();
    } catch (...) {
        // The report rethrows the current exception for its reason, so it belongs inside the
        // handler.
        reportTearDownFailure("Clearing the scene of the lens reader");
    }
    instance_->returnApplication(std::move(application_));
}

}  // namespace QuorvistaLib
