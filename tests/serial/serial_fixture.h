// Shared set-up of the serial component tests: virtual time, an application
// on the test thread, and a fake device on COM1.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "classlib/classlib.h"
#include "platform/clock.h"
#include "serial/comms.h"
#include "tests/support/fake_device.h"

namespace serial::testing {

inline const std::string kCom1 = "\\\\.\\COM1";

class SerialTest : public ::testing::Test {
 protected:
  SerialTest() {
    classlib::Application->SetBackend(backend_);
    classlib::Application->Initialize();
  }
  ~SerialTest() override { classlib::Application->Reset(); }

  /// The settings every program's window stores.
  static void ApplyFormSettings(TComPort& port) {
    port.FlowControl().SetControlDtr(dtrEnable);
    port.FlowControl().SetControlRts(rtsEnable);
  }

  /// Runs `f` and returns the EComPort message it raised ("" when none).
  static std::string ComPortError(const std::function<void()>& f) {
    try {
      f();
    } catch (const EComPort& e) {
      return e.what();
    }
    return "";
  }

  /// A new device on COM1 (for loops over cases: no state carries over).
  void FreshDevice() { device_ = testsupport::FakeDevice::Register(kCom1); }

  /// Lets the event thread reach its next block (a delivery waiting for the
  /// main thread, or its wait for events) without serving it.
  static void Settle() { win::Sleep(1); }

  platform::clock::VirtualTimeScope clock_;
  std::shared_ptr<classlib::HeadlessBackend> backend_ =
      std::make_shared<classlib::HeadlessBackend>();
  std::shared_ptr<testsupport::FakeDevice> device_ = testsupport::FakeDevice::Register(kCom1);
};

}  // namespace serial::testing
