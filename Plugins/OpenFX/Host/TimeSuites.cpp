// The progress and time-line suites: progress is accepted and never cancels; the time line is the
// instance's current time, with bounds of that one frame.
#include "Plugins/OpenFX/Api/ofxProgress.h"
#include "Plugins/OpenFX/Api/ofxTimeLine.h"
#include "Plugins/OpenFX/Host/Effect.h"
#include "Plugins/OpenFX/Host/HostSuites.h"
#include "Plugins/OpenFX/Host/Instance.h"

namespace ofxhost {
namespace {

// Null both for a handle that is not an effect and for an effect without an instance; the suite
// functions answer either with a bad-handle status.
Instance* instanceOf(void* handle) {
    Effect* effect = Effect::fromHandle(handle);
    return effect ? effect->instance : nullptr;
}

OfxStatus progressStartV1(void* handle, const char*) {
    return instanceOf(handle) ? kOfxStatOK : kOfxStatErrBadHandle;
}
OfxStatus progressStartV2(void* handle, const char*, const char*) {
    return instanceOf(handle) ? kOfxStatOK : kOfxStatErrBadHandle;
}
// The fraction done is ignored. An OK status tells the plug-in to carry on, where a "no" reply
// would ask it to stop.
OfxStatus progressUpdate(void* handle, double) {
    return instanceOf(handle) ? kOfxStatOK : kOfxStatErrBadHandle;
}
OfxStatus progressEnd(void* handle) { return instanceOf(handle) ? kOfxStatOK : kOfxStatErrBadHandle; }

OfxStatus getTime(void* handle, double* time) {
    Instance* instance = instanceOf(handle);
    // A null output pointer gets the same status as a bad handle.
    if (!instance || !time) return kOfxStatErrBadHandle;
    *time = instance->currentTime();
    return kOfxStatOK;
}

// The time is not checked against the bounds; it becomes the current time, and the bounds move
// with it.
OfxStatus gotoTime(void* handle, double time) {
    Instance* instance = instanceOf(handle);
    if (!instance) return kOfxStatErrBadHandle;
    instance->setCurrentTime(time);
    return kOfxStatOK;
}

// At time 12 both bounds are 12.
OfxStatus getTimeBounds(void* handle, double* first, double* last) {
    Instance* instance = instanceOf(handle);
    if (!instance || !first || !last) return kOfxStatErrBadHandle;
    *first = *last = instance->currentTime();
    return kOfxStatOK;
}

// The versions differ only in the start call, so update and end are shared.
const OfxProgressSuiteV1 kProgressV1 = {progressStartV1, progressUpdate, progressEnd};
const OfxProgressSuiteV2 kProgressV2 = {progressStartV2, progressUpdate, progressEnd};
const OfxTimeLineSuiteV1 kTimeLine = {getTime, gotoTime, getTimeBounds};

}  // namespace

// Null for a version other than 1 or 2.
const void* ProgressSuite(int version) {
    if (version == 1) return &kProgressV1;
    return version == 2 ? &kProgressV2 : nullptr;
}

const void* TimeLineSuiteV1() { return &kTimeLine; }

}  // namespace ofxhost
