#include "Plugins/OpenFX/Support/Suites.h"

#include "Plugins/OpenFX/Support/Exceptions.h"

namespace OFX {
namespace {

OfxHost* gHost = nullptr;
OfxHost* gFetchedFrom = nullptr;
HostSuites gSuites;

template <class Suite>
const Suite* fetch(const char* name, int version) {
    return static_cast<const Suite*>(gHost->fetchSuite(gHost->host, name, version));
}

template <class Suite>
const Suite& required(const Suite* suite, const char* name) {
    if (!suite) throw Exception::MissingHostFeature(name);
    return *suite;
}

}  // namespace

const HostSuites& suites() { return gSuites; }

const OfxPropertySuiteV1& propertySuite() { return required(gSuites.property, kOfxPropertySuite); }
const OfxImageEffectSuiteV1& imageEffectSuite() {
    return required(gSuites.imageEffect, kOfxImageEffectSuite);
}
const OfxParameterSuiteV1& parameterSuite() { return required(gSuites.parameter, kOfxParameterSuite); }

OfxPropertySetHandle hostProperties() { return gHost ? gHost->host : nullptr; }

namespace Private {

void setHost(OfxHost* host) { gHost = host; }

bool fetchSuites() {
    if (!gHost || !gHost->fetchSuite) return false;
    if (gFetchedFrom != gHost) {
        HostSuites s;
        s.property = fetch<OfxPropertySuiteV1>(kOfxPropertySuite, 1);
        s.imageEffect = fetch<OfxImageEffectSuiteV1>(kOfxImageEffectSuite, 1);
        s.parameter = fetch<OfxParameterSuiteV1>(kOfxParameterSuite, 1);
        s.multiThread = fetch<OfxMultiThreadSuiteV1>(kOfxMultiThreadSuite, 1);
        s.memory = fetch<OfxMemorySuiteV1>(kOfxMemorySuite, 1);
        // Version 2 begins with the same message call.
        s.message = fetch<OfxMessageSuiteV1>(kOfxMessageSuite, 1);
        if (!s.message) s.message = fetch<OfxMessageSuiteV1>(kOfxMessageSuite, 2);
        gSuites = s;
        gFetchedFrom = gHost;
    }
    return gSuites.property && gSuites.imageEffect && gSuites.parameter;
}

}  // namespace Private
}  // namespace OFX
