// Loading an OpenFX bundle and describing its image-effect plug-ins.
//
//   std::string error;
//   auto bundle = ofxhost::Bundle::Load("X.ofx.bundle", &error);   // null with error on failure
//   ofxhost::Plugin& plugin = *bundle->plugins()[0];                 // loaded and described
//   auto instance = plugin.createInstance(kOfxImageEffectContextFilter, &error, {1920, 1080});
//
// Instances keep their plug-in, and plug-ins their binary, alive; the unload action runs when the last
// of them goes. Loading, describing and creating instances run on one (main) thread.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Plugins/OpenFX/Api/ofxImageEffect.h"
#include "Plugins/OpenFX/Host/Effect.h"
#include "Plugins/OpenFX/Host/MessageLog.h"

namespace ofxhost {

class Instance;
class Library;

// Sends one action to a plug-in's main entry: nothing the plug-in throws gets further (it answers
// kOfxStatErrUnknown), and the action and its answer are added to log.
OfxStatus CallAction(OfxPluginEntryPoint* entry, const char* action, const void* handle, PropertySet* inArgs,
                     PropertySet* outArgs, MessageLog* log);

// The action running on the calling thread (innermost), or null.
const char* CurrentAction();

// The name of a status code ("kOfxStatOK"), or its number.
std::string StatusName(OfxStatus status);

class Plugin : public std::enable_shared_from_this<Plugin> {
  public:
    // index: the plug-in's number in its binary (as OfxGetPlugin counts, from 0).
    Plugin(std::shared_ptr<Library> library, OfxPlugin* plugin, const std::string& bundlePath, int index);
    ~Plugin();  // unload action when load succeeded

    const std::string& identifier() const { return identifier_; }
    int index() const { return index_; }
    unsigned versionMajor() const { return plugin_->pluginVersionMajor; }
    unsigned versionMinor() const { return plugin_->pluginVersionMinor; }
    OfxPluginEntryPoint* entry() const { return plugin_->mainEntry; }

    // Load, describe and describe in each context the host offers; false with a message when load or
    // describe failed or no offered context could be described (contexts that fail are left out and
    // noted in contextErrors).
    bool loadAndDescribe(std::string* error);

    const Effect& descriptor() const { return *descriptor_; }
    std::vector<std::string> contexts() const;  // described successfully, in the plug-in's order
    const Effect* contextDescriptor(const std::string& context) const;
    const std::vector<std::string>& contextErrors() const { return contextErrors_; }

    // A new instance in that context, after the create-instance action, in a project of that canonical
    // size (spatial defaults given in normalised coordinates are converted against it). Null with a
    // message for a context that was not described; otherwise the instance, whose createStatus() tells
    // whether the plug-in accepted it (error says why not).
    std::unique_ptr<Instance> createInstance(const std::string& context, std::string* error,
                                             OfxPointD projectSize = {0.0, 0.0});

    // Messages posted on descriptors and the actions sent with no instance.
    MessageLog& log() { return log_; }

    // Held around renders when the plug-in declares itself unsafe for concurrent renders.
    std::mutex& unsafeRenderMutex() { return unsafeRenderMutex_; }

  private:
    std::shared_ptr<Library> library_;
    OfxPlugin* plugin_;
    std::string identifier_;
    std::string bundlePath_;
    int index_;
    bool loaded_ = false;
    MessageLog log_;
    std::unique_ptr<Effect> descriptor_;
    std::vector<std::pair<std::string, std::unique_ptr<Effect>>> contexts_;
    std::vector<std::string> contextErrors_;
    std::mutex unsafeRenderMutex_;
};

// An image-effect plug-in of the bundle that failed to load or describe itself.
struct FailedPlugin {
    int index = 0;  // as Plugin::index()
    std::string identifier;
    std::string error;  // one line
};

class Bundle {
  public:
    // path: a NAME.ofx.bundle folder (its Contents/Linux-x86-64/NAME.ofx is loaded) or the .ofx file
    // itself. Null with a one-line message when the binary cannot be loaded, lacks the entry points or
    // declines the host. Plug-ins that fail to load or describe themselves are kept in failed(), those
    // of another API or version are skipped (see skipped()); the bundle may hold no usable plug-in.
    static std::unique_ptr<Bundle> Open(const std::string& path, std::string* error);
    // Open, and null with the first plug-in's error when no plug-in is usable.
    static std::unique_ptr<Bundle> Load(const std::string& path, std::string* error);

    // The usable plug-ins, loaded and described, in the binary's order.
    const std::vector<std::shared_ptr<Plugin>>& plugins() const { return plugins_; }
    const std::vector<FailedPlugin>& failed() const { return failed_; }
    const std::vector<std::string>& skipped() const { return skipped_; }
    // Plug-in to use by identifier; null when none matches.
    std::shared_ptr<Plugin> find(const std::string& identifier) const;
    // The number in the binary of the plug-in (usable or failed) a command names by identifier or by that
    // number; -1 when the bundle holds none such.
    int indexOf(const std::string& name) const;
    // The plug-in a command names: by identifier, or by its number in the binary (from 0); the first
    // usable one for an empty name. Null with a one-line message for a name the bundle does not hold,
    // a plug-in that failed, or a bundle without usable plug-ins.
    std::shared_ptr<Plugin> select(const std::string& name, std::string* error) const;

  private:
    std::vector<std::shared_ptr<Plugin>> plugins_;
    std::vector<FailedPlugin> failed_;
    std::vector<std::string> skipped_;
    std::string binary_;
};

}  // namespace ofxhost
