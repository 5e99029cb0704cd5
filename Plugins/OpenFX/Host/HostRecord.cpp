/*
 * Builds the host description and the record that plug-ins receive, and answers their requests for
 * suites. HostProperties creates the property set on first use, and HostRecord pairs its handle
 * with fetchSuite, which accepts that same handle only. A request then passes the hidden-name
 * check before it is matched by name and version. The set of hidden names is shared between
 * HideSuite and fetchSuite under a mutex.
 */
#include <cstring>
#include <mutex>
#include <set>

#include "Plugins/OpenFX/Api/ofxImageEffect.h"
#include "Plugins/OpenFX/Api/ofxMemory.h"
#include "Plugins/OpenFX/Api/ofxMessage.h"
#include "Plugins/OpenFX/Api/ofxMultiThread.h"
#include "Plugins/OpenFX/Api/ofxProgress.h"
#include "Plugins/OpenFX/Api/ofxTimeLine.h"
#include "Plugins/OpenFX/Host/HostSuites.h"

namespace ofxhost {
namespace {

// Guards gHidden, which fetchSuite reads while HideSuite may change it.
std::mutex gHiddenMutex;
std::set<std::string> gHidden;

// Plug-ins adapt to what is declared here, so a value may change only together with the host's
// behaviour. The components are the two that DefineImageProps can name, and the depths are the
// four that DepthName returns.
void defineHostProperties(PropertySet& p) {
    p.defineString(kOfxPropType, {kOfxTypeImageEffectHost});
    p.defineString(kOfxPropName, {"com.quorvista.ofxhost"});
    p.defineString(kOfxPropLabel, {"Quorvista OFX Host"});
    p.defineInt(kOfxPropVersion, {1, 0, 0});
    p.defineString(kOfxPropVersionLabel, {"1.0"});
    p.defineInt(kOfxPropAPIVersion, {1, 4});
    p.definePointer(kOfxPropHostOSHandle, {nullptr});
    p.defineInt(kOfxImageEffectHostPropIsBackground, {1});
    p.defineString(kOfxImageEffectHostPropNativeOrigin, {kOfxHostNativeOriginBottomLeft});
    p.defineInt(kOfxImageEffectPropSupportsOverlays, {0});
    p.defineInt(kOfxImageEffectPropSupportsMultiResolution, {1});
    p.defineInt(kOfxImageEffectPropSupportsTiles, {1});
    p.defineInt(kOfxImageEffectPropTemporalClipAccess, {1});
    p.defineString(kOfxImageEffectPropSupportedComponents, {kOfxImageComponentRGBA, kOfxImageComponentRGB},
                   false);
    p.defineString(kOfxImageEffectPropSupportedContexts,
                   {kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral}, false);
    p.defineString(kOfxImageEffectPropSupportedPixelDepths,
                   {kOfxBitDepthByte, kOfxBitDepthShort, kOfxBitDepthHalf, kOfxBitDepthFloat}, false);
    p.defineInt(kOfxImageEffectPropSupportsMultipleClipDepths, {0});
    p.defineInt(kOfxImageEffectPropSupportsMultipleClipPARs, {0});
    p.defineInt(kOfxImageEffectPropSetableFrameRate, {0});
    p.defineInt(kOfxImageEffectPropSetableFielding, {0});
    p.defineInt(kOfxImageEffectInstancePropSequentialRender, {0});
    p.defineInt(kOfxImageEffectPropRenderQualityDraft, {0});
    p.defineInt(kOfxParamHostPropSupportsCustomInteract, {0});
    p.defineInt(kOfxParamHostPropSupportsCustomAnimation, {0});
    p.defineInt(kOfxParamHostPropSupportsStringAnimation, {0});
    p.defineInt(kOfxParamHostPropSupportsBooleanAnimation, {1});
    p.defineInt(kOfxParamHostPropSupportsChoiceAnimation, {1});
    p.defineInt(kOfxParamHostPropSupportsParametricAnimation, {0});
    // In OpenFX, -1 means no limit, here for parameters and for pages.
    p.defineInt(kOfxParamHostPropMaxParameters, {-1});
    p.defineInt(kOfxParamHostPropMaxPages, {-1});
    p.defineInt(kOfxParamHostPropPageRowColumnCount, {0, 0});
    // Has to stay last: it covers just the names defined so far, so a property added after it
    // would not be made read-only here.
    for (const std::string& name : p.names()) p.setAccess(name, Access::ReadOnly);
}

const void* fetchSuite(OfxPropertySetHandle host, const char* name, int version) {
    // The null check on name also protects the strcmp calls below.
    if (host != HostProperties().handle() || !name) return nullptr;
    {
        // The inner block releases the lock before any suite function is called.
        std::lock_guard<std::mutex> lock(gHiddenMutex);
        if (gHidden.count(name)) return nullptr;
    }
    // Most suites exist in version 1 only. The message and progress suites come in two versions,
    // so they get the number and choose the table themselves.
    const bool v1 = version == 1;
    if (!std::strcmp(name, kOfxPropertySuite)) return v1 ? PropertySuiteV1() : nullptr;
    if (!std::strcmp(name, kOfxImageEffectSuite)) return v1 ? ImageEffectSuiteV1() : nullptr;
    if (!std::strcmp(name, kOfxParameterSuite)) return v1 ? ParameterSuiteV1() : nullptr;
    if (!std::strcmp(name, kOfxMultiThreadSuite)) return v1 ? MultiThreadSuiteV1() : nullptr;
    if (!std::strcmp(name, kOfxMessageSuite)) return MessageSuite(version);
    if (!std::strcmp(name, kOfxMemorySuite)) return v1 ? MemorySuiteV1() : nullptr;
    if (!std::strcmp(name, kOfxProgressSuite)) return ProgressSuite(version);
    if (!std::strcmp(name, kOfxTimeLineSuite)) return v1 ? TimeLineSuiteV1() : nullptr;
    return nullptr;
}

}  // namespace

PropertySet& HostProperties() {
    // A local static is initialised once, even when several threads arrive together, and being
    // built on first use it does not depend on the order of static initialisation between files.
    static PropertySet* props = [] {
        auto* p = new PropertySet(false);  // lives as long as the process: plug-ins keep the handle
        defineHostProperties(*p);
        return p;
    }();
    return *props;
}

OfxHost* HostRecord() {
    // Calling HostProperties here ensures that the set exists before its handle goes into the
    // record.
    static OfxHost host = {HostProperties().handle(), fetchSuite};
    return &host;
}

// Hiding a name twice or showing one that is not hidden changes nothing. The name is not checked
// against the known suites.
void HideSuite(const std::string& name, bool hidden) {
    std::lock_guard<std::mutex> lock(gHiddenMutex);
    if (hidden)
        gHidden.insert(name);
    else
        gHidden.erase(name);
}

}  // namespace ofxhost
