/*
 * Connects parameter edits to scene loading and to the visibility of the coefficient groups.
 * changedParam sorts the host's notices and hands a chosen scene or shot to loadScene, which
 * writes the lens into the controls as one undo step. Afterwards the loaded shot is recorded, or
 * reset to -1 with a message on failure, and later shot edits are compared with it.
 */
#include "Plugins/OpenFX/Qv/LensDistortionEffect.h"

#include <exception>

#include "Plugins/OpenFX/Adapter/ParamDescription.h"
#include "Plugins/OpenFX/Qv/FileChooser.h"
#include "Plugins/OpenFX/Qv/LensChoices.h"
#include "Plugins/OpenFX/Qv/LensCoefficients.h"
#include "Plugins/OpenFX/Qv/LensParamList.h"
#include "Plugins/OpenFX/Qv/LensSceneLoad.h"

namespace QvOfx {

LensDistortionEffect::LensDistortionEffect(OfxImageEffectHandle handle)
    : OFX::ImageEffect(handle),
      sourceClip_(fetchClip(kOfxImageEffectSimpleSourceClipName)),
      outputClip_(fetchClip(kOfxImageEffectOutputClipName)),
      controls_(*this) {
    updateCoefficientVisibility();
    if (controls_.sceneFile().empty()) controls_.setShotRange(1, 0);
}

void LensDistortionEffect::changedParam(const OFX::InstanceChangedArgs& args, const std::string& paramName) {
    // loadScene itself writes "sceneFile" and may move "shot"; acting on user edits alone keeps
    // those writes from starting another load.
    const bool byUser = args.reason == OFX::eChangeUserEdit;
    if (paramName == "lensModel") {
        updateCoefficientVisibility();
    } else if (paramName == "sceneFile" && byUser) {
        loadScene(controls_.sceneFile(), 0);
    } else if (paramName == "shot" && byUser) {
        const int index = controls_.shot();
        // After a failed load the recorded shot is -1, which no index equals, so picking any shot,
        // even the same one, tries again.
        if (index != controls_.loadedShot()) loadScene(controls_.sceneFile(), index);
    } else if (paramName == "browseScene") {
        const OpenFileRequest request{"Choose Quorvista Scene", "Quorvista Scene", "qvs", controls_.sceneFile()};
        // A dismissed dialog gives no path and leaves the controls alone.
        if (const std::optional<std::string> path = chooseFileToOpen(*this, request)) loadScene(*path, 0);
    }
}

void LensDistortionEffect::loadScene(const std::string& path, int shot) {
    beginEditBlock("Load Quorvista Scene");
    SceneLoadResult result;
    try {
        if (path != controls_.sceneFile()) controls_.setSceneFile(path);
        result = loadSceneLens(controls_, path, shot);
    } catch (const std::exception& e) {
        // The core's start-up fails this way (no AVX, a user folder that is a file, no log): the user
        // must see why before the action fails.
        endEditBlock();
        controls_.setLoadedShot(-1);
        sendMessage(OFX::eMessageError, "", e.what());
        throw;
    } catch (...) {
        endEditBlock();
        throw;
    }
    endEditBlock();
    if (result.ok) {
        controls_.setLoadedShot(result.shot);
        // The loaded lens may use another model, so the groups are refreshed here without waiting
        // for a change notice.
        updateCoefficientVisibility();
    } else {
        controls_.setLoadedShot(-1);
        sendMessage(OFX::eMessageError, "", result.error);
    }
}

void LensDistortionEffect::updateCoefficientVisibility() {
    const QuorvistaLib::LensModel model =
        lensModelValue(controls_.lensModelParam(), QuorvistaLib::LensModel::Radial4Std);
    // The fallback model is the same one read uses, so the group shown is the one the render takes
    // its coefficients from.
    const int shown = static_cast<int>(coefficientSetOf(model));
    for (int set = 0; set < kCoefficientSetCount; ++set)
        OfxAdapter::setGroupSecret(*this, lensParamSpecs(), coefficientGroupName(CoefficientSet(set)),
                                   set != shown);
}

}  // namespace QvOfx
