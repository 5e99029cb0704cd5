// Writing a file so that a failure leaves what was at its path as it was.
#pragma once

#include <functional>
#include <string>

namespace ofxhost {

// Writes through a new temporary file in the same folder (write gets its path and returns false with a
// reason), flushes it to disk and renames it over the path. A symbolic link is written through to its
// target. Refuses a folder, a special file, a dangling link and an existing file the caller may not
// write; on any failure the temporary file is removed and nothing else is touched. False with a one-line
// message naming the path. Safe from several threads.
bool ReplaceFile(const std::string& path, const std::function<bool(const std::string&, std::string*)>& write,
                 std::string* error);

}  // namespace ofxhost
