#pragma once

#include "Rin/RinTypes.h"

// Writes the path of the running executable into buffer (an empty string when it does not fit);
// unless instance is -1 the path is cut after its first ".app", naming an application bundle.
// Returns the length written.
DWORD GetModuleFileName(HINSTANCE instance, char* buffer, DWORD size);
