#pragma once
// Writing the tools' output scene so that nothing else is lost: not the input, not what is at the output
// path when the write fails, not other files beside it.

#include <string>

#include "Mave/Main/scene/NodeTab.h"

// Writes the tree under root as a gzip-compressed scene file at path. The tree goes to a new temporary
// file (mkstemp) in the folder of the file it replaces, is flushed to disk and renamed over it; an
// existing file keeps its permissions, a new one gets the usual ones. A symbolic link to a regular file
// is written through to its target. A folder, a device, a FIFO, a socket, a dangling link or a file the
// caller may not write at path is refused and left as it is. On failure the temporary file is removed and
// nothing else is touched. False with a one-line message naming path and saying why. Call while no other
// thread creates files (the process's file-creation mask is read).
bool WriteSceneFile(const NodeTab& root, const std::string& path, std::string* error);

// Whether WriteSceneFile could replace what is at path: the same refusals, and a folder the temporary file
// cannot be made in. Checked before a run, so that a bad OUT is refused before the work is done. False
// with the same one-line message as WriteSceneFile.
bool SceneFileCanBeWritten(const std::string& path, std::string* error);
