#pragma once

#include "Mave/Base/RString.h"
#include "Rin/Message.h"

// The window's class name, read with a 256-byte buffer; always empty in this system.
void GetClassName(HWND window, RString& name);
