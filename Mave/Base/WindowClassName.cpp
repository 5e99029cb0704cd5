/*
 * Bridges the char-buffer call to an RString through a stack buffer.
 */
#include "Mave/Base/WindowClassName.h"

void GetClassName(HWND window, RString& name) {
    char buffer[256];
    GetClassName(window, buffer, sizeof(buffer));
    name = buffer;
}
