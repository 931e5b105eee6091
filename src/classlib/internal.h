// Private helpers shared by the class library's source files.
#pragma once

#include "platform/win32.h"

namespace classlib::detail {

/// Call inside a catch block: shows the exception being handled through
/// Application->HandleException. Handlers run from window procedures, and an
/// exception must never unwind through the platform's message code.
void HandleCurrentException();

/// Dispatches every pending platform message of the calling thread; WM_QUIT
/// asks the application to quit. What a desktop back end calls from its own
/// loop, without the desktop's events.
void DispatchPlatformMessages();

/// The procedure of a sync window, on the window's thread: runs the
/// TThread::Synchronize call a message carries (thread.cpp).
win::LRESULT ServeSyncCall(win::HWND window, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam);

}  // namespace classlib::detail
