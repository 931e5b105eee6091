// A TModemForm of one program on a scripted device (FakeDevice) or on the
// simulated exchange, under the virtual clock, for the operations' tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "forms/modem_form.h"
#include "tests/support/menu_click.h"
#include "tests/support/program_fixture.h"

namespace modem::testing {

using forms::TModemForm;

class FormTest : public testsupport::ProgramTest<TModemForm> {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    UseFakeDevice();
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

  /// Puts the simulated exchange behind COM2 with one modem of `personality`
  /// and the answering service at the default number.
  void UseSim(const char* personality) {
    WithExchange([personality](sim::Exchange& ex) {
      ex.AddService(sim::Exchange::kDefaultServiceNumber);
      ex.AddModem("COM2", *sim::FindPersonality(personality), "200");
    });
    ConnectSim("\\\\.\\COM2", "COM2");
  }
};

}  // namespace modem::testing
