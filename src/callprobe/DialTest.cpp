#include "callprobe/DialTest.h"

namespace callprobe {

void DialTest::Run() {
  s_.ClearLog();
  if (!s_.EnsureDetected()) return;
  s_.OpenPort();  // closes it first when the last dial left it open
  s_.Pause(100);
  s_.Step("Dial");
  if (s_.DialServer()) {
    s_.Pause(100);
    s_.Step("Hang up");
    s_.HangUp();
  }
  s_.Log(kDialerVersion);
}

}  // namespace callprobe
