#pragma once
// The host and the suites fetched from it. The host pointer is stored by the plug-in's setHost (nothing
// else happens there); the suites are fetched on the first action. Suites are read from any thread
// afterwards and never change while actions run.

#include "Plugins/OpenFX/Api/ofxImageEffect.h"
#include "Plugins/OpenFX/Api/ofxMessage.h"
#include "Plugins/OpenFX/Api/ofxMultiThread.h"
#include "Plugins/OpenFX/Api/ofxParam.h"
#include "Plugins/OpenFX/Api/ofxProperty.h"

namespace OFX {

// Suites of the current host; a member is null when the host does not offer it.
struct HostSuites {
    const OfxPropertySuiteV1* property = nullptr;
    const OfxImageEffectSuiteV1* imageEffect = nullptr;
    const OfxParameterSuiteV1* parameter = nullptr;
    const OfxMultiThreadSuiteV1* multiThread = nullptr;  // optional
    const OfxMessageSuiteV1* message = nullptr;          // optional
};

const HostSuites& suites();

// The required suites; each raises Exception::MissingHostFeature when the host has none.
const OfxPropertySuiteV1& propertySuite();
const OfxImageEffectSuiteV1& imageEffectSuite();
const OfxParameterSuiteV1& parameterSuite();

namespace Private {

// OfxPlugin::setHost: stores the pointer (the last one given wins) and marks the suites for fetching.
void setHost(OfxHost* host);

// Fetches the suites of the stored host unless fetched since the last setHost. False when the host is missing
// or lacks the property, image-effect or parameter suite.
bool fetchSuites();

}  // namespace Private
}  // namespace OFX
