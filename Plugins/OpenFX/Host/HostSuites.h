// The host record handed to plug-ins and the suites its fetchSuite gives out: property, image effect,
// parameter, multithread, message (versions 1 and 2), memory, progress (1 and 2) and time line.
//
// Where the standard leaves the host a choice, this host:
// - refuses parameter changes from render-type actions (kOfxStatFailed) and keys on a parameter that
//   does not animate (kOfxStatFailed); clamps numbers to the parameter's range; refuses a choice index
//   past its options (kOfxStatErrValue);
// - answers paramGetValue at the instance's current time (that of the last action with a time);
// - hands out whole images whatever region is asked for, and refuses images outside a render;
// - refuses message types it does not know (kOfxStatErrValue) and answers questions with yes;
// - runs multiThread on its pool only (the caller waits), and refuses it from a pool thread.
#pragma once

#include <new>
#include <string>

#include "Plugins/OpenFX/Api/ofxCore.h"
#include "Plugins/OpenFX/Host/PropertySet.h"

namespace ofxhost {

// One process-wide record; its fetchSuite returns the same table for every fetch of a suite and
// version, and NULL for other names, versions, another host set or a hidden suite.
OfxHost* HostRecord();
PropertySet& HostProperties();

// Makes fetchSuite answer NULL for a suite (every version), as a host without it would. Main thread
// only; it affects plug-ins that fetch the suite afterwards.
void HideSuite(const std::string& name, bool hidden);

// The tables fetchSuite hands out, for the suite files and HostRecord.
const void* PropertySuiteV1();
const void* ImageEffectSuiteV1();
const void* ParameterSuiteV1();
const void* MultiThreadSuiteV1();
const void* MessageSuite(int version);
const void* MemorySuiteV1();
const void* ProgressSuite(int version);
const void* TimeLineSuiteV1();

// Runs a suite body so that nothing unwinds into the plug-in.
template <class Body>
OfxStatus Guarded(Body body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return kOfxStatErrMemory;
    } catch (...) {
        return kOfxStatErrUnknown;
    }
}

}  // namespace ofxhost
