#pragma once
// Plug-in registration. The plug-in defines OFX::Plugin::getPluginIDs, which appends one factory per
// effect; the exported OfxGetNumberOfPlugins and OfxGetPlugin list them to the host and each factory's
// main entry runs the actions of its effect.

#include <string>
#include <vector>

#include "Plugins/OpenFX/Api/ofxImageEffect.h"
#include "Plugins/OpenFX/Support/ImageEffect.h"
#include "Plugins/OpenFX/Support/Types.h"

namespace OFX {

class PluginFactory {
  public:
    virtual ~PluginFactory() = default;

    virtual void load() {}
    virtual void unload() {}
    virtual void describe(ImageEffectDescriptor& desc) = 0;
    virtual void describeInContext(ImageEffectDescriptor& desc, ContextEnum context) = 0;
    // A new instance on the host's handle; the caller owns it.
    virtual ImageEffect* createInstance(OfxImageEffectHandle handle, ContextEnum context) = 0;

    virtual const std::string& getID() const = 0;
    virtual const std::string& getUID() const = 0;
    virtual unsigned getMajorVersion() const = 0;
    virtual unsigned getMinorVersion() const = 0;
    virtual OfxPluginEntryPoint* getMainEntry() const = 0;
};

using PluginFactoryArray = std::vector<PluginFactory*>;

namespace Plugin {
// Defined by the plug-in: appends its factories. Called once.
void getPluginIDs(PluginFactoryArray& ids);
}  // namespace Plugin

namespace Private {
// Runs one action for a factory; never throws: every failure becomes a status.
OfxStatus mainEntry(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                    OfxPropertySetHandle outArgs, PluginFactory* factory);
}  // namespace Private

// Base of a factory class Factory: one main entry per class, bound to the last object constructed
// (a factory is a process-wide singleton).
template <class Factory>
class PluginFactoryHelper : public PluginFactory {
  public:
    PluginFactoryHelper(const std::string& id, unsigned majorVersion, unsigned minorVersion)
        : id_(id),
          uid_(id + "." + std::to_string(majorVersion) + "." + std::to_string(minorVersion)),
          majorVersion_(majorVersion),
          minorVersion_(minorVersion) {
        self() = this;
    }
    ~PluginFactoryHelper() override {
        if (self() == this) self() = nullptr;
    }

    const std::string& getID() const override { return id_; }
    const std::string& getUID() const override { return uid_; }
    unsigned getMajorVersion() const override { return majorVersion_; }
    unsigned getMinorVersion() const override { return minorVersion_; }
    OfxPluginEntryPoint* getMainEntry() const override { return &mainEntry; }

  private:
    static PluginFactory*& self() {
        static PluginFactory* factory = nullptr;
        return factory;
    }
    static OfxStatus mainEntry(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                               OfxPropertySetHandle outArgs) {
        return Private::mainEntry(action, handle, inArgs, outArgs, self());
    }

    std::string id_;
    std::string uid_;
    unsigned majorVersion_;
    unsigned minorVersion_;
};

}  // namespace OFX
