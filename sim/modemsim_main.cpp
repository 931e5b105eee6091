// modemsim: simulated modems on a simulated telephone exchange, each served
// over RFC 2217 on 127.0.0.1, for real-time runs of the programs.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "sim/command_input.h"
#include "sim/exchange.h"
#include "sim/modem.h"
#include "sim/personality.h"
#include "sim/rfc2217_server.h"
#include "sim/sim_device.h"
#include "version.h"

namespace {

const char* kUsage =
    "Usage: modemsim [--base-port N] COMn=PERSONALITY[@NUMBER]... [--service NUMBER]...\n"
    "  or:  modemsim --personalities | --version | --help\n";

void PrintHelp() {
  std::cout
      << kUsage
      << "\n"
         "Starts a simulated telephone exchange with the given modems and answering\n"
         "services and serves each modem as an RFC 2217 serial port on 127.0.0.1\n"
         "(port N+n for COMn with --base-port, else a free port). For each modem it\n"
         "prints MODEMPROBE_COMn=rfc2217://127.0.0.1:PORT, then a line \"ready\";\n"
         "export those lines and the programs find the modems on COMn.\n"
         "\n"
         "  COMn=PERSONALITY[@NUMBER]  a modem; PERSONALITY is a name from --personalities,\n"
         "                             several joined with '+', and \"refuse:WORD\" parts\n"
         "                             that make it answer ERROR to a command word (such\n"
         "                             as refuse:&W or refuse:S0=0), and a\n"
         "                             \"store-delay:SECONDS\" part that makes &W slow;\n"
         "                             NUMBER is its phone\n"
         "                             number (punctuation ignored)\n"
         "  --service NUMBER           an answering service at NUMBER: answers on the first\n"
         "                             ring, sends \"Welcome\" a second after CONNECT, hangs up\n"
         "                             when the caller does. Without --service, one answers\n"
         "                             at "
      << sim::Exchange::kDefaultServiceNumber
      << ".\n"
         "  --base-port N              listen on N+n for COMn\n"
         "  --personalities            list the modems it can play, one a line\n"
         "  --version                  print the program's name and version\n"
         "  --help                     print this text\n"
         "\n"
         "Commands on standard input, one per line:\n"
         "  power-cycle COMn   switch the modem off and on again (lines drop for 2 s)\n"
         "  power-off COMn     switch it off\n"
         "  power-on COMn      switch it on\n"
         "  unplug COMn        take its telephone line away\n"
         "  plug COMn          give it back\n"
         "  calls              list the calls in progress\n"
         "  quit               stop (as do end of input, SIGINT and SIGTERM)\n";
}

void PrintPersonalities() {
  for (const auto& p : sim::Personalities()) std::cout << p.name << "\t" << p.description << "\n";
}

struct ModemArg {
  int com = 0;
  std::string name;
  sim::Personality personality;
  std::string number;
};

bool ParseModem(const std::string& arg, ModemArg& out, std::string& error) {
  const auto eq = arg.find('=');
  if (eq == std::string::npos || arg.compare(0, 3, "COM") != 0) {
    error = "not COMn=PERSONALITY[@NUMBER]: " + arg;
    return false;
  }
  const std::string digits = arg.substr(3, eq - 3);
  if (digits.empty() || digits.size() > 3 ||
      digits.find_first_not_of("0123456789") != std::string::npos || std::stoi(digits) < 1 ||
      std::stoi(digits) > 255) {
    error = "bad port name in " + arg;
    return false;
  }
  out.com = std::stoi(digits);
  out.name = "COM" + std::to_string(out.com);
  std::string rest = arg.substr(eq + 1);
  const auto at = rest.rfind('@');
  if (at != std::string::npos) {
    out.number = rest.substr(at + 1);
    rest = rest.substr(0, at);
  }
  auto p = sim::FindPersonality(rest);
  if (!p) {
    error = "unknown personality \"" + rest + "\" (see --personalities)";
    return false;
  }
  out.personality = *p;
  return true;
}

// Runs one command line; false for quit.
bool Command(const std::string& line, sim::SimExchange& host) {
  std::istringstream in(line);
  std::string verb, arg;
  in >> verb >> arg;
  if (verb.empty()) return true;
  if (verb == "quit" || verb == "exit") return false;
  if (verb == "calls") {
    auto calls = host.With([](sim::Exchange& ex) { return ex.Calls(); });
    const std::uint64_t now = host.With([](sim::Exchange& ex) { return ex.NowMs(); });
    for (const auto& c : calls)
      std::cout << c.caller << " -> " << c.callee << " " << c.state << " for "
                << (now - c.sinceMs) / 1000 << " s\n";
    std::cout << calls.size() << " call(s)\n";
  } else if (verb == "power-cycle" || verb == "power-off" || verb == "power-on" ||
             verb == "unplug" || verb == "plug") {
    bool found = host.With([&](sim::Exchange& ex) {
      sim::Modem* m = ex.FindModem(arg);
      if (m == nullptr) return false;
      if (verb == "power-cycle") m->PowerCycle(2000);
      if (verb == "power-off") m->PowerOff();
      if (verb == "power-on") m->PowerOn();
      if (verb == "unplug" || verb == "plug") m->SetLineConnected(verb == "plug");
      return true;
    });
    std::cout << (found ? "ok" : "error: no modem " + arg) << "\n";
  } else {
    std::cout << "error: unknown command \"" << verb << "\" (power-cycle, power-off, power-on, "
              << "unplug, plug, calls, quit)\n";
  }
  std::cout.flush();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<ModemArg> modems;
  std::vector<std::string> services;
  int basePort = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    std::string error;
    if (a == "--help" || a == "-h") {
      PrintHelp();
      return 0;
    } else if (a == "--version") {
      std::cout << "modemsim " MP_VERSION "\n";
      return 0;
    } else if (a == "--personalities") {
      PrintPersonalities();
      return 0;
    } else if (a == "--base-port" || a == "--service") {
      if (i + 1 >= argc) {
        std::cerr << "modemsim: " << a << " needs a value\n" << kUsage;
        return 2;
      }
      const std::string v = argv[++i];
      if (a == "--service") {
        if (sim::Exchange::NormalizeNumber(v).empty()) {
          std::cerr << "modemsim: no digits in service number \"" << v << "\"\n";
          return 2;
        }
        services.push_back(v);
      } else {
        if (v.empty() || v.size() > 5 || v.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(v) < 1 || std::stoi(v) > 65000) {
          std::cerr << "modemsim: bad --base-port \"" << v << "\"\n";
          return 2;
        }
        basePort = std::stoi(v);
      }
    } else {
      ModemArg modemArg;
      if (!ParseModem(a, modemArg, error)) {
        std::cerr << "modemsim: " << error << "\n" << kUsage;
        return 2;
      }
      for (const auto& m : modems) {
        if (m.com == modemArg.com) {
          std::cerr << "modemsim: " << modemArg.name << " given twice\n";
          return 2;
        }
      }
      modems.push_back(modemArg);
    }
  }
  if (modems.empty()) {
    std::cerr << "modemsim: no modems given\n" << kUsage;
    return 2;
  }
  if (services.empty()) services.push_back(sim::Exchange::kDefaultServiceNumber);
  // One number, one party: a second modem at a number could never be called.
  for (std::size_t i = 0; i < modems.size(); ++i) {
    const std::string digits = sim::Exchange::NormalizeNumber(modems[i].number);
    for (std::size_t j = 0; j < i && !digits.empty(); ++j) {
      if (sim::Exchange::NormalizeNumber(modems[j].number) == digits) {
        std::cerr << "modemsim: " << modems[j].name << " and " << modems[i].name
                  << " have the same number " << digits << "\n";
        return 2;
      }
    }
  }

  sim::CommandInput input;
  if (!input.Ok()) return 1;

  sim::SimExchange host;
  host.With([&](sim::Exchange& ex) {
    for (const auto& s : services) ex.AddService(s);
    for (const auto& m : modems) ex.AddModem(m.name, m.personality, m.number);
    return 0;
  });
  std::vector<std::unique_ptr<sim::Rfc2217Server>> servers;
  for (const auto& m : modems) {
    auto server = std::make_unique<sim::Rfc2217Server>(host, m.name);
    std::string error;
    const int port = basePort > 0 ? basePort + m.com : 0;
    if (port > 65535 || !server->Start(static_cast<std::uint16_t>(port), error)) {
      std::cerr << "modemsim: cannot serve " << m.name << ": "
                << (error.empty() ? "port out of range" : error) << "\n";
      return 1;
    }
    std::cout << "MODEMPROBE_" << m.name << "=rfc2217://127.0.0.1:" << server->Port() << "\n";
    servers.push_back(std::move(server));
  }
  std::cout << "ready" << std::endl;

  // Standard input, cut into lines. A line longer than kMaxLine is refused
  // whole: what comes after its first kMaxLine bytes is never a command.
  constexpr std::size_t kMaxLine = 1024;
  std::string pending;
  bool overlong = false;  // discarding the rest of a line that was too long
  bool running = true;
  while (running) {
    char buf[512];
    const long n = input.Read(buf, sizeof buf);
    if (n <= 0) break;  // end of input, or a stop signal
    pending.append(buf, static_cast<std::size_t>(n));
    std::size_t nl;
    while (running && (nl = pending.find('\n')) != std::string::npos) {
      const std::string line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      if (overlong || line.size() > kMaxLine) {
        overlong = false;
        std::cerr << "modemsim: input line longer than " << kMaxLine << " bytes ignored\n";
        continue;
      }
      running = Command(line, host);
    }
    if (pending.size() > kMaxLine) {
      overlong = true;
      pending.clear();
    }
  }
  for (auto& s : servers) s->Stop();
  return 0;
}
