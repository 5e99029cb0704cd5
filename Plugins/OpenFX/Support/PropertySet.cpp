/*
 * Moves property values between C++ types and the host's property suite, turning a failed call
 * into an exception or a default. The propSet and propGet accessors take the suite table from
 * suite(), make the host call and pass its status to check(), which throws or stays quiet as
 * throwOnFailure asks. The ...Or getters bypass both helpers and answer any failure with the
 * caller's fallback. A PropertySet holds just a handle and the table is looked up on every call,
 * so fetchSuites must have succeeded before these methods can reach the host.
 */
#include "Plugins/OpenFX/Support/PropertySet.h"

#include <new>

#include "Plugins/OpenFX/Support/Exceptions.h"
#include "Plugins/OpenFX/Support/Suites.h"

namespace OFX {
namespace {

void check(OfxStatus status, const char* property, bool throwOnFailure) {
    if (status == kOfxStatOK || !throwOnFailure) return;
    switch (status) {
        case kOfxStatErrUnknown:
            throw Exception::PropertyUnknownToHost(property);
        case kOfxStatErrBadIndex:
        case kOfxStatErrValue:
            throw Exception::PropertyValueIllegalToHost(property);
        default:
            // Every other failure lands here, including kOfxStatFailed; the property name is not
            // passed on in this case.
            throwSuiteStatusException(status);
    }
}

// A missing suite counts as a failed call.
const OfxPropertySuiteV1* suite(bool throwOnFailure) {
    // Uses suites() rather than propertySuite(), which throws on a missing suite and would defeat
    // throwOnFailure = false.
    const OfxPropertySuiteV1* s = suites().property;
    if (!s && throwOnFailure) throw Exception::MissingHostFeature(kOfxPropertySuite);
    return s;
}

// The suite's getter of one value of type T.
template <class T>
using Getter = OfxStatus (*OfxPropertySuiteV1::*)(OfxPropertySetHandle, const char*, int, T*);

// One value through getter; T{} when the call fails and throwOnFailure is false.
template <class T>
T getOne(Getter<T> getter, OfxPropertySetHandle handle, const char* property, int index,
         bool throwOnFailure) {
    // With throwOnFailure set, a missing suite has already thrown here, so a null s below means
    // that the caller tolerates failure.
    const OfxPropertySuiteV1* s = suite(throwOnFailure);
    T value{};
    // The member pointer picks the suite entry to call, so one body serves all four value types.
    const OfxStatus status = s ? (s->*getter)(handle, property, index, &value) : kOfxStatFailed;
    check(status, property, throwOnFailure);
    // The status is tested again because a tolerated failure gets past check(), and whatever the
    // host may have written to value must then be dropped.
    return status == kOfxStatOK ? value : T{};
}

}  // namespace

void PropertySet::propSetString(const char* property, const std::string& value, int index,
                                bool throwOnFailure) const {
    // A null suite gets past the condition only when failures are tolerated; the write is then
    // skipped silently.
    if (const OfxPropertySuiteV1* s = suite(throwOnFailure))
        check(s->propSetString(handle_, property, index, value.c_str()), property, throwOnFailure);
}

void PropertySet::propSetInt(const char* property, int value, int index, bool throwOnFailure) const {
    if (const OfxPropertySuiteV1* s = suite(throwOnFailure))
        check(s->propSetInt(handle_, property, index, value), property, throwOnFailure);
}

void PropertySet::propSetDouble(const char* property, double value, int index, bool throwOnFailure) const {
    if (const OfxPropertySuiteV1* s = suite(throwOnFailure))
        check(s->propSetDouble(handle_, property, index, value), property, throwOnFailure);
}

void PropertySet::propSetPointer(const char* property, void* value, int index, bool throwOnFailure) const {
    if (const OfxPropertySuiteV1* s = suite(throwOnFailure))
        check(s->propSetPointer(handle_, property, index, value), property, throwOnFailure);
}

std::string PropertySet::propGetString(const char* property, int index, bool throwOnFailure) const {
    // T is deduced as char*, so a tolerated failure yields null, which must not reach the
    // std::string constructor.
    const char* value = getOne(&OfxPropertySuiteV1::propGetString, handle_, property, index, throwOnFailure);
    return value ? std::string(value) : std::string();
}

int PropertySet::propGetInt(const char* property, int index, bool throwOnFailure) const {
    return getOne(&OfxPropertySuiteV1::propGetInt, handle_, property, index, throwOnFailure);
}

double PropertySet::propGetDouble(const char* property, int index, bool throwOnFailure) const {
    return getOne(&OfxPropertySuiteV1::propGetDouble, handle_, property, index, throwOnFailure);
}

void* PropertySet::propGetPointer(const char* property, int index, bool throwOnFailure) const {
    return getOne(&OfxPropertySuiteV1::propGetPointer, handle_, property, index, throwOnFailure);
}

std::string PropertySet::propGetStringOr(const char* property, const std::string& fallback, int index) const {
    const OfxPropertySuiteV1* s = suites().property;
    char* value = nullptr;
    // A null string reported with kOfxStatOK also gives the fallback, but an empty one is a real
    // value and is returned as it is.
    if (!s || s->propGetString(handle_, property, index, &value) != kOfxStatOK || !value) return fallback;
    return value;
}

int PropertySet::propGetIntOr(const char* property, int fallback, int index) const {
    const OfxPropertySuiteV1* s = suites().property;
    int value = 0;
    // The whole && chain is the condition of ?:, so a successfully read 0 is returned and not
    // mistaken for a failure.
    return s && s->propGetInt(handle_, property, index, &value) == kOfxStatOK ? value : fallback;
}

double PropertySet::propGetDoubleOr(const char* property, double fallback, int index) const {
    const OfxPropertySuiteV1* s = suites().property;
    double value = 0;
    return s && s->propGetDouble(handle_, property, index, &value) == kOfxStatOK ? value : fallback;
}

int PropertySet::propGetDimension(const char* property, bool throwOnFailure) const {
    const OfxPropertySuiteV1* s = suite(throwOnFailure);
    int count = 0;
    const OfxStatus status = s ? s->propGetDimension(handle_, property, &count) : kOfxStatFailed;
    check(status, property, throwOnFailure);
    // A negative count becomes 0 too, so the result can serve directly as a loop bound.
    return status == kOfxStatOK && count > 0 ? count : 0;
}

}  // namespace OFX
