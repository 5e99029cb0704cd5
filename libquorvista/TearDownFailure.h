#pragma once
// What a tear-down does with an exception it must not let out of a destructor.

namespace QuorvistaLib {

// Writes the exception being handled to the application log as the error "<step> failed: <reason>";
// nothing when there is no log. Call it only from a handler. Never throws.
void reportTearDownFailure(const char* step) noexcept;

}  // namespace QuorvistaLib
