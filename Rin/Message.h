#pragma once
// Window messages. This system has no windows: every message is answered with 0 at once, from any
// thread, without blocking.

#include <cstdint>

struct _tagHWND;
typedef _tagHWND* HWND;
typedef uint64_t WPARAM;
typedef int64_t LPARAM;
typedef int64_t LRESULT;
typedef int64_t LONG_PTR;

// The window value that holds the object a window belongs to.
constexpr int GWLP_USERDATA = -21;

// The message's result: 0 for a null window and for any value that is no window (all of them here).
LRESULT SendMessage(HWND window, unsigned message, WPARAM wParam, LPARAM lParam);

// Writes an empty class name into buffer (when it has room) and returns 0.
int GetClassName(HWND window, char* buffer, int size);

// The value the window keeps at index: 0 for every value here, since none is a window.
LONG_PTR GetWindowLongPtr(HWND window, int index);
