// Win32-shaped operating-system services for POSIX.
//
// How this works: every kernel object (event, thread, open serial device) is a
// KernelObject behind an opaque HANDLE. One process-wide lock guards every
// object's state and the clock (clock.h); a thread that waits hands itself to
// the clock, which is what lets a virtual clock jump ahead when every thread
// is waiting. Serial devices are a generic Win32 comm object (queues, event
// mask, overlapped completion) over a small Transport (device.h): a tty, an
// RFC 2217 connection or an in-process device. Error numbers follow Win32
// numbering everywhere so that every message reads the same on every system.
// Window messages (SendMessageA, a per-thread queue, timers) serve the class
// library's message loop and the cross-thread synchronous calls.
#pragma once

#include <cstddef>
#include <cstdint>

namespace win {

using DWORD = std::uint32_t;
using WORD = std::uint16_t;
using BYTE = std::uint8_t;
using BOOL = int;
using UINT = std::uint32_t;
using LONG = std::int32_t;
using ULONG_PTR = std::uintptr_t;
using UINT_PTR = std::uintptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

struct KernelObject;
using HANDLE = KernelObject*;
/// The value CreateFileA returns on failure; never a valid object.
HANDLE InvalidHandleValue();
#define INVALID_HANDLE_VALUE (::win::InvalidHandleValue())

struct WindowObject;
using HWND = WindowObject*;

constexpr DWORD MAXDWORD = 0xFFFFFFFFu;
constexpr DWORD INFINITE = 0xFFFFFFFFu;

// Error numbers (GetLastError), Win32 numbering.
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_NOT_READY = 21;
constexpr DWORD ERROR_BAD_COMMAND = 22;
constexpr DWORD ERROR_WRITE_FAULT = 29;
constexpr DWORD ERROR_READ_FAULT = 30;
constexpr DWORD ERROR_GEN_FAILURE = 31;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_NETNAME_DELETED = 64;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_SEM_TIMEOUT = 121;
constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_OPERATION_ABORTED = 995;
constexpr DWORD ERROR_IO_INCOMPLETE = 996;
constexpr DWORD ERROR_IO_PENDING = 997;
constexpr DWORD ERROR_COUNTER_TIMEOUT = 1121;
constexpr DWORD ERROR_DEVICE_NOT_CONNECTED = 1167;
constexpr DWORD ERROR_CONNECTION_REFUSED = 1225;
constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;

// CreateFileA
constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000u;

// Wait results
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_ABANDONED = 0x80;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

// Comm events (SetCommMask, WaitCommEvent)
constexpr DWORD EV_RXCHAR = 0x0001;
constexpr DWORD EV_RXFLAG = 0x0002;
constexpr DWORD EV_TXEMPTY = 0x0004;
constexpr DWORD EV_CTS = 0x0008;
constexpr DWORD EV_DSR = 0x0010;
constexpr DWORD EV_RLSD = 0x0020;
constexpr DWORD EV_BREAK = 0x0040;
constexpr DWORD EV_ERR = 0x0080;
constexpr DWORD EV_RING = 0x0100;
constexpr DWORD EV_RX80FULL = 0x0400;

// Modem status (GetCommModemStatus)
constexpr DWORD MS_CTS_ON = 0x0010;
constexpr DWORD MS_DSR_ON = 0x0020;
constexpr DWORD MS_RING_ON = 0x0040;
constexpr DWORD MS_RLSD_ON = 0x0080;

// EscapeCommFunction
constexpr DWORD SETXOFF = 1;
constexpr DWORD SETXON = 2;
constexpr DWORD SETRTS = 3;
constexpr DWORD CLRRTS = 4;
constexpr DWORD SETDTR = 5;
constexpr DWORD CLRDTR = 6;
constexpr DWORD SETBREAK = 8;
constexpr DWORD CLRBREAK = 9;

// PurgeComm
constexpr DWORD PURGE_TXABORT = 0x0001;
constexpr DWORD PURGE_RXABORT = 0x0002;
constexpr DWORD PURGE_TXCLEAR = 0x0004;
constexpr DWORD PURGE_RXCLEAR = 0x0008;

// ClearCommError error flags
constexpr DWORD CE_RXOVER = 0x0001;
constexpr DWORD CE_OVERRUN = 0x0002;
constexpr DWORD CE_RXPARITY = 0x0004;
constexpr DWORD CE_FRAME = 0x0008;
constexpr DWORD CE_BREAK = 0x0010;

// DCB codes
constexpr BYTE NOPARITY = 0, ODDPARITY = 1, EVENPARITY = 2, MARKPARITY = 3, SPACEPARITY = 4;
constexpr BYTE ONESTOPBIT = 0, ONE5STOPBITS = 1, TWOSTOPBITS = 2;
constexpr DWORD DTR_CONTROL_DISABLE = 0, DTR_CONTROL_ENABLE = 1, DTR_CONTROL_HANDSHAKE = 2;
constexpr DWORD RTS_CONTROL_DISABLE = 0, RTS_CONTROL_ENABLE = 1, RTS_CONTROL_HANDSHAKE = 2,
                RTS_CONTROL_TOGGLE = 3;

/// Device control block. The Win32 bit fields are one DWORD here (`Flags`),
/// laid out as the DCB_* masks below; the record keeps the 28-byte size.
struct DCB {
  DWORD DCBlength;
  DWORD BaudRate;
  DWORD Flags;
  WORD wReserved;
  WORD XonLim;
  WORD XoffLim;
  BYTE ByteSize;
  BYTE Parity;
  BYTE StopBits;
  char XonChar;
  char XoffChar;
  char ErrorChar;
  char EofChar;
  char EvtChar;
  WORD wReserved1;
};
static_assert(sizeof(DCB) == 28, "DCB must keep its Win32 size");

constexpr DWORD DCB_fBinary = 1u << 0;
constexpr DWORD DCB_fParity = 1u << 1;
constexpr DWORD DCB_fOutxCtsFlow = 1u << 2;
constexpr DWORD DCB_fOutxDsrFlow = 1u << 3;
constexpr unsigned DCB_fDtrControlShift = 4;  // two bits
constexpr DWORD DCB_fDsrSensitivity = 1u << 6;
constexpr DWORD DCB_fTXContinueOnXoff = 1u << 7;
constexpr DWORD DCB_fOutX = 1u << 8;
constexpr DWORD DCB_fInX = 1u << 9;
constexpr DWORD DCB_fErrorChar = 1u << 10;
constexpr DWORD DCB_fNull = 1u << 11;
constexpr unsigned DCB_fRtsControlShift = 12;  // two bits
constexpr DWORD DCB_fAbortOnError = 1u << 14;

inline DWORD DcbDtrControl(const DCB& d) { return (d.Flags >> DCB_fDtrControlShift) & 3u; }
inline DWORD DcbRtsControl(const DCB& d) { return (d.Flags >> DCB_fRtsControlShift) & 3u; }

struct COMMTIMEOUTS {
  DWORD ReadIntervalTimeout;
  DWORD ReadTotalTimeoutMultiplier;
  DWORD ReadTotalTimeoutConstant;
  DWORD WriteTotalTimeoutMultiplier;
  DWORD WriteTotalTimeoutConstant;
};

struct COMSTAT {
  DWORD Flags;  // fCtsHold .. fTxim bit fields, unused here
  DWORD cbInQue;
  DWORD cbOutQue;
};

/// Overlapped I/O record. `Internal` holds the completion status as a Win32
/// error number (STATUS_PENDING while the operation runs), `InternalHigh` the
/// byte count.
struct OVERLAPPED {
  ULONG_PTR Internal;
  ULONG_PTR InternalHigh;
  DWORD Offset;
  DWORD OffsetHigh;
  HANDLE hEvent;
};
constexpr ULONG_PTR STATUS_PENDING = 0x103;

// ---- kernel32 ----
HANDLE CreateFileA(const char* fileName, DWORD desiredAccess, DWORD shareMode,
                   void* securityAttributes, DWORD creationDisposition, DWORD flagsAndAttributes,
                   HANDLE templateFile);
BOOL CloseHandle(HANDLE object);

BOOL SetupComm(HANDLE file, DWORD inQueue, DWORD outQueue);
BOOL GetCommState(HANDLE file, DCB* dcb);
BOOL SetCommState(HANDLE file, DCB* dcb);
BOOL GetCommTimeouts(HANDLE file, COMMTIMEOUTS* timeouts);
BOOL SetCommTimeouts(HANDLE file, COMMTIMEOUTS* timeouts);
BOOL SetCommMask(HANDLE file, DWORD evtMask);
BOOL GetCommMask(HANDLE file, DWORD* evtMask);
BOOL WaitCommEvent(HANDLE file, DWORD* evtMask, OVERLAPPED* overlapped);
BOOL GetOverlappedResult(HANDLE file, OVERLAPPED* overlapped, DWORD* transferred, BOOL wait);
BOOL ClearCommError(HANDLE file, DWORD* errors, COMSTAT* stat);
BOOL GetCommModemStatus(HANDLE file, DWORD* modemStat);
BOOL EscapeCommFunction(HANDLE file, DWORD func);
BOOL PurgeComm(HANDLE file, DWORD flags);
BOOL ReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read, OVERLAPPED* overlapped);
BOOL WriteFile(HANDLE file, const void* buffer, DWORD toWrite, DWORD* written,
               OVERLAPPED* overlapped);
BOOL CancelIo(HANDLE file);

HANDLE CreateEventA(void* securityAttributes, BOOL manualReset, BOOL initialState,
                    const char* name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);

DWORD GetLastError();
void SetLastError(DWORD error);
void Sleep(DWORD milliseconds);
/// Milliseconds of the platform clock (real or virtual), wrapping at 2^32.
DWORD GetTickCount();

using ThreadProc = DWORD (*)(void* parameter);
constexpr DWORD CREATE_SUSPENDED = 0x4;
/// Starts a thread that the clock knows of; the handle is signalled when it ends.
HANDLE CreateThread(void* securityAttributes, std::size_t stackSize, ThreadProc start,
                    void* parameter, DWORD creationFlags, DWORD* threadId);
DWORD ResumeThread(HANDLE thread);
BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode);
DWORD GetCurrentThreadId();

// ---- user32: windows, messages, timers ----
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
};

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
/// A hidden (message-only) window owned by the calling thread; `userData` is
/// returned by GetWindowUserData. (Stands in for RegisterClass/CreateWindowEx.)
HWND CreateMessageWindow(WNDPROC proc, void* userData);
BOOL DestroyWindow(HWND window);
void* GetWindowUserData(HWND window);
BOOL IsWindow(HWND window);

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
/// Runs the window procedure on the window's thread and returns its result;
/// from another thread it waits until that thread serves its sent messages.
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);

constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;
constexpr UINT PM_QS_SENDMESSAGE = 0x00400000;  // serve sent messages only
/// Serves the messages other threads sent to this thread, then returns the
/// next posted message or due timer, if any.
BOOL PeekMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT removeMsg);
/// Blocks until a posted message or due timer is there (serving sent messages
/// meanwhile); FALSE on WM_QUIT.
BOOL GetMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax);
LRESULT DispatchMessageA(const MSG* msg);

constexpr DWORD QS_SENDMESSAGE = 0x0040;
constexpr DWORD QS_POSTMESSAGE = 0x0008;
constexpr DWORD QS_TIMER = 0x0010;
constexpr DWORD QS_ALLINPUT = 0x04FF;
/// As WaitForMultipleObjects, and returns WAIT_OBJECT_0 + count when the
/// calling thread has messages of the kinds in `wakeMask` waiting.
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                DWORD milliseconds, DWORD wakeMask);

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, void* timerProc);
BOOL KillTimer(HWND window, UINT_PTR id);

}  // namespace win
