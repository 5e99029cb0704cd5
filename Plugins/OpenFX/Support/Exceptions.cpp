/*
 * Turns a failed host status into a C++ exception, with the text built up front so that what()
 * only returns it.
 */
#include "Plugins/OpenFX/Support/Exceptions.h"

#include <new>

namespace OFX {

Exception::Suite::Suite(OfxStatus status)
    : status_(status), what_("host call failed with status " + std::to_string(status)) {}

void throwSuiteStatusException(OfxStatus status) {
    if (status == kOfxStatOK) return;
    if (status == kOfxStatErrMemory) throw std::bad_alloc();
    throw Exception::Suite(status);
}

}  // namespace OFX
