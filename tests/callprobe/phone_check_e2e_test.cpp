// Real time, end to end: callprobe --batch runs the Phone Check on a module
// modemsim plays over RFC 2217, one that wants its PIN, given in
// --sim-pin-file. The check passes once the SIM took the PIN and the module
// registered, the result names what it found, and the PIN is nowhere in
// what the program wrote (a few seconds).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

#ifndef MP_MODEMSIM
#error "MP_MODEMSIM must name the modemsim program"
#endif
#ifndef MP_CALLPROBE
#error "MP_CALLPROBE must name the callprobe program"
#endif

namespace {

using simtest::ChildProcess;

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(PhoneCheckEndToEnd, TakesThePinFromItsFileAndFindsTheModuleReady) {
  simtest::Modemsim sim({MP_MODEMSIM, "COM1=gsm-pin"});
  ASSERT_TRUE(sim.ready) << sim.Said();
  const std::string com1 = sim.urls["COM1"];
  ASSERT_EQ(::setenv("MODEMPROBE_COM1", com1.c_str(), 1), 0);
  const simtest::TempFolder folder("phone_e2e");
  ASSERT_TRUE(folder.Made());
  const std::string pin = folder.File("pin"), result = folder.File("r.json"),
                    report = folder.File("report.txt");
  std::ofstream(pin) << "1234\n";
  ChildProcess callprobe({MP_CALLPROBE, "--batch", "--sim-pin-file", pin, "--result", result,
                          "--report", report, "Phone/Phone Check"});
  ASSERT_TRUE(callprobe.Started());
  const std::optional<int> status = callprobe.Wait(60000);
  ::unsetenv("MODEMPROBE_COM1");
  sim.child.Write("quit\n");
  sim.child.Wait(5000);
  ASSERT_TRUE(status.has_value()) << "still running after 60 s";
  EXPECT_EQ(*status, 0) << callprobe.Errors();
  const std::string out = callprobe.Output(100), err = callprobe.Errors();
  EXPECT_NE(out.find("SIM PIN: taken"), std::string::npos) << out;
  EXPECT_NE(out.find("Registration for calls: home"), std::string::npos) << out;
  EXPECT_NE(err.find("Phone Check: \u2714 Passed \u2013 Ready for data calls on SIM Mobile"),
            std::string::npos)
      << err;
  const std::string json = Slurp(result);
  EXPECT_NE(json.find("\"sim\": \"ready\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"signal_dbm\": -73"), std::string::npos) << json;
  for (const std::string& text : {out, err, json, Slurp(report)})
    EXPECT_EQ(text.find("1234"), std::string::npos) << text;
}

}  // namespace
