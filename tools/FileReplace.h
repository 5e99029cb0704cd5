#pragma once
// Replacing a file of the tools' output (a scene, an image) so that nothing else is lost: not the input,
// not what is at the path when the write fails, not other files beside it.

#include <functional>
#include <string>

// Writes a file's content into the open, empty file fd (which stays open); false with the reason.
using FileContent = std::function<bool(int fd, std::string* why)>;

// Writes the content at path. It goes to a new temporary file (mkstemp) in the folder of the file it
// replaces, is flushed to disk and renamed over it; an existing file keeps its permissions, a new one gets
// the usual ones. A symbolic link to a regular file is written through to its target. A folder, a device,
// a FIFO, a socket, a dangling link or a file the caller may not write at path is refused and left as it
// is. On failure the temporary file is removed and nothing else is touched. False with a one-line message
// "cannot write PATH: why". Call while no other thread creates files (the file-creation mask is read).
bool ReplaceFile(const std::string& path, const FileContent& content, std::string* error);

// Whether ReplaceFile could replace what is at path: the same refusals, and a folder the temporary file
// cannot be made in. False with the same one-line message as ReplaceFile.
bool FileCanBeReplaced(const std::string& path, std::string* error);
