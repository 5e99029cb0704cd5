#include "libquorvista/TearDownFailure.h"

#include <exception>
#include <string>

#include "Mave/Main/log/Loggia.h"

namespace QuorvistaLib {

void reportTearDownFailure(const char* step) noexcept {
    try {
        std::string reason = "an unknown exception";
        try {
            throw;
        } catch (const std::exception& e) {
            reason = e.what();
        } catch (...) {
        }
        if (loggia) loggia->ReportError((std::string(step) + " failed: " + reason).c_str());
    } catch (...) {
        // The log itself failed; the tear-down goes on regardless.
    }
}

}  // namespace QuorvistaLib
