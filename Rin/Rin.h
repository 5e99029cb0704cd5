#pragma once
// The whole Win32-style portability interface.

#include "Rin/AlignedMemory.h"
#include "Rin/File.h"
#include "Rin/FileTime.h"
#include "Rin/FindFile.h"
#include "Rin/Handle.h"
#include "Rin/ModulePath.h"
#include "Rin/RinTypes.h"
#include "Rin/StringCalls.h"
#include "Rin/SystemInfo.h"
