#pragma once
// Exceptions of the support layer. They never leave the plug-in: the main entry maps each one to a
// status for the host.

#include <exception>
#include <string>

#include "Plugins/OpenFX/Api/ofxCore.h"

namespace OFX {
namespace Exception {

// A host call failed with this status.
class Suite : public std::exception {
  public:
    explicit Suite(OfxStatus status);
    OfxStatus status() const { return status_; }
    const char* what() const noexcept override { return what_.c_str(); }

  private:
    OfxStatus status_;
    std::string what_;
};

// The host does not know a property.
class PropertyUnknownToHost : public std::exception {
  public:
    explicit PropertyUnknownToHost(const std::string& property) : what_("unknown property " + property) {}
    const char* what() const noexcept override { return what_.c_str(); }

  private:
    std::string what_;
};

// The host refused a property's value, index or type.
class PropertyValueIllegalToHost : public std::exception {
  public:
    explicit PropertyValueIllegalToHost(const std::string& property)
        : what_("illegal value of " + property) {}
    const char* what() const noexcept override { return what_.c_str(); }

  private:
    std::string what_;
};

// The host lacks a suite or feature the call needs.
class MissingHostFeature : public std::exception {
  public:
    explicit MissingHostFeature(const std::string& feature) : what_("host lacks " + feature) {}
    const char* what() const noexcept override { return what_.c_str(); }

  private:
    std::string what_;
};

}  // namespace Exception

// Raises the exception for a failed host status: std::bad_alloc for kOfxStatErrMemory, else
// Exception::Suite. Returns when status is kOfxStatOK.
void throwSuiteStatusException(OfxStatus status);

}  // namespace OFX
