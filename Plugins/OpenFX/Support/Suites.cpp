/*
 * Keeps one process-wide host pointer and the suite tables obtained from it. setHost stores the
 * host and clears gFetched; the next fetchSuites fills gSuites under the mutex and sets the flag
 * again, and the accessors then read gSuites without locking. fetchSuites must therefore come
 * before any use of the accessors.
 */
#include "Plugins/OpenFX/Support/Suites.h"

#include <atomic>
#include <mutex>

#include "Plugins/OpenFX/Support/Exceptions.h"

namespace OFX {
namespace {

OfxHost* gHost = nullptr;
// Render threads enter every action through fetchSuites: the flag publishes gSuites to them.
std::atomic<bool> gFetched{false};
std::mutex gFetchMutex;
HostSuites gSuites;

template <class Suite>
const Suite* fetch(const char* name, int version) {
    // The host returns an untyped pointer, so Suite must be the struct that belongs to this name
    // and version.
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

namespace Private {

void setHost(OfxHost* host) {
    std::lock_guard<std::mutex> lock(gFetchMutex);
    gHost = host;
    gFetched.store(false, std::memory_order_release);
}

bool fetchSuites() {
    if (!gFetched.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> lock(gFetchMutex);
        // Leaves gFetched clear, so a later call tries again.
        if (!gHost || !gHost->fetchSuite) return false;
        // Another thread may have fetched while this one waited for the mutex, which also makes
        // the relaxed load sufficient.
        if (!gFetched.load(std::memory_order_relaxed)) {
            HostSuites s;
            s.property = fetch<OfxPropertySuiteV1>(kOfxPropertySuite, 1);
            s.imageEffect = fetch<OfxImageEffectSuiteV1>(kOfxImageEffectSuite, 1);
            s.parameter = fetch<OfxParameterSuiteV1>(kOfxParameterSuite, 1);
            s.multiThread = fetch<OfxMultiThreadSuiteV1>(kOfxMultiThreadSuite, 1);
            // Version 2 begins with the same message call.
            s.message = fetch<OfxMessageSuiteV1>(kOfxMessageSuite, 1);
            if (!s.message) s.message = fetch<OfxMessageSuiteV1>(kOfxMessageSuite, 2);
            gSuites = s;
            // Must follow the assignment to gSuites: a thread that sees true skips the lock and
            // reads the tables at once.
            gFetched.store(true, std::memory_order_release);
        }
    }
    // The flag stays set even if a required suite is missing, so later calls return false without
    // asking the host again until setHost.
    return gSuites.property && gSuites.imageEffect && gSuites.parameter;
}

}  // namespace Private
}  // namespace OFX
