#include "Rin/Message.h"

// No window layer exists in this system, so no value is a window.
LRESULT SendMessage(HWND, unsigned, WPARAM, LPARAM) { return 0; }

int GetClassName(HWND, char* buffer, int size) {
    if (buffer && size > 0) buffer[0] = 0;
    return 0;
}

LONG_PTR GetWindowLongPtr(HWND, int) { return 0; }
