#pragma once
// A host property set. The throwing accessors raise Exception::PropertyUnknownToHost for an unknown
// property, Exception::PropertyValueIllegalToHost for a bad index, value or type, std::bad_alloc when the
// host is out of memory and Exception::Suite otherwise; with throwOnFailure false they ignore the failure
// (getters then return 0, null or ""). The ...Or getters return the fallback on any failure, for
// properties that some hosts do not know. Strings are copied out at once. Thread-safe as the host's
// property suite is.

#include <string>

#include "Plugins/OpenFX/Api/ofxProperty.h"

namespace OFX {

class PropertySet {
  public:
    explicit PropertySet(OfxPropertySetHandle handle = nullptr) : handle_(handle) {}

    OfxPropertySetHandle propSetHandle() const { return handle_; }

    void propSetString(const char* property, const std::string& value, int index = 0,
                       bool throwOnFailure = true) const;
    void propSetInt(const char* property, int value, int index = 0, bool throwOnFailure = true) const;
    void propSetDouble(const char* property, double value, int index = 0, bool throwOnFailure = true) const;
    void propSetPointer(const char* property, void* value, int index = 0, bool throwOnFailure = true) const;

    std::string propGetString(const char* property, int index = 0, bool throwOnFailure = true) const;
    int propGetInt(const char* property, int index = 0, bool throwOnFailure = true) const;
    double propGetDouble(const char* property, int index = 0, bool throwOnFailure = true) const;
    void* propGetPointer(const char* property, int index = 0, bool throwOnFailure = true) const;

    std::string propGetStringOr(const char* property, const std::string& fallback, int index = 0) const;
    int propGetIntOr(const char* property, int fallback, int index = 0) const;
    double propGetDoubleOr(const char* property, double fallback, int index = 0) const;

    // Number of values; 0 when the host does not know the property and throwOnFailure is false.
    int propGetDimension(const char* property, bool throwOnFailure = true) const;

  private:
    OfxPropertySetHandle handle_;
};

}  // namespace OFX
