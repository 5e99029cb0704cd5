#pragma once
// Writing the tools' output scene so that nothing else is lost (FileReplace.h).

#include <string>

#include "Mave/Main/scene/NodeTab.h"

// Writes the tree under root as a gzip-compressed scene file at path, as ReplaceFile (FileReplace.h)
// replaces a file: through a new temporary file renamed over it, refusing what is not a regular file.
// False with a one-line message naming path and saying why.
bool WriteSceneFile(const NodeTab& root, const std::string& path, std::string* error);

// Whether WriteSceneFile could replace what is at path (FileCanBeReplaced). Checked before a run, so that
// a bad OUT is refused before the work is done. False with the same one-line message as WriteSceneFile.
bool SceneFileCanBeWritten(const std::string& path, std::string* error);
