#pragma once
// A mesh's saved texture written as a 16-bit RGBA PNG that a person can look at.

#include <string>
#include <vector>

#include "Mave/Main/mesh/FRGBA.h"

// The file name of a mesh called name: its letters, digits, '-' and '_' kept, everything else '_', and
// ".png" added; "mesh_N" for a mesh without a name.
std::string TextureFileName(const std::string& name, int mesh);

// Writes width x height texels, row 0 as the image's first row, clamped to 0 to 1; false with a
// one-line message naming path.
bool WriteTexturePng(const std::string& path, int width, int height, const std::vector<FRGBA>& texels,
                     std::string* error);
