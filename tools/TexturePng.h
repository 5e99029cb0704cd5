#pragma once
// A mesh's saved texture written as a 16-bit RGBA PNG that a person can look at.

#include <set>
#include <string>
#include <vector>

#include "Mave/Main/mesh/FRGBA.h"

// The file name of a mesh called name: its letters, digits, '-' and '_' kept, everything else '_', and
// ".png" added; "mesh_N" for a mesh without a name. When an earlier mesh took that name (it is in
// taken), "_N" is added before ".png" until no mesh took it (N the mesh's number). The name is added to
// taken.
std::string TextureFileName(const std::string& name, int mesh, std::set<std::string>* taken);

// Writes width x height texels, row 0 as the image's first row, clamped to 0 to 1, at path as
// ReplaceFile (FileReplace.h) replaces a file; false with a one-line message naming path and saying why
// (libpng's own words when the encoder failed). Nothing is printed.
bool WriteTexturePng(const std::string& path, int width, int height, const std::vector<FRGBA>& texels,
                     std::string* error);
