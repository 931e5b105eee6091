// The class library: application object, menus, memo, timer, dialogs,
// clipboard, threads with synchronous calls onto the main thread, and hidden
// utility windows.
//
// How this works: the main thread is the thread that called
// Application->Initialize(). Everything here runs on the platform's per-thread
// message queue (SendMessageA/PeekMessageA/SetTimer), so it runs the same on
// the real and the virtual clock. What a person sees or answers (message
// boxes, input boxes, the clipboard, the window itself) goes through a
// Backend: the headless one (tests, batch runs) or a desktop one. The
// desktop back end reads the form, its controls and its menu tree as they
// stand (they are plain fields) and is told of every change of a memo.
//
// One header per class or tight group (object.h, strings.h, controls.h,
// menu.h, timer.h, form.h, backend.h, headless.h, application.h, thread.h,
// hidden_window.h; forward.h names them all): a file includes what it uses.
// This header includes them all, for the programs and their tests. How a
// thread's synchronous call and a join keep from deadlocking: thread.h.
//
// Exceptions never unwind through the platform: every window procedure of
// this library catches what escapes a handler and hands it to
// Application->HandleException (or, for Synchronize, back to the caller).
#pragma once

#include "classlib/application.h"
#include "classlib/backend.h"
#include "classlib/controls.h"
#include "classlib/form.h"
#include "classlib/forward.h"
#include "classlib/headless.h"
#include "classlib/hidden_window.h"
#include "classlib/menu.h"
#include "classlib/object.h"
#include "classlib/strings.h"
#include "classlib/thread.h"
#include "classlib/timer.h"
