// A TModemForm of one program on a scripted device (FakeDevice) or on the
// simulated exchange, under the virtual clock, for the operations' tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "classlib/classlib.h"
#include "forms/modem_form.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "sim/sim_device.h"
#include "tests/support/fake_device.h"
#include "tests/support/menu_click.h"

namespace modem::testing {

using forms::TModemForm;

class FormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    classlib::Application->SetBackend(backend);
    classlib::Application->Initialize();
    device = testsupport::FakeDevice::Register("\\\\.\\COM1");
  }
  void TearDown() override {
    if (form) form->Modem.ClosePort();
    device->JoinScheduled();
    form.reset();
    if (sim) platform::UnregisterDevice("\\\\.\\COM2");
    sim.reset();
    device.reset();
    classlib::Application->Reset();
  }
  /// A form of `program`; its port is left closed.
  void Make(Program program) { form = std::make_unique<TModemForm>(program); }
  /// Chooses the item `name` ("COM21", "N192001") on the form's Port or
  /// Detect menu as a person would; a bare form gets both menus first.
  void Choose(const std::string& name) {
    if (form->Port1 == nullptr) form->AddPortMenu(form->Menu);
    if (form->Detec1 == nullptr) form->AddDetectMenu(form->Menu);
    testsupport::ClickItem(*form, name);
  }
  void Open(Program program) {
    Make(program);
    form->Modem.OpenPort();
  }
  /// `text` arrives at virtual time `atMs`.
  void Reply(std::uint64_t atMs, std::string text) {
    device->At(atMs, [text](testsupport::FakeDevice& d) { d.Deliver(text); });
  }
  /// The modem status lines become `status` (MS_* bits) at `atMs`.
  void Status(std::uint64_t atMs, win::DWORD status) {
    device->At(atMs, [status](testsupport::FakeDevice& d) { d.SetModemStatus(status); });
  }
  std::uint64_t Now() const { return platform::clock::NowMs(); }
  std::vector<std::string> Log() const { return form->Modem.LogLines().Lines(); }

  /// Puts the simulated exchange behind COM2 with one modem of `personality`
  /// and the answering service at the default number.
  void UseSim(const char* personality) {
    sim = std::make_unique<sim::SimExchange>();
    sim->With([personality](sim::Exchange& ex) {
      ex.AddService(sim::Exchange::kDefaultServiceNumber);
      ex.AddModem("COM2", *sim::FindPersonality(personality), "200");
      return 0;
    });
    platform::RegisterDevice("\\\\.\\COM2", [this] { return sim->MakeTransport("COM2"); });
  }

  platform::clock::VirtualTimeScope clock{0};
  std::shared_ptr<classlib::HeadlessBackend> backend =
      std::make_shared<classlib::HeadlessBackend>();
  std::shared_ptr<testsupport::FakeDevice> device;
  std::unique_ptr<sim::SimExchange> sim;
  std::unique_ptr<TModemForm> form;
};

}  // namespace modem::testing
