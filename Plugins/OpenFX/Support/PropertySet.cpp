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
            throwSuiteStatusException(status);
    }
}

// A missing suite counts as a failed call.
const OfxPropertySuiteV1* suite(bool throwOnFailure) {
    const OfxPropertySuiteV1* s = suites().property;
    if (!s && throwOnFailure) throw Exception::MissingHostFeature(kOfxPropertySuite);
    return s;
}

}  // namespace

void PropertySet::propSetString(const char* property, const std::string& value, int index,
                                bool throwOnFailure) const {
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
    const OfxPropertySuiteV1* s = suite(throwOnFailure);
    char* value = nullptr;
    const OfxStatus status = s ? s->propGetString(handle_, property, index, &value) : kOfxStatFailed;
    check(status, property, throwOnFailure);
    return status == kOfxStatOK && value ? std::string(value) : std::string();
}

int PropertySet::propGetInt(const char* property, int index, bool throwOnFailure) const {
    const OfxPropertySuiteV1* s = suite(throwOnFailure);
    int value = 0;
    const OfxStatus status = s ? s->propGetInt(handle_, property, index, &value) : kOfxStatFailed;
    check(status, property, throwOnFailure);
    return status == kOfxStatOK ? value : 0;
}

double PropertySet::propGetDouble(const char* property, int index, bool throwOnFailure) const {
    const OfxPropertySuiteV1* s = suite(throwOnFailure);
    double value = 0;
    const OfxStatus status = s ? s->propGetDouble(handle_, property, index, &value) : kOfxStatFailed;
    check(status, property, throwOnFailure);
    return status == kOfxStatOK ? value : 0;
}

void* PropertySet::propGetPointer(const char* property, int index, bool throwOnFailure) const {
    const OfxPropertySuiteV1* s = suite(throwOnFailure);
    void* value = nullptr;
    const OfxStatus status = s ? s->propGetPointer(handle_, property, index, &value) : kOfxStatFailed;
    check(status, property, throwOnFailure);
    return status == kOfxStatOK ? value : nullptr;
}

std::string PropertySet::propGetStringOr(const char* property, const std::string& fallback, int index) const {
    const OfxPropertySuiteV1* s = suites().property;
    char* value = nullptr;
    if (!s || s->propGetString(handle_, property, index, &value) != kOfxStatOK || !value) return fallback;
    return value;
}

int PropertySet::propGetIntOr(const char* property, int fallback, int index) const {
    const OfxPropertySuiteV1* s = suites().property;
    int value = 0;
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
    return status == kOfxStatOK && count > 0 ? count : 0;
}

}  // namespace OFX
