#pragma once
// An instance's parameter handles, and the lens set-up they hold at one time. Handles the host lacks
// are null and read as their defaults. read and shot are safe from render threads (they only read
// parameters); the setters run on the main thread. Host failures raise the support layer's exceptions.

#include <map>
#include <string>

#include "libquorvista/LensDistortion.h"
#include "libquorvista/LensRecords.h"

namespace OFX {
class ChoiceParam;
class Double2DParam;
class DoubleParam;
class ImageEffect;
class Int2DParam;
class IntParam;
class StringParam;
}  // namespace OFX

namespace QvOfx {

// Lens, geometry, workflow and filter read at one time.
struct LensSetup {
    QuorvistaLib::LensDistortion lens;    // initially Classic, no coefficients, squeeze 1
    QuorvistaLib::LensGeometry geometry;  // sizes in pixels of the rendered resolution
    QuorvistaLib::LensWorkflow workflow = QuorvistaLib::LensWorkflow::RemoveWF2;
    QuorvistaLib::LensFilter filter = QuorvistaLib::LensFilter::Lanczos2;
};

class LensControls {
  public:
    // Fetches every parameter of the effect's list from the instance.
    explicit LensControls(OFX::ImageEffect& effect);

    // The set-up at time for a source of width x height pixels (0 without a source) rendered at scale.
    // Sizes left at 0 are filled from the input (the undistorted plate for the redistort workflows, else
    // the distorted one) and all sizes are scaled by scale, rounded, and kept at least 1 pixel. The
    // coefficients are not rescaled: the lens map normalises by the scaled sizes.
    LensSetup read(double time, int width, int height, double scale) const;

    // The "shot" control as a zero-based index; 0 below 2 or without the control.
    int shot() const;

    // Limits the "shot" control to count shots (enabled only for more than one) and moves it onto
    // current clamped to them. Returns the zero-based index shown; 0 without the control.
    int setShotRange(int count, int current);

    // The "sceneFile" value; empty without the control.
    std::string sceneFile() const;
    void setSceneFile(const std::string& path);

    // The handles, for the scene loader's writes; null where the host has none.
    OFX::ChoiceParam* lensModelParam() const { return lensModel_; }
    OFX::ChoiceParam* workflowParam() const { return workflow_; }
    OFX::Double2DParam* lensCentreParam() const { return lensCentre_; }
    OFX::Int2DParam* distortedSizeParam() const { return distortedSize_; }
    OFX::Int2DParam* undistortedSizeParam() const { return undistortedSize_; }
    OFX::Int2DParam* paddedSizeParam() const { return paddedSize_; }
    OFX::DoubleParam* pixelAspectParam() const { return pixelAspect_; }
    OFX::DoubleParam* anamorphicSqueezeParam() const { return anamorphicSqueeze_; }
    OFX::DoubleParam* zoomFactorParam() const { return zoomFactor_; }
    // The coefficient parameter of that name.
    OFX::DoubleParam* coefficientParam(const std::string& name) const;

    // Zero-based shot whose lens the parameters last received; -1 for none.
    int loadedShot() const { return loadedShot_; }
    void setLoadedShot(int shot) { loadedShot_ = shot; }

  private:
    OFX::StringParam* sceneFile_;
    OFX::IntParam* shot_;
    OFX::ChoiceParam* lensModel_;
    OFX::ChoiceParam* workflow_;
    OFX::ChoiceParam* filter_;
    OFX::Double2DParam* lensCentre_;
    OFX::Int2DParam* distortedSize_;
    OFX::Int2DParam* undistortedSize_;
    OFX::Int2DParam* paddedSize_;
    OFX::DoubleParam* pixelAspect_;
    OFX::DoubleParam* anamorphicSqueeze_;
    OFX::DoubleParam* zoomFactor_;
    std::map<std::string, OFX::DoubleParam*> coefficients_;  // every coefficient of the six sets, by name
    int loadedShot_ = -1;
};

}  // namespace QvOfx
