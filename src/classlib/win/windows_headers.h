// The system's window headers, for files that use the class library too:
// include this after every header of ours. From here on the system owns the
// plain Win32 names (MessageBox, MB_OK, INFINITE, ...); they number
// everything as the class library and the platform do, so below only the
// system's names are used, and ours only through functions.
#pragma once

#undef INVALID_HANDLE_VALUE
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// The system's headers after windows.h.
#include <commctrl.h>
#include <commdlg.h>
#undef MessageBox
