#pragma once
// The whole Win32-style portability interface.

#include "Rin/AlignedMemory.h"
#include "Rin/Clock.h"
#include "Rin/CriticalSection.h"
#include "Rin/File.h"
#include "Rin/FileTime.h"
#include "Rin/FindFile.h"
#include "Rin/Handle.h"
#include "Rin/Message.h"
#include "Rin/ModulePath.h"
#include "Rin/RinTypes.h"
#include "Rin/Semaphore.h"
#include "Rin/StringCalls.h"
#include "Rin/SystemInfo.h"
#include "Rin/Thread.h"
