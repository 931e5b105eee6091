#include <iostream>
#include "tests/lineprobe/fixture.h"
#include "sim/exchange.h"
namespace lineprobe {
namespace {
using testing_support::LineprobeTest;
class RoverRunTest : public LineprobeTest {};
TEST_F(RoverRunTest, Dump) {
  const char* p = std::getenv("P");
  AddModem(p ? p : "standard");
  host.With([](sim::Exchange& ex) { ex.AddService(sim::Exchange::kDefaultServiceNumber); return 0; });
  if (const char* l = std::getenv("L")) form->SetMessageLevel(static_cast<std::uint8_t>(std::atoi(l)));
  form->Test1->Click();
  for (auto& l : Log()) std::cout << "[" << l << "]\n";
  std::cout << "now " << platform::clock::NowMs() << " welcome " << form->GotWelcome << "\n";
  form->Pause(100);
  std::cout << "now " << platform::clock::NowMs() << " welcome " << form->GotWelcome << " buf [" << form->ReceiveBuffer() << "]\n";
  std::cout << "CLIP:" << backend->ClipboardText().size() << " open " << form->ComPort->Connected() << "\n";
}
}
}
