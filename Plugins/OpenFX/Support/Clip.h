#pragma once
// Clips: their descriptors in describe-in-context and the live clips of an instance. A live clip is
// owned by its effect; its calls are safe from render threads.

#include <memory>
#include <string>

#include "Plugins/OpenFX/Api/ofxImageEffect.h"
#include "Plugins/OpenFX/Support/Image.h"
#include "Plugins/OpenFX/Support/PropertySet.h"
#include "Plugins/OpenFX/Support/Types.h"

namespace OFX {

class ClipDescriptor {
  public:
    ClipDescriptor(const std::string& name, OfxPropertySetHandle props) : name_(name), props_(props) {}

    const std::string& getName() const { return name_; }
    const PropertySet& getPropertySet() const { return props_; }

    void addSupportedComponent(PixelComponentEnum components);
    void setTemporalClipAccess(bool enabled);
    void setSupportsTiles(bool enabled);
    void setIsMask(bool isMask);

  private:
    std::string name_;
    PropertySet props_;
};

class Clip {
  public:
    Clip(const std::string& name, OfxImageClipHandle handle, OfxPropertySetHandle props)
        : name_(name), handle_(handle), props_(props) {}

    const std::string& name() const { return name_; }
    OfxImageClipHandle getHandle() const { return handle_; }
    const PropertySet& getPropertySet() const { return props_; }

    // Whether the host feeds the clip; true when the host does not say.
    bool isConnected() const;
    BitDepthEnum getPixelDepth() const;
    PixelComponentEnum getPixelComponents() const;
    // Raises the support layer's exceptions when the host refuses.
    double getPixelAspectRatio() const;

    // Canonical coordinates; raises the suite exception when the host fails.
    OfxRectD getRegionOfDefinition(double time) const;

    // The clip's image at the time; null when the host gives none.
    std::unique_ptr<Image> fetchImage(double time) const;

  private:
    std::string name_;
    OfxImageClipHandle handle_;
    PropertySet props_;
};

}  // namespace OFX
