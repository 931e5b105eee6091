// What net.cpp needs from each system: its socket headers, and the few
// pieces that really differ, defined in net_posix.cpp and net_win.cpp.
// Only for those three files.
#pragma once

#include "net_native.h"  // this system's: platform/system/<system>/

#include <string>
#include <vector>

#include "platform/net.h"

namespace platform::net {

/// The wake-up channel: Wait watches `wake`; each system makes, fills and
/// closes it in its own way (`wakeWrite`: the other end, where there is one).
struct Poller::Impl {
  Socket wake = kNoSocket;
  Socket wakeWrite = kNoSocket;
};

namespace detail {

inline Native N(Socket s) { return static_cast<Native>(s); }

/// Makes the socket library ready; before any other call.
void Startup();
/// The last socket call's failure.
Error LastError();
/// The same for a person to read.
std::string LastErrorText();
/// Why connect on a non-blocking socket did not finish at once; kInProgress
/// when it goes on in the background.
Error LastConnectError();
/// The last send or recv failed only because a signal came.
bool Interrupted();

/// A blocking stream socket that child processes do not inherit, or kNoSocket.
Socket OpenStream(int family);
void SetNonBlocking(Socket socket);
/// The options a loopback listener takes before bind.
void PrepareListener(Socket socket);
/// One send or recv without waiting: the count, or -1.
long SendSome(Socket socket, const void* data, std::size_t size);
long ReceiveSome(Socket socket, void* data, std::size_t size);

/// pollfd events to ask for, and the revents that mean input (or the end).
extern const short kPollRead;
extern const short kPollWrite;
extern const short kPollReadable;
/// poll on the entries; false when the wait itself failed.
bool Poll(std::vector<pollfd>& entries, int ms);
/// Empties the wake-up channel after a wake.
void DrainWake(Socket wake);

}  // namespace detail
}  // namespace platform::net
