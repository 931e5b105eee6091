// The platform clock: real time in use, virtual time in tests.
//
// Under the virtual clock, time stands still while any thread the clock knows
// of is running. When the last of them blocks in a platform wait (Sleep, an
// event wait, a message wait), time jumps to the earliest deadline among the
// waiters and wakes those whose deadline has come. Whoever signals an event
// marks its waiters runnable under the clock's lock, so no thread ever sees a
// false quiet between a signal and the woken thread running. A run on the
// virtual clock is therefore fast and the same every time.
//
// Threads the clock knows of: the thread that switched the clock to virtual
// time, and every thread started by CreateThread. A thread that is neither is
// counted only while it waits.
#pragma once

#include <cstdint>

namespace platform::clock {

/// Switches to virtual time starting at `startMs`, and makes the calling
/// thread one the clock waits for. Only while no other platform thread runs.
void UseVirtual(std::uint64_t startMs = 0);
/// Back to real time (the default).
void UseReal();
bool IsVirtual();
/// Milliseconds since an arbitrary start (virtual: since UseVirtual's start).
std::uint64_t NowMs();

/// Makes the calling thread one the clock waits for (or no longer). Threads
/// made by CreateThread are registered for their whole life already.
void RegisterCurrentThread();
void UnregisterCurrentThread();

/// RAII: virtual time for a test's lifetime.
class VirtualTimeScope {
 public:
  explicit VirtualTimeScope(std::uint64_t startMs = 0) { UseVirtual(startMs); }
  ~VirtualTimeScope() { UseReal(); }
  VirtualTimeScope(const VirtualTimeScope&) = delete;
  VirtualTimeScope& operator=(const VirtualTimeScope&) = delete;
};

}  // namespace platform::clock
