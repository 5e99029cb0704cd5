/*
 * Loads an OpenFX binary from disk and turns the image-effect plug-ins in it into described
 * objects that can create instances. Bundle::Open locates and loads the binary, passes it the host
 * record, then takes each accepted plug-in through load, describe and describe in context. A
 * plug-in that fails is kept as an index, identifier and error, which lets select explain why it
 * cannot be used. Actions go through CallAction, which stops exceptions and logs the status. The
 * plug-ins share one Library, because their code and OfxPlugin records live inside the mapped
 * binary.
 */
#include "Plugins/OpenFX/Host/Bundle.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstring>

#include "Plugins/OpenFX/Host/HostSuites.h"
#include "Plugins/OpenFX/Host/Instance.h"

namespace ofxhost {

// The loaded binary; closed when the last plug-in of it is gone.
class Library {
  public:
    // Takes over a non-null dlopen handle. Share the object through its shared_ptr and do not copy
    // it, since each copy would close the handle again.
    explicit Library(void* handle) : handle_(handle) {}
    ~Library() { dlclose(handle_); }
    void* symbol(const char* name) const { return dlsym(handle_, name); }

  private:
    void* handle_;
};

namespace {

// One slot per thread, so actions running on different threads do not see each other's names. It
// is null outside an action and holds the caller's pointer, not a copy.
thread_local const char* tAction = nullptr;

constexpr int kMaxPlugins = 10000;  // more than any real bundle; guards against a garbage count

// stat follows symbolic links, so a link to a folder counts as a folder. A failed stat reads as
// false.
bool isDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Turns "Blur.ofx.bundle//" into "Blur.ofx.bundle"; otherwise the part after the last slash, taken
// as the folder name, would be empty. A lone "/" is kept.
std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// The binary inside a bundle folder: Contents/Linux-x86-64/NAME.ofx for NAME.ofx.bundle.
bool binaryOfBundle(const std::string& bundle, std::string* binary, std::string* error) {
    const std::string suffix = ".ofx.bundle";
    const size_t slash = bundle.find_last_of('/');
    const std::string folder = slash == std::string::npos ? bundle : bundle.substr(slash + 1);
    // Using <= also refuses a folder called just ".ofx.bundle" and keeps the subtractions from
    // wrapping. "Blur.ofx.bundle" has 15 characters, the suffix 11, which leaves the 4 of "Blur"
    // for the binary's name.
    if (folder.size() <= suffix.size() ||
        folder.compare(folder.size() - suffix.size(), suffix.size(), suffix)) {
        *error = "'" + bundle + "' is not a bundle (its name must end in .ofx.bundle)";
        return false;
    }
    *binary = bundle + "/Contents/Linux-x86-64/" + folder.substr(0, folder.size() - suffix.size()) + ".ofx";
    if (!isFile(*binary)) {
        *error = "bundle '" + bundle + "' has no binary " + *binary;
        return false;
    }
    return true;
}

// Saves the outer action and puts it back on exit, so an action that leads to another on the same
// thread finds its own name again. As a destructor, this also runs when the entry point throws.
struct ActionScope {
    explicit ActionScope(const char* action) : previous(tAction) { tAction = action; }
    ~ActionScope() { tAction = previous; }
    const char* previous;
};

}  // namespace

const char* CurrentAction() { return tAction; }

// Calls a plug-in's entry point. Null argument sets are passed on as null handles, and an
// exception becomes kOfxStatErrUnknown so that it cannot unwind through the host.
OfxStatus CallAction(OfxPluginEntryPoint* entry, const char* action, const void* handle, PropertySet* inArgs,
                     PropertySet* outArgs, MessageLog* log) {
    OfxStatus status = kOfxStatErrUnknown;
    {
        ActionScope scope(action);
        try {
            status = entry(action, handle, inArgs ? inArgs->handle() : nullptr,
                           outArgs ? outArgs->handle() : nullptr);
        } catch (...) {
            status = kOfxStatErrUnknown;
        }
    }
    // Logged after the call returns, so a nested action reaches the log before the one that caused
    // it.
    if (log) log->addAction(action, status);
    return status;
}

// The table is indexed by the status code itself, so the order of its 16 names must follow the
// numeric values 0 to 15; status 3 gives kOfxStatErrUnknown. Unnamed codes come back as their
// number.
std::string StatusName(OfxStatus status) {
    static const char* const kNames[] = {"kOfxStatOK",
                                         "kOfxStatFailed",
                                         "kOfxStatErrFatal",
                                         "kOfxStatErrUnknown",
                                         "kOfxStatErrMissingHostFeature",
                                         "kOfxStatErrUnsupported",
                                         "kOfxStatErrExists",
                                         "kOfxStatErrFormat",
                                         "kOfxStatErrMemory",
                                         "kOfxStatErrBadHandle",
                                         "kOfxStatErrBadIndex",
                                         "kOfxStatErrValue",
                                         "kOfxStatReplyYes",
                                         "kOfxStatReplyNo",
                                         "kOfxStatReplyDefault",
                                         "kOfxStatUnlicensed"};
    if (status >= 0 && status < 16) return kNames[status];
    if (status == kOfxStatErrImageFormat) return "kOfxStatErrImageFormat";
    return "status " + std::to_string(status);
}

// Only records what it is given and sends no action; loadAndDescribe does that. The OfxPlugin
// record belongs to the binary, and library_ keeps it mapped.
Plugin::Plugin(std::shared_ptr<Library> library, OfxPlugin* plugin, const std::string& bundlePath, int index)
    : library_(std::move(library)),
      plugin_(plugin),
      identifier_(plugin->pluginIdentifier ? plugin->pluginIdentifier : ""),
      bundlePath_(bundlePath),
      index_(index) {}

// The descriptors go before the unload action, while the plug-in is still loaded. library_ is a
// member and is released only after this body, so the entry point is still mapped for the call.
Plugin::~Plugin() {
    contexts_.clear();
    descriptor_.reset();
    if (loaded_) CallAction(entry(), kOfxActionUnload, nullptr, nullptr, nullptr, &log_);
}

// Succeeds when at least one context could be described. kOfxStatReplyDefault counts as success
// throughout, as it means the plug-in did not handle the action and the default applies.
bool Plugin::loadAndDescribe(std::string* error) {
    const OfxStatus load = CallAction(entry(), kOfxActionLoad, nullptr, nullptr, nullptr, &log_);
    if (load != kOfxStatOK && load != kOfxStatReplyDefault) {
        *error = "plug-in '" + identifier_ + "' failed to load (" + StatusName(load) + ")";
        return false;
    }
    // Set before describing, so that the destructor sends the unload action even when a later step
    // fails.
    loaded_ = true;
    descriptor_ = std::make_unique<Effect>(bundlePath_, &log_);
    const OfxStatus describe =
        CallAction(entry(), kOfxActionDescribe, descriptor_->handle(), nullptr, nullptr, &log_);
    if (describe != kOfxStatOK && describe != kOfxStatReplyDefault) {
        *error = "plug-in '" + identifier_ + "' failed to describe itself (" + StatusName(describe) + ")";
        return false;
    }
    const std::vector<std::string> offered =
        HostProperties().getStrings(kOfxImageEffectPropSupportedContexts);
    for (const std::string& context : descriptor_->props().getStrings(kOfxImageEffectPropSupportedContexts)) {
        bool hostOffers = false;
        for (const std::string& o : offered) hostOffers = hostOffers || o == context;
        // Passes over contexts the host does not offer and ones already accepted. If the host
        // offers filter and general, a list of filter, generator, filter describes filter once.
        if (!hostOffers || contextDescriptor(context)) continue;
        // Each context gets its own effect built from the general descriptor. It is kept only if
        // the steps below succeed; a continue destroys it.
        auto effect = std::make_unique<Effect>(*descriptor_, EffectKind::ContextDescriptor, context, &log_);
        PropertySet in;
        in.defineString(kOfxImageEffectPropContext, {context}, true, Access::ReadOnly);
        const OfxStatus status = CallAction(entry(), kOfxImageEffectActionDescribeInContext, effect->handle(),
                                            &in, nullptr, &log_);
        if (status != kOfxStatOK && status != kOfxStatReplyDefault) {
            // A failing context does not end the loop, since the plug-in may still work in
            // another. The reason is reported by this function only if no context is left.
            contextErrors_.push_back(context + ": describe in context failed (" + StatusName(status) + ")");
            continue;
        }
        const bool filter = context == kOfxImageEffectContextFilter;
        // An output clip is required in each context, a source clip only in filter, where the host
        // has to know which clip to feed.
        if (!effect->findClip(kOfxImageEffectOutputClipName) ||
            (filter && !effect->findClip(kOfxImageEffectSimpleSourceClipName))) {
            contextErrors_.push_back(context + ": the clips the context needs are not defined");
            continue;
        }
        contexts_.emplace_back(context, std::move(effect));
    }
    if (contexts_.empty()) {
        *error = "plug-in '" + identifier_ + "' " +
                 (contextErrors_.empty() ? "has no context this host offers (filter or general)"
                                         : "could not be described in any context this host offers");
        for (const std::string& e : contextErrors_) *error += "; " + e;
        return false;
    }
    return true;
}

std::vector<std::string> Plugin::contexts() const {
    std::vector<std::string> names;
    for (const auto& c : contexts_) names.push_back(c.first);
    return names;
}

// The returned pointer belongs to this plug-in and must not outlive it. Null means the context was
// not offered, not listed or failed to describe.
const Effect* Plugin::contextDescriptor(const std::string& context) const {
    for (const auto& c : contexts_)
        if (c.first == context) return c.second.get();
    return nullptr;
}

// Null means the context was not described. If the plug-in's own creation fails, the instance is
// still returned with *error set, so a caller must check createStatus as well as the pointer.
std::unique_ptr<Instance> Plugin::createInstance(const std::string& context, std::string* error,
                                                 OfxPointD projectSize) {
    const Effect* descriptor = contextDescriptor(context);
    if (!descriptor) {
        *error = "plug-in '" + identifier_ + "' was not described in context '" + context + "'";
        return nullptr;
    }
    // shared_from_this needs the plug-in to be owned by a shared_ptr already, which Bundle::Open
    // ensures with make_shared.
    std::unique_ptr<Instance> instance(new Instance(shared_from_this(), *descriptor, context, projectSize));
    if (instance->createStatus() != kOfxStatOK)
        *error = "plug-in '" + identifier_ + "' failed to create an instance (" +
                 StatusName(instance->createStatus()) + ")";
    return instance;
}

// Accepts a bundle folder or the binary itself. Null means the binary as a whole could not be
// used; a returned bundle may still have no usable plug-in, which Load rules out.
std::unique_ptr<Bundle> Bundle::Open(const std::string& givenPath, std::string* error) {
    const std::string path = withoutTrailingSlashes(givenPath);
    std::string binary = path, bundlePath = path;
    if (isDirectory(path)) {
        if (!binaryOfBundle(path, &binary, error)) return nullptr;
    } else if (!isFile(path)) {
        *error = "no bundle at '" + path + "'";
        return nullptr;
    } else {
        // NAME.ofx.bundle/Contents/Linux-x86-64/NAME.ofx: the bundle is three levels up.
        bundlePath = path;
        // Once no slash is left the path becomes "." and stays there, so a bare "Blur.ofx" gives
        // ".".
        for (int up = 0; up < 3; ++up) {
            const size_t slash = bundlePath.find_last_of('/');
            bundlePath = slash == std::string::npos ? "." : bundlePath.substr(0, slash);
        }
    }
    // Clears an older error, so that the text read after a failed dlopen belongs to that call.
    dlerror();
    // RTLD_NOW makes an unresolved function fail here and not in the middle of an action.
    // RTLD_LOCAL keeps the exported names, which are the same in each OpenFX binary, from being
    // used to resolve symbols in others.
    void* handle = dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        *error = "cannot load '" + binary + "': " + (why ? why : "unknown error");
        return nullptr;
    }
    auto library = std::make_shared<Library>(handle);
    using SetHost = OfxStatus (*)(const OfxHost*);
    using Count = int (*)();
    using Get = OfxPlugin* (*)(int);
    auto setHost = reinterpret_cast<SetHost>(library->symbol("OfxSetHost"));
    auto count = reinterpret_cast<Count>(library->symbol("OfxGetNumberOfPlugins"));
    auto get = reinterpret_cast<Get>(library->symbol("OfxGetPlugin"));
    if (!count || !get) {
        *error = "'" + binary + "' does not export OfxGetNumberOfPlugins and OfxGetPlugin";
        return nullptr;
    }
    std::unique_ptr<Bundle> bundle(new Bundle);
    bundle->binary_ = binary;
    // OfxSetHost is optional. Only kOfxStatFailed counts as a refusal; an exception leaves
    // kOfxStatErrUnknown and loading goes on.
    if (setHost) {
        OfxStatus status = kOfxStatErrUnknown;
        try {
            status = setHost(HostRecord());
        } catch (...) {
        }
        if (status == kOfxStatFailed) {
            *error = "'" + binary + "' declined this host";
            return nullptr;
        }
    }
    int n = -1;
    try {
        n = count();
    } catch (...) {
        n = -1;
    }
    // A throwing count leaves -1 and is refused here together with absurd numbers, before the loop
    // uses n.
    if (n < 0 || n > kMaxPlugins) {
        *error = "'" + binary + "' reports " + std::to_string(n) + " plug-ins";
        return nullptr;
    }
    // Every plug-in gets the host first; loading and describing follow.
    std::vector<std::pair<int, OfxPlugin*>> accepted;
    for (int i = 0; i < n; ++i) {
        OfxPlugin* p = nullptr;
        try {
            p = get(i);
            if (p && p->pluginApi && !std::strcmp(p->pluginApi, kOfxImageEffectPluginApi) &&
                p->apiVersion == 1 && p->mainEntry && p->pluginIdentifier) {
                // If this throws, the plug-in has not been added yet, so it ends up in skipped_
                // and is never loaded.
                if (p->setHost) p->setHost(HostRecord());
                // Keeps the number inside the binary, not the position in this list. If plug-in 0
                // is skipped, the next one is still 1, and indexOf relies on that.
                accepted.emplace_back(i, p);
                continue;
            }
        } catch (...) {
        }
        bundle->skipped_.push_back("plug-in " + std::to_string(i) +
                                   ": not an image-effect plug-in of API version 1");
    }
    for (const auto& [index, p] : accepted) {
        // A plug-in that fails is destroyed at the end of its turn, after its identifier and error
        // are copied to failed_. If it had loaded, its destructor unloads it.
        auto plugin = std::make_shared<Plugin>(library, p, bundlePath, index);
        std::string why;
        if (plugin->loadAndDescribe(&why))
            bundle->plugins_.push_back(std::move(plugin));
        else
            bundle->failed_.push_back({index, plugin->identifier(), why});
    }
    return bundle;
}

std::unique_ptr<Bundle> Bundle::Load(const std::string& path, std::string* error) {
    std::unique_ptr<Bundle> bundle = Open(path, error);
    if (!bundle || !bundle->plugins_.empty()) return bundle;
    // With no usable plug-in, select returns null and is called only to fill in *error: the first
    // failure's reason, or that the binary holds nothing usable.
    bundle->select("", error);
    return nullptr;
}

std::shared_ptr<Plugin> Bundle::find(const std::string& identifier) const {
    for (const auto& p : plugins_)
        if (p->identifier() == identifier) return p;
    return nullptr;
}

// An identifier that reads as a number goes before the plug-in of that number.
int Bundle::indexOf(const std::string& name) const {
    // Usable plug-ins are searched before failed ones, so an identifier present in both lists
    // leads to the working one.
    for (const auto& p : plugins_)
        if (p->identifier() == name) return p->index();
    for (const FailedPlugin& f : failed_)
        if (f.identifier == name) return f.index;
    // At most 9 digits pass, so the largest value, 999999999, fits an int and stoi cannot throw.
    const bool isNumber =
        !name.empty() && name.size() < 10 && name.find_first_not_of("0123456789") == std::string::npos;
    // Indices start at 0, so -1 matches nothing in the loops below.
    const int number = isNumber ? std::stoi(name) : -1;
    for (const auto& p : plugins_)
        if (p->index() == number) return number;
    for (const FailedPlugin& f : failed_)
        if (f.index == number) return number;
    return -1;
}

// An empty name picks the first usable plug-in; otherwise the name is an identifier or a number.
// For a plug-in that failed, *error gets its own stored reason.
std::shared_ptr<Plugin> Bundle::select(const std::string& name, std::string* error) const {
    if (name.empty() && !plugins_.empty()) return plugins_.front();
    // An empty name gets this far only when nothing is usable, so it stands for the first failure.
    // An index of -1 falls through both loops to the general messages.
    const int index = name.empty() ? (failed_.empty() ? -1 : failed_.front().index) : indexOf(name);
    for (const auto& p : plugins_)
        if (p->index() == index) return p;
    for (const FailedPlugin& f : failed_)
        if (f.index == index) {
            *error = f.error;
            return nullptr;
        }
    if (name.empty()) {
        *error = "'" + binary_ + "' holds no usable image-effect plug-in";
        return nullptr;
    }
    std::string usable;
    for (const auto& p : plugins_) usable += (usable.empty() ? "" : ", ") + p->identifier();
    *error = "'" + binary_ + "' holds no image-effect plug-in '" + name +
             "' (usable: " + (usable.empty() ? "none" : usable) + ")";
    return nullptr;
}

}  // namespace ofxhost
