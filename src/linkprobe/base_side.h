// The base side of a link run: Modem Answer's base service on a port of its
// own, in a session on a thread of its own, beside the rover's session on
// the main thread.
//
// How this works: the session, its port and its time-out timer are made on
// the base thread, so the port's deliveries and the timer are that thread's
// messages and its waits serve them (Application->ProcessThreadMessages:
// never the desktop's events, which belong to the main thread). The service
// runs until Exit, or until the main thread says the rover is done (Stop);
// then the thread ends and Join returns. What the main thread reads of the
// base while it runs (its status, its log lines, its rings and answers) is
// kept behind locks; its timeline and outcome are read after Join.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "linkprobe/link_log.h"
#include "linkprobe/link_verdict.h"
#include "modem/outcome.h"
#include "modem/status_model.h"
#include "serial/comms.h"
#include "timeline/timeline.h"

namespace linkprobe {

class BaseSide {
 public:
  /// The base's lines go to `log`.
  explicit BaseSide(LinkLog& log);
  /// Stops and joins a base still running.
  ~BaseSide();
  BaseSide(const BaseSide&) = delete;
  BaseSide& operator=(const BaseSide&) = delete;

  /// The COMn the next Start serves (main thread).
  void SetPort(int n) { port_ = n; }
  int Port() const { return port_; }
  /// The time of day a served call's first line shows (tests put their own).
  std::function<std::string()> TimeOfDay;

  /// Starts the base service on its thread (main thread; not while one runs).
  void Start();
  /// The service has made the modem ready and waits for the first call.
  bool Ready() const { return ready_; }
  /// The service waits for a call now (no call is up or being answered).
  bool WaitingForCall() const { return waiting_; }
  /// The base thread has ended (the service ended by itself, or failed).
  bool Ended() const;
  /// Asks the service to end: its waits end at their next poll. Any thread.
  void Stop() { stop_ = true; }
  /// Waits for the thread's end (main thread; serves synchronous calls meanwhile).
  void Join();

  /// "COM2 – Waiting for call 1 (9:58)" while it runs; the outcome after.
  std::string StatusText() const;
  /// The rings, answers and greetings since Start.
  BaseEvents Events() const { return watch_.Events(); }
  /// After Join: how the service came out (a port failure with its message)
  /// and its timeline.
  const modem::Outcome& ServiceOutcome() const { return outcome_; }
  const timeline::Timeline& ServiceTimeline() const { return timeline_; }
  /// After Join: the base's port failure, as the port reported it, and when.
  const std::optional<serial::EComPort>& PortFailure() const { return portFailure_; }
  std::optional<BasePortFailure> PortFailureSeen() const;

 private:
  class Thread;
  class Host;
  class Status;
  /// The base thread's whole run.
  void Serve();
  void PortFailed(const serial::EComPort& failure);

  LinkLog& log_;
  int port_ = 2;
  std::atomic<bool> ready_{false};
  std::atomic<bool> waiting_{false};
  std::atomic<bool> stop_{false};
  BaseWatch watch_;
  std::unique_ptr<Status> status_;
  std::unique_ptr<Thread> thread_;
  modem::Outcome outcome_;
  timeline::Timeline timeline_;
  std::optional<serial::EComPort> portFailure_;
  std::uint64_t portFailedAtMs_ = 0;
};

}  // namespace linkprobe
