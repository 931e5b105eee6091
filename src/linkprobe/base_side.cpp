#include "linkprobe/base_side.h"

#include <exception>
#include <initializer_list>
#include <optional>
#include <utility>

#include "answerprobe/base_service.h"
#include "classlib/application.h"
#include "classlib/strings.h"
#include "classlib/thread.h"
#include "modem/session.h"
#include "platform/clock.h"
#include "timeline/recorder.h"

namespace linkprobe {

namespace {

/// The base is ready once it waits for its first call, and between calls
/// whenever it waits for the next.
class ReadyWatch : public modem::SessionObserver {
 public:
  ReadyWatch(std::atomic<bool>& ready, std::atomic<bool>& waiting)
      : ready_(ready), waiting_(waiting) {}
  void StepStarted(const std::string& name) override {
    waiting_ = name.rfind("Waiting for call ", 0) == 0;
    if (waiting_) ready_ = true;
  }
  void TestFinished(const std::string&, modem::TestEnd) override { waiting_ = false; }

 private:
  std::atomic<bool>& ready_;
  std::atomic<bool>& waiting_;
};

}  // namespace

/// The base's status model, fed on the base thread and read on the main one.
class BaseSide::Status : public modem::SessionObserver {
 public:
  std::string Text(int port) const {
    const std::lock_guard<std::mutex> lock(mu_);
    const std::string text = model_.Text();
    return "COM" + std::to_string(port) + " – " + (text.empty() ? model_.State() : text);
  }
  void SetTally(std::string tally) {
    const std::lock_guard<std::mutex> lock(mu_);
    model_.SetTally(std::move(tally));
  }

  void TestStarted(const std::string& name) override {
    Locked([&] { model_.TestStarted(name); });
  }
  void TestConcluded(const std::string& name, const modem::Outcome& outcome) override {
    Locked([&] { model_.TestConcluded(name, outcome); });
  }
  void TestFinished(const std::string& name, modem::TestEnd how) override {
    Locked([&] { model_.TestFinished(name, how); });
  }
  void StepStarted(const std::string& name) override {
    Locked([&] { model_.StepStarted(name); });
  }
  void WaitStarted(const modem::WaitInfo& wait) override {
    Locked([&] { model_.WaitStarted(wait); });
  }
  void WaitEnded(modem::WaitEnd how, unsigned flags) override {
    Locked([&] { model_.WaitEnded(how, flags); });
  }
  void PauseStarted(unsigned ms, bool handlesMessages) override {
    Locked([&] { model_.PauseStarted(ms, handlesMessages); });
  }
  void PauseEnded() override {
    Locked([&] { model_.PauseEnded(); });
  }
  void LineChanged(modem::ControlLine line, bool high) override {
    Locked([&] { model_.LineChanged(line, high); });
  }
  void PortClosed() override {
    Locked([&] { model_.PortClosed(); });
  }

 private:
  template <typename F>
  void Locked(F f) {
    const std::lock_guard<std::mutex> lock(mu_);
    f();
  }
  mutable std::mutex mu_;
  modem::StatusModel model_{&platform::clock::NowMs};
};

/// The base session's host, on the base thread: its own thread's messages,
/// no report of its own (the link log has its lines), nobody to ask.
class BaseSide::Host : public modem::SessionHost {
 public:
  explicit Host(BaseSide& side) : side_(side) {}
  void ProcessMessages() override { classlib::Application->ProcessThreadMessages(); }
  bool Terminated() const override { return classlib::Application->Terminated() || side_.stop_; }
  bool StopForced() const override { return classlib::Application->StopForced(); }
  // The report is the window's combined one, copied when the rover is done.
  void CopyReport(const classlib::TStrings&) override {}
  // The base service asks nothing of a person; were it to, nobody at the
  // base side answers (the window's boxes belong to the main thread).
  std::optional<std::string> AskPhoneNumber(const std::string&, const std::string&,
                                            const std::string&) override {
    return std::nullopt;
  }
  modem::PowerCycleAnswer ConfirmPowerCycle() override {
    return modem::PowerCycleAnswer::Failed("nobody at the base side cycles its power");
  }
  void Warn(const std::string& text, const std::string&) override {
    side_.log_.Add(Side::Base, text);
  }
  void WarnAfterExit(const std::string& text) override { side_.log_.Add(Side::Base, text); }

 private:
  BaseSide& side_;
};

class BaseSide::Thread : public classlib::TThread {
 public:
  explicit Thread(BaseSide& side) : classlib::TThread(true), side_(side) {}

 protected:
  void Execute() override { side_.Serve(); }

 private:
  BaseSide& side_;
};

BaseSide::BaseSide(LinkLog& log)
    : TimeOfDay(&answerprobe::LocalTimeOfDay),
      log_(log),
      watch_(&platform::clock::NowMs),
      status_(std::make_unique<Status>()) {}

BaseSide::~BaseSide() {
  Stop();
  Join();
}

void BaseSide::Start() {
  Join();
  ready_ = false;
  waiting_ = false;
  stop_ = false;
  watch_.Clear();
  status_ = std::make_unique<Status>();
  outcome_ = {};
  timeline_ = {};
  portFailure_.reset();
  thread_ = std::make_unique<Thread>(*this);
  thread_->Resume();
}

bool BaseSide::Ended() const { return thread_ == nullptr || thread_->Finished(); }

void BaseSide::Join() {
  if (thread_ != nullptr) thread_->WaitFor();
}

void BaseSide::PortFailed(const serial::EComPort& failure) {
  if (portFailure_) return;  // the first says what went wrong
  portFailure_ = failure;
  portFailedAtMs_ = platform::clock::NowMs();
}

std::optional<BasePortFailure> BaseSide::PortFailureSeen() const {
  if (!portFailure_) return std::nullopt;
  return BasePortFailure{.atMs = portFailedAtMs_, .message = portFailure_->what()};
}

std::string BaseSide::StatusText() const { return status_->Text(port_); }

// The base thread. The session and everything that watches it live here:
// the port and the timer are made on this thread, and the observers must
// outlive the session, which closes its port as it goes.
void BaseSide::Serve() {
  Host host(*this);
  timeline::Recorder recorder(&platform::clock::NowMs);
  LinkLog::Feed feed(log_, Side::Base);
  ReadyWatch ready(ready_, waiting_);
  modem::Session session(modem::Program::Answerprobe, host);
  for (modem::SessionObserver* o : std::initializer_list<modem::SessionObserver*>{
           &feed, &watch_, status_.get(), &recorder, &ready})
    session.AddObserver(o);
  session.SetPort(port_);
  try {
    session.RunTest(answerprobe::kBaseServiceTest, [&] {
      answerprobe::BaseService service(
          session, TimeOfDay,
          [this](const answerprobe::CallTally& tally) { status_->SetTally(TallyText(tally)); });
      return service.Run();
    });
  } catch (const serial::EComPort& e) {
    // A port failure ends the base alone; the rover's run goes on, and the
    // window reports the failure once the rover is done.
    log_.Add(Side::Base, e.what());
    PortFailed(e);
  } catch (const std::exception& e) {
    log_.Add(Side::Base, e.what());
  }
  outcome_ = session.LastOutcome();
  timeline_ = recorder.Current();
  try {
    session.ClosePort();
  } catch (const serial::EComPort& e) {
    log_.Add(Side::Base, e.what());
    PortFailed(e);
  }
}

}  // namespace linkprobe
