// One program's window (or a bare TModemForm) on the headless back end and
// the virtual clock, with the devices a test puts behind its COM ports: a
// scripted modem (FakeDevice, ScriptedModem) or modems of the simulated
// exchange. Every program's tests derive their fixture from ProgramTest;
// what differs between them is which modems they build, not how.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "classlib/classlib.h"
#include "modem/program_options.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "sim/sim_device.h"
#include "tests/support/fake_device.h"
#include "tests/support/scripted_modem.h"

namespace testsupport {

inline const char* kCom1 = "\\\\.\\COM1";
inline constexpr win::DWORD kCtsDsr = win::MS_CTS_ON | win::MS_DSR_ON;
inline constexpr win::DWORD kCarrier = kCtsDsr | win::MS_RLSD_ON;

/// Runs actions at platform times on their own platform threads.
class Schedule {
 public:
  ~Schedule() { Join(); }
  void At(std::uint64_t atMs, std::function<void()> action) {
    auto* job = new Job{atMs, std::move(action)};
    threads_.push_back(win::CreateThread(nullptr, 0, &Schedule::Run, job, 0, nullptr));
  }
  void Join() {
    for (win::HANDLE t : threads_) {
      win::WaitForSingleObject(t, win::INFINITE);
      win::CloseHandle(t);
    }
    threads_.clear();
  }

 private:
  struct Job {
    std::uint64_t atMs;
    std::function<void()> action;
  };
  static win::DWORD Run(void* p) {
    std::unique_ptr<Job> job(static_cast<Job*>(p));
    const std::uint64_t now = platform::clock::NowMs();
    if (job->atMs > now) win::Sleep(static_cast<win::DWORD>(job->atMs - now));
    job->action();
    return 0;
  }
  std::vector<win::HANDLE> threads_;
};

/// `Form`: a program's TMain_Form (made in SetUp, the application's main
/// form) or a form without a default constructor (the test makes it).
template <class Form>
class ProgramTest : public ::testing::Test {
 protected:
  ProgramTest() = default;
  /// A window on the real clock, for devices that keep real time (ttys,
  /// network peers).
  struct RealClock {};
  explicit ProgramTest(RealClock) : clock(nullptr) {}

  void SetUp() override {
    classlib::Application->SetBackend(backend);
    classlib::Application->Initialize();
    if constexpr (std::is_default_constructible_v<Form>) {
      form = std::make_unique<Form>();
      classlib::Application->SetMainForm(form.get());
    }
  }
  void TearDown() override {
    if (scripted) scripted->Stop();
    schedule.Join();
    if (form) form->Modem.ClosePort();
    if (device) device->JoinScheduled();
    form.reset();
    scripted.reset();
    device.reset();
    for (const std::string& path : registered_) platform::UnregisterDevice(path);
    registered_.clear();
    sim.reset();
    classlib::Application->Reset();
  }

  // ---- The simulated exchange ----
  /// The exchange, made at its first use (it takes its start time from the
  /// clock).
  sim::SimExchange& Sim() {
    if (!sim) sim = std::make_unique<sim::SimExchange>();
    return *sim;
  }
  /// Runs `f` on the exchange (to add modems and services).
  template <typename F>
  void WithExchange(F f) {
    Sim().With([&f](sim::Exchange& ex) {
      f(ex);
      return 0;
    });
  }
  /// Runs `f` on the simulated modem `name`.
  template <typename F>
  void WithSimModem(const std::string& name, F f) {
    WithExchange([&](sim::Exchange& ex) { f(*ex.FindModem(name)); });
  }
  /// Opening `path` ("\\.\COM1") opens the simulated modem `name`.
  void ConnectSim(const std::string& path, const std::string& name) {
    Sim();
    platform::RegisterDevice(path, [this, name] { return sim->MakeTransport(name); });
    UnregisterAtTearDown(path);
  }
  /// `path`, registered by the test itself, is unregistered after the form
  /// is gone.
  void UnregisterAtTearDown(const std::string& path) { registered_.push_back(path); }

  // ---- A scripted modem ----
  /// A scripted device on `path` for the test to drive.
  void UseFakeDevice(const std::string& path = kCom1) { device = FakeDevice::Register(path); }
  /// A scripted modem on COM1 with `status` (CTS and DSR high): every command
  /// "OK" unless `replies` says, and `events` on its schedule.
  void UseScriptedModem(std::map<std::string, std::string> replies,
                        std::vector<ScriptedModem::Event> events, win::DWORD status = kCtsDsr) {
    UseFakeDevice();
    device->SetModemStatus(status);
    scripted = std::make_unique<ScriptedModem>(device, std::move(replies), std::move(events));
  }

  const std::vector<std::string>& Log() const { return form->Modem.LogLines().Lines(); }

  std::unique_ptr<platform::clock::VirtualTimeScope> clock =
      std::make_unique<platform::clock::VirtualTimeScope>(0);
  std::shared_ptr<classlib::HeadlessBackend> backend =
      std::make_shared<classlib::HeadlessBackend>();
  std::unique_ptr<Form> form;
  std::shared_ptr<FakeDevice> device;
  std::unique_ptr<ScriptedModem> scripted;
  std::unique_ptr<sim::SimExchange> sim;
  Schedule schedule;

 private:
  std::vector<std::string> registered_;
};

/// One modem of one program: `Form` is made from the program (a window, or
/// a session on a scripted host) over COM1's scripted device, or over the
/// simulated exchange behind COM2 (UseSim).
template <class Form>
class OneModemTest : public ProgramTest<Form> {
 protected:
  void SetUp() override {
    ProgramTest<Form>::SetUp();
    this->UseFakeDevice();
  }
  /// A `Form` of `program`; its port is left closed.
  void Make(modem::Program program) { this->form = std::make_unique<Form>(program); }
  void Open(modem::Program program) {
    Make(program);
    this->form->Modem.OpenPort();
  }
  /// `text` arrives at virtual time `atMs`.
  void Reply(std::uint64_t atMs, std::string text) {
    this->device->At(atMs, [text](FakeDevice& d) { d.Deliver(text); });
  }
  /// The modem status lines become `status` (MS_* bits) at `atMs`.
  void Status(std::uint64_t atMs, win::DWORD status) {
    this->device->At(atMs, [status](FakeDevice& d) { d.SetModemStatus(status); });
  }
  std::uint64_t Now() const { return platform::clock::NowMs(); }

  /// Puts the simulated exchange behind COM2 with one modem of `personality`
  /// and the answering service at the default number.
  void UseSim(const char* personality) {
    this->WithExchange([personality](sim::Exchange& ex) {
      ex.AddService(sim::Exchange::kDefaultServiceNumber);
      ex.AddModem("COM2", *sim::FindPersonality(personality), "200");
    });
    this->ConnectSim("\\\\.\\COM2", "COM2");
  }
};

}  // namespace testsupport
