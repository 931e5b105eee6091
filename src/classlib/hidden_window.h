// Hidden utility windows with a function as their procedure.
#pragma once

#include <functional>

#include "platform/win32.h"

namespace classlib {

/// Hidden utility windows: a window of the calling (main) thread whose
/// procedure is `method` (AllocateHWnd / DeallocateHWnd). An exception that
/// escapes `method` goes to Application->HandleException and the message
/// returns 0.
using TWndMethod = std::function<win::LRESULT(win::UINT msg, win::WPARAM, win::LPARAM)>;
win::HWND AllocateHWnd(TWndMethod method);
/// Destroys the window; safe inside its own procedure and with nullptr.
void DeallocateHWnd(win::HWND window);

}  // namespace classlib
