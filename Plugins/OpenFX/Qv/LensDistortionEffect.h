#pragma once
// One instance of the lens distortion effect: its clips and parameter controls, and the lens map of its
// last render. The host may render on several threads at once; clips and controls are only read there,
// and the cached map is compared and replaced under cacheMutex_.

#include <memory>
#include <mutex>

#include "Plugins/OpenFX/Qv/LensControls.h"
#include "Plugins/OpenFX/Support/ImageEffect.h"
#include "libquorvista/LensMap.h"

namespace QvOfx {

class LensDistortionEffect : public OFX::ImageEffect {
  public:
    // Fetches the clips and controls and shows the current model's coefficients. With no scene path the
    // "shot" control is disabled at 1; a stored path is not read again.
    explicit LensDistortionEffect(OfxImageEffectHandle handle);

    // Removes or applies the lens over the render window: a copy of Source when the lens changes
    // nothing or the images give no usable view, a cleared window without a source or when a band fails,
    // else the warp through the cached lens map in row bands on the host's threads.
    void render(const OFX::RenderArguments& args) override;
    // True, naming Source, when the set-up at the time changes nothing.
    bool isIdentity(const OFX::IsIdentityArguments& args, OFX::Clip*& identityClip, double& identityTime) override;
    // The output plate from the source's lower-left corner when its size differs from the source plate's;
    // false (the host's default) without a source or when the sizes agree.
    bool getRegionOfDefinition(const OFX::RegionOfDefinitionArguments& args, OfxRectD& rod) override;
    // The whole source.
    void getRegionsOfInterest(const OFX::RegionsOfInterestArguments& args, OFX::RegionOfInterestSetter& rois) override;
    // "lensModel" shows its coefficients; a user edit of "sceneFile", or of "shot" to another shot than
    // the loaded one, reads the scene; "browseScene" asks for a file to read.
    void changedParam(const OFX::InstanceChangedArgs& args, const std::string& paramName) override;

    // Reads the shot's lens from the scene at path into the parameters inside one host undo block
    // "Load Quorvista Scene" (closed also when an exception leaves). A failure is posted to the host as
    // an error message and leaves no shot loaded; so is an exception (the core's start-up failing), which
    // then leaves.
    void loadScene(const std::string& path, int shot);

    // Hides every coefficient group except the one of the current lens model.
    void updateCoefficientVisibility();

    // The lens map of the set-up: the cached one when lens, geometry and workflow match it (the filter
    // is no part of the key), else a new one, built outside the lock, that replaces it. Thread-safe.
    std::shared_ptr<const QuorvistaLib::LensMap> lensMap(const LensSetup& setup);

  private:
    // Source's size in pixels at time, its region of definition and pixel aspect; 0 x 0 without a
    // connected source.
    struct SourceGeometry {
        int width = 0, height = 0;
        OfxRectD region{0, 0, 0, 0};
        double pixelAspect = 1;
    };
    SourceGeometry sourceGeometry(double time) const;
    bool sourceConnected() const;

    OFX::Clip* sourceClip_;
    OFX::Clip* outputClip_;
    LensControls controls_;
    std::mutex cacheMutex_;
    std::shared_ptr<const QuorvistaLib::LensMap> cachedMap_;
    LensSetup cachedSetup_;
};

}  // namespace QvOfx
